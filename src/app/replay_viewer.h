#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "match/replay_feeder.h"
#include "match/replay_file.h"
#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/input/input.h"

namespace ragbox::app {

// Watching a replay in the window: it plays, pauses, steps one physics step, plays at 0.25x,
// 0.5x, 1x and 2x, seeks to the previous or next round (one scene load from the round's
// snapshot), and shows the fight through the match camera, a free orbit camera or from
// either fighter's side. Keys, which never reach the match:
//   Space pause or play, S one physics step, 1 2 3 4 the speeds, Left and Right the previous
//   and next round, C the next camera, Q E turn and Z X zoom the orbit camera, K keep it as a
//   favourite (never dropped from the replays folder), H share the file, Escape leave.
//
// Inside the running game the same controls are buttons on the screen (ReplayControls), a drag
// turns the orbit camera and the wheel or a two-finger pinch zooms it.
class ReplayScreen;
class ReplayControls;

class ReplayViewer : public rb::Subsystem {
 public:
  enum class Camera { Match, Orbit, Player1Side, Player2Side };

  ReplayViewer(match::ReplayFeeder& feed, const match::Replay& replay);
  ~ReplayViewer() override;
  // Watching inside the player's game: Keep and share go through the replay screen, and a
  // recording of a match still in progress has no file yet.
  void setInGame(ReplayScreen* screen, bool matchInProgress) {
    screen_ = screen;
    inProgress_ = matchInProgress;
  }
  // Puts the on-screen controls over the replay; they stand aside while the recording's own
  // pointers are handed to the match.
  void showControls(rb::Engine& engine);

  // What the buttons and keys do.
  void playPause(rb::Engine& engine);
  void step(rb::Engine& engine);
  void nextSpeed(rb::Engine& engine);
  void seek(int rounds) { seekBy_ = rounds; }
  void nextCamera(rb::Engine& engine);
  void leave() { leave_ = true; }
  // A drag of the orbit camera, in degrees; a zoom by a factor of its distance (below 1 nearer).
  void orbitBy(float yawDegrees, float pitchDegrees);
  void zoomBy(float factor);
  void keepIt(rb::Engine& engine) { keep(engine); }
  void shareIt(rb::Engine& engine) { share(engine); }
  // "Round 2 of 3 · 1x · match camera", and what the last action said.
  std::string status() const;
  const std::string& lastSaid() const { return said_; }
  int rounds() const;
  bool kept() const { return kept_; }
  float orbitYaw() const { return orbitYaw_; }
  float orbitDistance() const { return orbitDistance_; }
  void dumpState(rb::Json& root) const override;
  // The file being watched, for keeping and sharing it.
  void setFile(std::filesystem::path file) {
    file_ = std::move(file);
    kept_ = file_.filename().string().find("-keep.rbr") != std::string::npos;
  }
  const std::filesystem::path& file() const { return file_; }

  // The window's keys.
  void key(rb::Engine& engine, rb::Key key, bool down);
  // The time of the frame the window is about to run: the recording's next frame, or none
  // (the scene held) while paused or between the frames of a slow speed.
  double frameSeconds(double realSeconds);
  // Between frames: seeks, the extra frames of a fast speed, the end of a step. False when
  // the viewer is left.
  bool afterFrame(rb::Engine& engine);

  bool paused() const { return paused_; }
  double speed() const { return speed_; }
  Camera camera() const { return camera_; }
  // The round being watched, from 1.
  int round() const;

  void onInput(rb::Engine& engine) override;
  void onRender(rb::Engine& engine) override;

 private:
  void say(rb::Engine& engine, const std::string& what);
  ReplayControls* controls(rb::Engine& engine) const;

  void keep(rb::Engine& engine);
  void share(rb::Engine& engine);

  std::filesystem::path file_;
  match::ReplayFeeder& feed_;
  const match::Replay& replay_;
  bool paused_ = false;
  double speed_ = 1.0;
  double owed_ = 0.0;
  bool stepping_ = false;
  std::uint64_t stepFrom_ = 0;
  int seekBy_ = 0;
  bool leave_ = false;
  Camera camera_ = Camera::Match;
  float orbitYaw_ = 0.0f;
  float orbitPitch_ = 15.0f;
  float orbitDistance_ = 9.0f;
  int turning_ = 0;
  int zooming_ = 0;
  // The match camera's own pose, put back before the scene steps, so the viewer's camera
  // never changes what the match does.
  bool moved_ = false;
  std::uint64_t cameraId_ = 0;
  rb::Vec3 savedPosition_{0.0f};
  rb::Quat savedRotation_{1.0f, 0.0f, 0.0f, 0.0f};
  ReplayScreen* screen_ = nullptr;
  bool inProgress_ = false;
  bool kept_ = false;
  std::uint64_t controlsId_ = 0;
  std::string said_;
};

}  // namespace ragbox::app
