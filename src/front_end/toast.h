#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/ui/ui.h"

// A short message shown over the screen for a while. It sits on a UI object with a group
// opacity control and, on itself or below it, a text label; each scene that shows messages has
// its own, and the one created last is `current`.
class Toast : public rb::Behaviour {
 public:
  static inline Toast* current = nullptr;

  // Shown, for kNotSavedSeconds, when the disk refused to save a purchase or a reward: it did
  // not happen, and nothing else on the screen changes.
  static constexpr const char* kNotSaved = "Could not save. Nothing changed.";
  static constexpr float kNotSavedSeconds = 2.5f;

  // The message label: the first text label on the object or among its children.
  rb::UiText* toast_Text = nullptr;
  // The opacity of the whole toast: 0 hidden, 1 shown.
  rb::UiGroup* opacity = nullptr;

  Toast();
  ~Toast() override;
  void onCreate() override;
  void onDestroy() override;
  void dumpState(rb::Json& out) const override;

  // Shows the message for hideDelay seconds of game time. An earlier message's hide is not
  // cancelled, so it may hide this message early.
  void Show(const std::string& message, float hideDelay = 1.5f);
  void Hide();

  // Opens a link with the platform's opener; a link that cannot be opened is said so in a
  // toast rather than left as a button that does nothing. True when the link was opened.
  static bool openLink(const std::string& url);
  static constexpr const char* kLinkFailed = "Sorry, that link cannot be opened.";

  static void resetStatics() { current = nullptr; }
};
