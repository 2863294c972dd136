/*
 * Gives the scene's controls named operations to run: the constructor registers a handler for
 * each, and load() fills the scene pointers that the handlers use. The handlers read those
 * pointers when they run, not when they are registered, so registering before load() works. Each
 * pointer is checked for null first, so a gallery that lacks one control still runs the others.
 * Sounds go through the shared sound manager, which onStart() creates when there is none yet.
 */
#include "front_end/ui_gallery.h"

#include <spdlog/fmt/fmt.h>

#include "front_end/sound_manager.h"
#include "front_end/toast.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/templates.h"

UiGallery::UiGallery() {
  registerOperation("Report", [this] { report(); });
  registerOperation("Count", [this] {
    ++clickCount_;
    if (clicks) clicks->setText(fmt::format("Clicks: {}", clickCount_));
    play(0);
  });
  registerOperation("ToggleFade", [this] {
    // Any opacity above 0 counts as shown: 0.4 goes to 0, and the next run brings it to 1, not
    // back to 0.4.
    if (fadeGroup) fadeGroup->setAlpha(fadeGroup->alpha > 0.0f ? 0.0f : 1.0f);
    play(0);
  });
  registerOperation("OpenModal", [this] {
    if (modal) modal->setActive(true);
    play(0);
  });
  registerOperation("CloseModal", [this] {
    if (modal) modal->setActive(false);
    play(0);
  });
  registerOperation("ShowToast", [this] {
    // Without a toast the operation ends here, so the click sound is not played either.
    if (!Toast::current) {
      rb::log::error("UiGallery: the scene has no toast");
      return;
    }
    Toast::current->Show(fmt::format("Toast shown at {:.1f} s", engine().time()), 1.5f);
    play(0);
  });
  registerOperation("Soundchanger", [this] {
    if (SoundManager::current) SoundManager::current->isSound(!SoundManager::current->isSound());
    updateSoundIcons();
  });
  registerOperation("PageChanged", [this] {
    const rb::UiEvent* event = rb::UiEvent::current();
    auto* scroller =
        event && event->source ? event->source->getComponent<rb::UiPagedScroller>() : nullptr;
    // currentPage() counts from 0, so the first of three pages reads "Page 1 of 3".
    if (scroller && pageLabel)
      pageLabel->setText(
          fmt::format("Page {} of {}", scroller->currentPage() + 1, scroller->pageCount()));
  });
  registerOperation("PlayClick", [this] { play(0); });
  registerOperation("PlayPunch", [this] { play(1); });
  registerOperation("PlayArmHit", [this] { play(2); });
  registerOperation("PlayBodyHit", [this] { play(6); });
}

void UiGallery::load(rb::FieldReader& fields) {
  fields.readComponent("status", status);
  fields.readComponent("clicks", clicks);
  fields.readComponent("pageLabel", pageLabel);
  fields.readComponent("fadeGroup", fadeGroup);
  fields.readObject("modal", modal);
  fields.readObject("soundOn", soundOn);
  fields.readObject("soundOff", soundOff);
  fields.readTemplate("soundTemplate", soundTemplate);
}

void UiGallery::onStart() {
  // The gallery stands in for the home screen, which makes the run's sound manager.
  if (!SoundManager::current) {
    // The object is kept across scene loads because later scenes share it. If nothing could be
    // made, the gallery goes on without sound.
    if (rb::SceneObject* sound = engine().instantiate(soundTemplate)) {
      sound->setName("Sound");
      sound->setSurvivesLoads(true);
    }
  }
  updateSoundIcons();
}

void UiGallery::report() {
  const rb::UiEvent* event = rb::UiEvent::current();
  if (!event || !status) return;
  const std::string name = event->source ? event->source->name() : std::string("?");
  status->setText(fmt::format("{}: {}", name, rb::uiEventKindName(event->kind)));
}

void UiGallery::updateSoundIcons() {
  // A missing sound manager counts as sound off, so the icons still show one state and not both.
  const bool on = SoundManager::current && SoundManager::current->isSound();
  if (soundOn) soundOn->setActive(on);
  if (soundOff) soundOff->setActive(!on);
}

void UiGallery::play(int index) {
  if (SoundManager::current) SoundManager::current->Play(index);
}

void UiGallery::dumpState(rb::Json& out) const {
  out["UiGallery"] = {{"clicks", clickCount_}};
}
