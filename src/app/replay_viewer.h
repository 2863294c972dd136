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
class ReplayViewer : public rb::Subsystem {
 public:
  enum class Camera { Match, Orbit, Player1Side, Player2Side };

  ReplayViewer(match::ReplayFeeder& feed, const match::Replay& replay);
  // The file being watched, for keeping and sharing it.
  void setFile(std::filesystem::path file) { file_ = std::move(file); }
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
  void say(rb::Engine& engine, const std::string& what) const;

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
};

}  // namespace ragbox::app
