#pragma once

#include <array>

#include "platform/core/engine.h"

namespace ragbox::app {

// Menus played with a game pad or the keyboard alone. On every screen that is not a fight,
// the d-pad, the left stick and the arrow keys move the focus between the buttons, A (and
// Enter or Space) presses the focused one, B is the back key, and left and right on a slider
// step it. In a match the pads and keys drive the fighters until a menu with buttons is open
// (the pause menu, the end of the match, the settings); Start opens and closes the pause menu.
// Waiting for a new key or pad button on the settings screen takes that input for itself.
class MenuPads : public rb::Subsystem {
 public:
  // A held direction moves once, then again after this long, then at the repeat's pace.
  static constexpr double kRepeatDelay = 0.4;
  static constexpr double kRepeatEvery = 0.12;

  void onInput(rb::Engine& engine) override;
  void onSceneLoaded(rb::Engine& engine) override;
  void dumpState(rb::Json& root) const override;

 private:
  enum Direction { Up, Down, Left, Right, Directions };
  // Whether the pads or the keys hold a direction now.
  bool held(const rb::Engine& engine, int direction, bool keys) const;
  void absorbHeld(const rb::Engine& engine);
  void pressBack(rb::Engine& engine);

  std::array<bool, Directions> held_{};
  std::array<double, Directions> nextRepeat_{};
  // The settings screen was waiting for a key in the last frame, so the keys that went down
  // then (which this phase sees one frame late) were its own.
  bool waitedLastFrame_ = false;
  // The back key this class pressed for a pad's B, let go on the next frame.
  bool releaseBack_ = false;
  bool inFight_ = false;
  // The player was on a pad or the keys when the fight began (or paused with Start), so the
  // ring shows again as soon as a menu opens.
  bool padPlayer_ = false;
};

}  // namespace ragbox::app
