#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/core/component.h"
#include "platform/input/input.h"

namespace rb {
class UiButton;
}

// Keyboard and game-pad play of the match screen. A player's crouch key, and each button of a
// player's pad, presses and releases the matching on-screen button exactly as a finger would:
// only while the button is shown, and a button pressed this way is released when the key or
// pad button comes up, even if it has been hidden meanwhile. (Punch and walk keys are read by
// the fighters' own Controls.)
class MatchKeys : public rb::Behaviour {
 public:
  void saveState(rb::StateWriter& out) const override;
  void restoreState(rb::StateReader& in) override;
  // The buttons in the order of ragbox::match::PadAction: punch, double punch, forward, crouch.
  static constexpr int kButtons = 4;

  void load(rb::FieldReader& fields) override;
  void onFrame() override;
  void dumpState(rb::Json& out) const override;

  std::array<std::array<rb::SceneObject*, kButtons>, 2> buttons{};
  std::array<rb::Key, 2> crouchKeys{rb::Key::S, rb::Key::Down};

 private:
  void press(int player, int button);
  void release(int player, int button);
  // Makes the on-screen buttons latch (tap to hold, tap again to let go) or not.
  void applyLatching(bool on);
  std::array<bool, 2> crouchLatched_{};
  // Which source holds each button: bit 0 the keyboard, bit 1 the pad.
  std::array<std::array<int, kButtons>, 2> holders_{};
  std::uint64_t keysRevision_ = 0;
  std::array<rb::Key, 2> sceneCrouchKeys_{};
};
