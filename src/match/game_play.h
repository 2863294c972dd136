#pragma once

#include "platform/core/component.h"

// The in-match menu of both match scenes: resets the match flags as the scene starts, plays the
// opening zoom-in, and runs pause and resume (also on the back key), the zoom buttons,
// restarting the round or the match, leaving for the home screen, and the rate, like and
// leaderboard buttons.
namespace rb {
class UiText;
}  // namespace rb

class GamePlay : public rb::Behaviour {
 public:
  void saveState(rb::StateWriter& out) const override;
  void restoreState(rb::StateReader& in) override;
  static constexpr float kZoomSpeed = 15.0f;
  static constexpr float kMinFieldOfView = 31.0f;
  static constexpr float kMaxFieldOfView = 71.0f;

  void load(rb::FieldReader& fields) override;
  void onCreate() override;
  void onStart() override;
  void onFrame() override;
  void dumpState(rb::Json& out) const override;

  void Pause();
  void Resume();
  // Set while an online match may be on: one side cannot stop a match both play, so the pause
  // button asks this first, and when it answers true (the engine runs an online match, which
  // offers leaving instead) the match is not paused.
  static inline bool (*onlinePause)(rb::Engine& engine) = nullptr;
  void ZoomInDown() { z_in = true; }
  void ZoomInUp() { z_in = false; }
  void ZoomOutDown() { z_out = true; }
  void ZoomOutUp() { z_out = false; }
  void cameraReached();
  void Home();
  void Restart();
  void RestartGame();
  // "Play again" on the end-of-match panel: a new ordinary match, to 3 rounds and with its own
  // continue offer, even after a continued match.
  void PlayAgain();
  void RateUs();
  void LikeUs();
  void ShowLeaderboard();
  // Flips the reduced-motion preference (no camera shake on hits, no slow-motion zoom) and
  // shows the choice on its button.
  void ToggleReducedMotion();

  rb::SceneObject* ui_Objects = nullptr;
  rb::SceneObject* gameOverPanel = nullptr;
  rb::SceneObject* pausePanel = nullptr;
  rb::SceneObject* leaderboardButton = nullptr;
  rb::UiText* motionLabel = nullptr;
  bool z_in = false;
  bool z_out = false;

 private:
  void click();
  void showMotionChoice();
  static constexpr int kPadSlots = 4;
  // Which pad slots were connected at the last frame, to notice one being unplugged.
  bool padConnected_[kPadSlots] = {};
};
