/*
 * Shows a short message by making a UI group opaque and fading it out of sight in one step after a
 * delay. The object itself is not switched off; only its opacity changes. openLink is static and
 * reports a failed link through whichever toast is current.
 */
#include "front_end/toast.h"

#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/phone/url_opener.h"

Toast::Toast() {
  registerOperation("Hide", [this] { Hide(); });
}

Toast::~Toast() {
  if (current == this) current = nullptr;
}

void Toast::onCreate() {
  current = this;
  opacity = object().getComponent<rb::UiGroup>();
  toast_Text = object().getComponentInChildren<rb::UiText>(true);
  if (!opacity) rb::log::error("Toast on '{}' has no group opacity control", object().path());
  if (!toast_Text) rb::log::error("Toast on '{}' has no text label", object().path());
  if (opacity) opacity->setAlpha(0.0f);
}

void Toast::onDestroy() {
  // The next scene's toast takes over when it is created; until then there is none.
  if (current == this) current = nullptr;
}

void Toast::Show(const std::string& message, float hideDelay) {
  if (toast_Text) toast_Text->setText(message);
  if (opacity) opacity->setAlpha(1.0f);
  // The name must match the operation registered in the constructor.
  invoke("Hide", hideDelay);
}

void Toast::Hide() {
  if (opacity) opacity->setAlpha(0.0f);
}

void Toast::dumpState(rb::Json& out) const {
  // Hide leaves the text in place, so the last message is still reported while shown is false.
  out["Toast"] = {{"current", current == this},
                  {"shown", opacity && opacity->alpha > 0.0f},
                  {"message", toast_Text ? toast_Text->text() : std::string()}};
}

bool Toast::openLink(const std::string& url) {
  if (rb::openUrl(url)) return true;
  // With no toast in the scene, the return value alone tells of the failure.
  if (current) current->Show(kLinkFailed, 2.0f);
  return false;
}
