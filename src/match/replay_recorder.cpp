#include "match/replay_recorder.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "game_state/global_values.h"
#include "match/ai.h"
#include "match/pad_actions.h"
#include "match/punch.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/physics/physics_world.h"
#include "platform/ui/ui.h"

namespace ragbox::match {
namespace {

std::string utcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

const Punch* findPunch(rb::Engine& engine) {
  rb::SceneObject* manager = engine.find("ScriptManager");
  return manager ? manager->getComponent<Punch>() : nullptr;
}

int padBits(const rb::GamePads& pads) {
  int bits = 0;
  for (int p = 0; p < kPadPlayers; ++p)
    for (int a = 0; a < static_cast<int>(PadAction::Count); ++a)
      if (padActionHeld(pads, p, static_cast<PadAction>(a))) bits |= 1 << (4 * p + a);
  return bits;
}

}  // namespace

ReplayRecorder::ReplayRecorder(std::string build, std::string settingsDigest)
    : build_(std::move(build)),
      settingsDigest_(std::move(settingsDigest)),
      alive_(std::make_shared<ReplayRecorder*>(this)) {}

ReplayRecorder::~ReplayRecorder() { *alive_ = nullptr; }

bool ReplayRecorder::isMatchScene(std::string_view scene) {
  return scene == "SingleMode" || scene == "VSMode";
}

std::uint64_t ReplayRecorder::worldHash(rb::Engine& engine) const {
  const rb::PhysicsWorld* world = engine.subsystem<rb::PhysicsWorld>();
  return world ? world->stateHash() : 0;
}

ReplayStart ReplayRecorder::snapshot(rb::Engine& engine) const {
  ReplayStart s;
  s.random = engine.random().state();
  s.clock = engine.clockState();
  s.blueScore = GlobalValues::blueScore;
  s.redScore = GlobalValues::redScore;
  s.maxLimit = Punch::maxLimit;
  s.cameraReached = GlobalValues::cameraReached;
  s.averageTimePrim = AI::averageTimePrim;
  s.averageTimeSec = AI::averageTimeSec;
  s.screenWidth = engine.screenSize().x;
  s.screenHeight = engine.screenSize().y;
  // An online match's fight never sees this copy's keys, so none is held for a re-run.
  for (int k = 1; k < static_cast<int>(rb::Key::Count) && !online_; ++k)
    if (engine.input().key(static_cast<rb::Key>(k))) s.heldKeys.push_back(k);
  s.padBits = padBits(engine.pads());
  return s;
}

void ReplayRecorder::onSceneLoading(rb::Engine& engine, std::string_view scene) {
  if (isMatchScene(scene)) {
    if (recording()) {
      mark(engine, ReplayMark::Kind::Reload);
      replay_->snapshots.push_back({frames_, snapshot(engine)});
    } else {
      begin(engine, scene);
    }
  } else if (recording()) {
    finish(engine, "left");
  }
}

void ReplayRecorder::begin(rb::Engine& engine, std::string_view scene) {
  Replay r;
  r.build = build_;
  r.settingsDigest = settingsDigest_;
  r.scene = std::string(scene);
  r.seed = engine.random().seed();
  r.player1 = GlobalValues::player1Id;
  r.player2 = GlobalValues::player2Id;
  r.arena = GlobalValues::arenaId;
  r.recorded = utcNow();
  r.online = online_;
  ++recordingNumber_;
  r.start = snapshot(engine);
  const ReplayStart& s = r.start;
  screenWidth_ = s.screenWidth;
  screenHeight_ = s.screenHeight;
  frames_ = 0;
  keysHeld_.fill(false);
  for (int k : s.heldKeys) keysHeld_[static_cast<std::size_t>(k)] = true;
  padBits_ = s.padBits;
  paused_ = engine.timeScale() == 0.0;
  blue_ = s.blueScore;
  red_ = s.redScore;
  pending_.clear();
  paths_.clear();
  replay_ = std::move(r);
}

void ReplayRecorder::onSceneLoaded(rb::Engine& engine) {
  // The pointer filter watches what the UI is given; it is installed once the UI exists.
  if (ui_ || !(ui_ = engine.subsystem<rb::UiSystem>())) return;
  std::weak_ptr<ReplayRecorder*> alive = alive_;
  ui_->addPointerFilter([alive](const rb::UiPointerEvent& event) {
    auto self = alive.lock();
    if (!self || !*self || !(*self)->recording() || (*self)->online_) return false;
    ReplayEvent e;
    switch (event.type) {
      case rb::UiPointerEvent::Type::Down: e.type = ReplayEvent::Type::PointerDown; break;
      case rb::UiPointerEvent::Type::Move: e.type = ReplayEvent::Type::PointerMove; break;
      case rb::UiPointerEvent::Type::Up: e.type = ReplayEvent::Type::PointerUp; break;
      case rb::UiPointerEvent::Type::Cancel: e.type = ReplayEvent::Type::PointerCancel; break;
    }
    e.pointer = event.id;
    e.x = event.position.x;
    e.y = event.position.y;
    (*self)->pending_.push_back(e);
    return false;
  });
}

void ReplayRecorder::onPhysicsStep(rb::Engine& engine, double stepSeconds) {
  (void)stepSeconds;
  if (!recording()) return;
  replay_->stepHashes.push_back(foldHash(worldHash(engine)));
  // Checkpoints fall on whole multiples of the engine's step count, so a re-run begun at a
  // later round meets the same ones. (The count is not yet advanced for this step.)
  if ((engine.physicsStepCount() + 1) % kCheckpointSteps != 0) return;
  const rb::PhysicsWorld* world = engine.subsystem<rb::PhysicsWorld>();
  if (!world) return;
  ReplayCheckpoint checkpoint;
  // The step count is not yet advanced for the step just taken.
  checkpoint.step = engine.physicsStepCount() + 1;
  std::vector<std::string> paths;
  for (const rb::PhysicsWorld::BodyHash& body : world->bodyHashes()) {
    checkpoint.bodies.push_back(foldHash(body.hash));
    paths.push_back(body.path);
  }
  replay_->checkpoints.push_back(std::move(checkpoint));
  paths_.push_back(std::move(paths));
}

void ReplayRecorder::onRender(rb::Engine& engine) {
  if (!recording()) return;
  if (!engine.frameSimulated()) {
    // A held frame (an advert is open) steps nothing; what its input did went to the advert.
    pending_.clear();
    return;
  }
  recordFrame(engine);
}

void ReplayRecorder::mark(rb::Engine& engine, ReplayMark::Kind kind) {
  ReplayMark m;
  m.kind = kind;
  m.frame = frames_;
  m.step = engine.physicsStepCount();
  m.blue = blue_;
  m.red = red_;
  m.hash = worldHash(engine);
  replay_->marks.push_back(m);
}

void ReplayRecorder::recordFrame(rb::Engine& engine) {
  Replay& r = *replay_;
  const std::uint32_t frame = frames_++;
  const double seconds = engine.unscaledDeltaTime();
  if (!r.frames.empty() && r.frames.back().seconds == seconds)
    ++r.frames.back().count;
  else
    r.frames.push_back({1, seconds});

  auto add = [&](ReplayEvent e) {
    e.frame = frame;
    r.events.push_back(e);
  };
  const rb::Vec2 screen = engine.screenSize();
  if (screen.x != screenWidth_ || screen.y != screenHeight_) {
    ReplayEvent e;
    e.type = ReplayEvent::Type::Screen;
    e.x = screenWidth_ = screen.x;
    e.y = screenHeight_ = screen.y;
    add(e);
  }
  for (const ReplayEvent& e : pending_) add(e);
  pending_.clear();
  // The key events that give this frame's key state from the last frame's: a release before
  // a press when a held key was let go and pressed again, a press and a release for a tap.
  const rb::Input& input = engine.input();
  for (int k = 1; k < static_cast<int>(rb::Key::Count) && !online_; ++k) {
    const auto key = static_cast<rb::Key>(k);
    bool& held = keysHeld_[static_cast<std::size_t>(k)];
    const bool down = input.keyDown(key);
    const bool up = input.keyUp(key);
    const bool now = input.key(key);
    if (!down && !up && now == held) continue;
    ReplayEvent e;
    e.value = k;
    // The state the key had before this frame's press or release. A change the game took
    // without an edge (the key went down or up while an advert held the frames, which run no
    // fight code) is recorded as such: fed back as a press or a release, it would punch or
    // pull back where the recorded fight did not.
    const bool before = (down && up) ? now : up ? true : down ? false : now;
    if (before != held) {
      e.type = before ? ReplayEvent::Type::KeyHeld : ReplayEvent::Type::KeyLetGo;
      add(e);
      held = before;
    }
    if ((held && up) || (held && !now && !down)) {
      e.type = ReplayEvent::Type::KeyUp;
      add(e);
      held = false;
    }
    if (down || (!held && now)) {
      e.type = ReplayEvent::Type::KeyDown;
      add(e);
      held = true;
    }
    if (held && !now) {
      e.type = ReplayEvent::Type::KeyUp;
      add(e);
      held = false;
    }
  }
  const int pads = padBits(engine.pads());
  if (pads != padBits_) {
    ReplayEvent e;
    e.type = ReplayEvent::Type::Pads;
    e.value = pads;
    add(e);
    padBits_ = pads;
  }
  if (engine.simulationHeld()) {
    ReplayEvent e;
    e.type = ReplayEvent::Type::EndHeld;
    add(e);
  }

  const bool paused = engine.timeScale() == 0.0;
  if (paused != paused_) {
    paused_ = paused;
    mark(engine, paused ? ReplayMark::Kind::Pause : ReplayMark::Kind::Resume);
  }
  const Punch* punch = findPunch(engine);
  const bool over = punch && punch->winStatus && !punch->winStatus->text().empty();
  if (over) {
    // The end of the match clears the counters in the frame that scores the last round, so
    // the final score is read from the result panel.
    int blue = GlobalValues::blueScore;
    int red = GlobalValues::redScore;
    try {
      if (punch->blueScore1) blue = std::stoi(punch->blueScore1->text());
      if (punch->redScore1) red = std::stoi(punch->redScore1->text());
    } catch (...) {
    }
    blue_ = blue;
    red_ = red;
    mark(engine, ReplayMark::Kind::Round);
    finish(engine, fmt::format("{} {}-{}", punch->winStatus->text(), blue, red));
    return;
  }
  if (GlobalValues::blueScore != blue_ || GlobalValues::redScore != red_) {
    blue_ = GlobalValues::blueScore;
    red_ = GlobalValues::redScore;
    mark(engine, ReplayMark::Kind::Round);
  }
}

std::optional<Replay> ReplayRecorder::soFar(rb::Engine& engine) const {
  if (!replay_) return last_;
  Replay r = *replay_;
  r.result = "in progress";
  r.endHash = worldHash(engine);
  return r;
}

void ReplayRecorder::stop(rb::Engine& engine, const std::string& result) {
  if (recording()) finish(engine, result);
}

void ReplayRecorder::stop(rb::Engine& engine, const std::string& result, const EndState& end) {
  if (recording()) finish(engine, result, &end);
}

void ReplayRecorder::discard() {
  replay_.reset();
  pending_.clear();
}

void ReplayRecorder::finish(rb::Engine& engine, std::string result, const EndState* end) {
  Replay& r = *replay_;
  r.result = std::move(result);
  r.endHash = end ? end->hash : worldHash(engine);
  mark(engine, ReplayMark::Kind::End);
  if (end) {
    r.marks.back().step = end->step;
    r.marks.back().hash = end->hash;
  }
  Replay done = std::move(r);
  replay_.reset();
  last_ = done;
  lastFile_.reset();
  if (sink_) lastFile_ = sink_(std::move(done));
}

namespace {

// What a saved position holds besides the recording's own state: the length of each of its
// tracks, which only ever grow while it records.
struct TrackLengths {
  std::uint64_t frameRuns, lastRunCount, events, stepHashes, checkpoints, paths, marks, snapshots;
};

}  // namespace

void ReplayRecorder::savePosition(rb::StateWriter& out) const {
  out.put(static_cast<std::uint8_t>(recording() ? 1 : 0));
  out.put(recordingNumber_);
  if (!recording()) return;
  const Replay& r = *replay_;
  const TrackLengths lengths{r.frames.size(),      r.frames.empty() ? 0 : r.frames.back().count,
                             r.events.size(),      r.stepHashes.size(),
                             r.checkpoints.size(), paths_.size(),
                             r.marks.size(),       r.snapshots.size()};
  out.put(lengths);
  out.putAll(frames_, padBits_, blue_, red_, paused_, screenWidth_, screenHeight_);
  out.put(keysHeld_);
}

bool ReplayRecorder::rewind(rb::StateReader& in, std::string& error) {
  std::uint8_t wasRecording = 0;
  std::uint64_t number = 0;
  if (!in.get(wasRecording) || !in.get(number)) {
    error = "the saved replay position is damaged";
    return false;
  }
  if (!wasRecording) {
    // Nothing was being recorded then; a recording begun since cannot be taken back.
    if (!recording() && number == recordingNumber_) return true;
    error = "the replay has begun since the step to go back to";
    return false;
  }
  if (!recording() || number != recordingNumber_) {
    error = "the recording of the step to go back to is over";
    return false;
  }
  TrackLengths n{};
  std::uint32_t frames = 0;
  int pads = 0, blue = 0, red = 0;
  bool paused = false;
  float width = 0.0f, height = 0.0f;
  std::array<bool, static_cast<std::size_t>(rb::Key::Count)> keys{};
  if (!in.get(n) || !in.getAll(frames, pads, blue, red, paused, width, height) || !in.get(keys)) {
    error = "the saved replay position is damaged";
    return false;
  }
  Replay& r = *replay_;
  if (n.frameRuns > r.frames.size() || n.events > r.events.size() ||
      n.stepHashes > r.stepHashes.size() || n.checkpoints > r.checkpoints.size() ||
      n.paths > paths_.size() || n.marks > r.marks.size() || n.snapshots > r.snapshots.size() ||
      (n.frameRuns > 0 && n.lastRunCount > r.frames[n.frameRuns - 1].count)) {
    error = "the saved replay position is past the recording";
    return false;
  }
  r.frames.resize(n.frameRuns);
  if (!r.frames.empty()) r.frames.back().count = static_cast<std::uint32_t>(n.lastRunCount);
  r.events.resize(n.events);
  r.stepHashes.resize(n.stepHashes);
  r.checkpoints.resize(n.checkpoints);
  paths_.resize(n.paths);
  r.marks.resize(n.marks);
  r.snapshots.resize(n.snapshots);
  frames_ = frames;
  padBits_ = pads;
  blue_ = blue;
  red_ = red;
  paused_ = paused;
  screenWidth_ = width;
  screenHeight_ = height;
  keysHeld_ = keys;
  pending_.clear();
  return true;
}

}  // namespace ragbox::match
