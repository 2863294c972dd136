#include "app/replay_viewer.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <fmt/format.h>

#include "match/fighter_setup.h"
#include "match/replay_store.h"
#include "app/replay_controls.h"
#include "app/replay_screen.h"
#include "platform/core/files.h"
#include "platform/phone/share_sheet.h"
#include "platform/storage/data_folder.h"
#include "platform/core/scene_object.h"

namespace ragbox::app {
namespace {

constexpr double kSpeeds[] = {0.25, 0.5, 1.0, 2.0};
constexpr float kDegrees = 57.29577951308232f;

const char* cameraName(ReplayViewer::Camera camera) {
  switch (camera) {
    case ReplayViewer::Camera::Match: return "match";
    case ReplayViewer::Camera::Orbit: return "orbit";
    case ReplayViewer::Camera::Player1Side: return "player 1's side";
    case ReplayViewer::Camera::Player2Side: return "player 2's side";
  }
  return "";
}

rb::SceneObject* mainCamera(rb::Engine& engine) {
  const auto cameras = engine.findAllWithTag("MainCamera");
  return cameras.empty() ? nullptr : cameras.front();
}

// A rotation that looks from `from` at `to`, in the engine's frame (forward +z, x pitching
// down), with no roll.
rb::Quat lookingAt(const rb::Vec3& from, const rb::Vec3& to) {
  const rb::Vec3 d = to - from;
  const float yaw = std::atan2(d.x, d.z) * kDegrees;
  const float pitch = std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z)) * kDegrees;
  return rb::quatFromEulerDegrees(rb::Vec3(pitch, yaw, 0.0f));
}

}  // namespace

ReplayViewer::ReplayViewer(match::ReplayFeeder& feed, const match::Replay& replay)
    : feed_(feed), replay_(replay) {}

// The feeder may already be gone (a game lets go of its subsystems in the order it was given
// them), and it never calls the gate outside a frame, so the gate is left as it is.
ReplayViewer::~ReplayViewer() = default;

int ReplayViewer::rounds() const { return static_cast<int>(replay_.snapshots.size()) + 1; }

std::string ReplayViewer::status() const {
  std::string speed = fmt::format("{}x", speed_);
  return fmt::format("Round {} of {} \u00b7 {} \u00b7 {}{}", round(), rounds(), speed,
                     cameraName(camera_), paused_ ? (feed_.done() ? " \u00b7 the end" : " \u00b7 paused") : "");
}

ReplayControls* ReplayViewer::controls(rb::Engine& engine) const {
  rb::SceneObject* object = engine.objectById(controlsId_);
  return object ? object->getComponent<ReplayControls>() : nullptr;
}

void ReplayViewer::showControls(rb::Engine& engine) {
  if (!engine.objectById(controlsId_)) {
    if (rb::SceneObject* made = engine.instantiate("ReplayControls")) controlsId_ = made->id();
  }
  rb::Engine* e = &engine;
  feed_.setPointerIdMask(std::int64_t{1} << 62);
  feed_.setPointerGate([this, e](bool recorded) {
    if (ReplayControls* c = controls(*e)) c->standAside(recorded);
  });
}

void ReplayViewer::playPause(rb::Engine& engine) {
  // At the end, play starts the last round again rather than doing nothing.
  if (paused_ && feed_.done()) {
    seekBy_ = 0;
    feed_.setHold(false);
    feed_.start(engine, static_cast<int>(replay_.snapshots.size()) - 1);
    moved_ = false;
  }
  paused_ = !paused_;
  say(engine, paused_ ? "paused" : "playing");
}

void ReplayViewer::step(rb::Engine& engine) {
  paused_ = true;
  stepping_ = true;
  stepFrom_ = engine.physicsStepCount();
}

void ReplayViewer::nextSpeed(rb::Engine& engine) {
  std::size_t i = 0;
  while (i < std::size(kSpeeds) && kSpeeds[i] != speed_) ++i;
  speed_ = kSpeeds[(i + 1) % std::size(kSpeeds)];
  owed_ = 0.0;
  say(engine, "speed");
}

void ReplayViewer::nextCamera(rb::Engine& engine) {
  camera_ = static_cast<Camera>((static_cast<int>(camera_) + 1) % 4);
  say(engine, "camera");
}

void ReplayViewer::orbitBy(float yawDegrees, float pitchDegrees) {
  if (camera_ != Camera::Orbit) return;
  orbitYaw_ += yawDegrees;
  orbitPitch_ = std::clamp(orbitPitch_ + pitchDegrees, -5.0f, 80.0f);
}

void ReplayViewer::zoomBy(float factor) {
  if (camera_ != Camera::Orbit || !(factor > 0.0f)) return;
  orbitDistance_ = std::clamp(orbitDistance_ * factor, 2.5f, 25.0f);
}

void ReplayViewer::dumpState(rb::Json& root) const {
  root["replayViewer"] = {{"paused", paused_},
                          {"speed", speed_},
                          {"camera", cameraName(camera_)},
                          {"round", round()},
                          {"rounds", rounds()},
                          {"frame", feed_.frame()},
                          {"frames", feed_.frameCount()},
                          {"done", feed_.done()},
                          {"file", file_.filename().string()},
                          {"kept", kept_},
                          {"orbitYaw", orbitYaw_},
                          {"orbitDistance", orbitDistance_},
                          {"said", said_}};
}

int ReplayViewer::round() const {
  int round = 1;
  for (const match::ReplaySnapshot& s : replay_.snapshots)
    if (s.frame <= feed_.frame()) ++round;
  return round;
}

void ReplayViewer::say(rb::Engine& engine, const std::string& what) {
  said_ = what;
  std::cout << fmt::format("replay: {} (round {}, {:.2f} s, step {}, {}x, {} camera)\n", what,
                           round(), engine.time() - replay_.start.clock.time,
                           engine.physicsStepCount() - replay_.start.clock.physicsSteps, speed_,
                           cameraName(camera_))
            << std::flush;
}

void ReplayViewer::key(rb::Engine& engine, rb::Key key, bool down) {
  if (key == rb::Key::Q || key == rb::Key::E) turning_ = down ? (key == rb::Key::Q ? -1 : 1) : 0;
  if (key == rb::Key::Z || key == rb::Key::X) zooming_ = down ? (key == rb::Key::Z ? -1 : 1) : 0;
  if (!down) return;
  switch (key) {
    case rb::Key::Space: playPause(engine); break;
    case rb::Key::S: step(engine); break;
    case rb::Key::Num1:
    case rb::Key::Num2:
    case rb::Key::Num3:
    case rb::Key::Num4:
      speed_ = kSpeeds[static_cast<int>(key) - static_cast<int>(rb::Key::Num1)];
      owed_ = 0.0;
      say(engine, "speed");
      break;
    case rb::Key::Left: seekBy_ = -1; break;
    case rb::Key::Right: seekBy_ = 1; break;
    case rb::Key::C: nextCamera(engine); break;
    case rb::Key::K: keep(engine); break;
    case rb::Key::H: share(engine); break;
    case rb::Key::Escape: leave_ = true; break;
    default: break;
  }
}

void ReplayViewer::keep(rb::Engine& engine) {
  // A round of a match still being played has no file yet: it is kept once the match is
  // over and saved.
  if (inProgress_ && screen_) {
    screen_->keepWhenSaved();
    kept_ = true;
    say(engine, "kept once the match is saved");
    return;
  }
  if (file_.empty()) {
    say(engine, "not kept: this replay has no file in the replays folder");
    return;
  }
  std::string error;
  match::ReplayStore store(file_.parent_path());
  if (auto kept = store.keep(file_, error)) {
    file_ = *kept;
    kept_ = true;
    if (screen_) screen_->noteKept(file_);
    say(engine, "kept as " + file_.filename().string());
  } else {
    say(engine, "not kept: " + error);
  }
}

void ReplayViewer::share(rb::Engine& engine) {
  rb::ShareSheet* sheet = engine.subsystem<rb::ShareSheet>();
  if (!sheet) sheet = rb::ShareSheet::current();
  if (!sheet) return;
  std::filesystem::path file = file_;
  if (file.empty()) {
    // A match in progress has no file yet: what has been played so far is written beside the
    // shared pictures, whole or not at all.
    const std::filesystem::path folder = rb::persistentDataPath(engine);
    std::string error;
    if (folder.empty() ||
        !rb::writeFileWhole(folder / "shared-replay.rbr", match::encodeReplay(replay_), error)) {
      say(engine, "not shared: " + (error.empty() ? std::string("no data folder") : error));
      return;
    }
    file = folder / "shared-replay.rbr";
  }
  rb::ShareSheet::Request request;
  request.mimeType = "application/x-ragbox-replay";
  request.file = file.string();
  request.subject = "A ragbox replay";
  request.text = fmt::format("{}: fighters {} and {} in arena {}. Open it with ragbox replay.\n",
                             replay_.result, replay_.player1, replay_.player2, replay_.arena);
  sheet->share(request);
  say(engine, "shared");
}

double ReplayViewer::frameSeconds(double realSeconds) {
  // The recording's frames are run as real time passes, at the chosen speed, so a slow
  // screen shows fewer pictures of the same match rather than a slower match.
  bool advance = false;
  if (stepping_) {
    advance = true;
  } else if (!paused_ && !feed_.done()) {
    owed_ += std::min(realSeconds, 0.1) * speed_;
    if (owed_ >= feed_.nextFrameSeconds()) {
      owed_ -= feed_.nextFrameSeconds();
      advance = true;
    }
  }
  feed_.setHold(!advance || feed_.done());
  // A held frame steps nothing and leaves game time alone; it still passes real time, so what
  // waits on the real clock (a toast, a script's real wait) goes on while the replay is paused.
  return feed_.held() ? std::min(realSeconds, 0.1) : feed_.nextFrameSeconds();
}

bool ReplayViewer::afterFrame(rb::Engine& engine) {
  if (leave_ || engine.quitRequested()) return false;
  if (stepping_ && engine.physicsStepCount() > stepFrom_) {
    stepping_ = false;
    say(engine, "stepped");
  }
  // The further recorded frames this display frame owes (a fast speed, a slow screen), a few
  // at most, so a stall never turns into a burst.
  for (int extra = 0; extra < 4 && !paused_ && !feed_.done() && owed_ >= feed_.nextFrameSeconds();
       ++extra) {
    owed_ -= feed_.nextFrameSeconds();
    feed_.setHold(false);
    engine.tick(feed_.nextFrameSeconds());
  }
  if (!feed_.done()) owed_ = std::min(owed_, feed_.nextFrameSeconds());
  if (seekBy_ != 0) {
    // Round r begins at snapshot r - 2 (the first round at the start of the recording).
    const int target = std::clamp(round() + seekBy_, 1, static_cast<int>(replay_.snapshots.size()) + 1);
    seekBy_ = 0;
    feed_.setHold(false);
    if (!feed_.start(engine, target - 2)) return false;
    moved_ = false;
    say(engine, "seeked");
  }
  if (feed_.done() && !paused_) {
    paused_ = true;
    say(engine, "the end");
  }
  return true;
}

void ReplayViewer::onInput(rb::Engine& engine) {
  if (!moved_) return;
  moved_ = false;
  if (rb::SceneObject* camera = engine.objectById(cameraId_)) {
    camera->setPosition(savedPosition_);
    camera->setRotation(savedRotation_);
  }
}

void ReplayViewer::onRender(rb::Engine& engine) {
  orbitYaw_ += static_cast<float>(turning_) * 90.0f * static_cast<float>(engine.unscaledDeltaTime());
  orbitDistance_ = std::clamp(
      orbitDistance_ + static_cast<float>(zooming_) * 6.0f * static_cast<float>(engine.unscaledDeltaTime()),
      2.5f, 25.0f);
  if (camera_ == Camera::Match) return;
  rb::SceneObject* camera = mainCamera(engine);
  rb::SceneObject* centre = engine.find("CenterObject");
  rb::SceneObject* player1 = engine.find("Player1");
  rb::SceneObject* player2 = engine.find("Player2");
  if (!camera || !centre) return;
  rb::Vec3 from;
  rb::Vec3 to = centre->position() + rb::Vec3(0.0f, 1.0f, 0.0f);
  if (camera_ == Camera::Orbit) {
    const float yaw = orbitYaw_ / kDegrees;
    const float pitch = orbitPitch_ / kDegrees;
    from = to + orbitDistance_ * rb::Vec3(std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                                          -std::cos(yaw) * std::cos(pitch));
  } else {
    rb::SceneObject* near = camera_ == Camera::Player1Side ? player1 : player2;
    rb::SceneObject* far = camera_ == Camera::Player1Side ? player2 : player1;
    rb::SceneObject* nearChest = near ? fighterChest(*near) : nullptr;
    rb::SceneObject* farChest = far ? fighterChest(*far) : nullptr;
    if (!nearChest || !farChest) return;
    // Over the shoulder: behind and above the near fighter, looking at the far one.
    rb::Vec3 back = nearChest->position() - farChest->position();
    back.y = 0.0f;
    const float length = std::sqrt(back.x * back.x + back.z * back.z);
    if (length > 1e-3f) back *= 1.0f / length;
    from = nearChest->position() + 2.5f * back + rb::Vec3(0.0f, 1.2f, 0.0f);
    to = farChest->position();
  }
  cameraId_ = camera->id();
  savedPosition_ = camera->position();
  savedRotation_ = camera->rotation();
  moved_ = true;
  camera->setPosition(from);
  camera->setRotation(lookingAt(from, to));
}

}  // namespace ragbox::app
