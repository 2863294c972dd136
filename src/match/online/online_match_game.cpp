#include "match/online/online_match_game.h"

#include <algorithm>

#include "game_state/global_values.h"
#include "match/ai.h"
#include "match/balance.h"
#include "match/pad_actions.h"
#include "match/punch.h"
#include "match/replay_recorder.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/state_buffer.h"
#include "platform/ui/ui.h"

namespace ragbox::match {

namespace {

// Where the replay stood before each of this many last steps is kept: far more than the
// rollback window, so the last final step is always among them.
constexpr std::size_t kReplayPositionsKept = 256;

// What outlives a scene and the fight reads: the score, the round's flags, the match length.
struct MatchFlags {
  bool player1Down, player2Down, isGameStart, isGameOver, cameraReached, balanceGameOver;
  int blueScore, redScore, maxLimit, numberOfScreens;
  float averageTimePrim, averageTimeSec;
};

MatchFlags currentFlags() {
  return MatchFlags{GlobalValues::Player1Down, GlobalValues::Player2Down,
                    GlobalValues::IsGameStart, GlobalValues::ISGameOver,
                    GlobalValues::cameraReached, Balance::isGameOver,
                    GlobalValues::blueScore, GlobalValues::redScore,
                    Punch::maxLimit, GlobalValues::numberOfScreens, AI::averageTimePrim,
                    AI::averageTimeSec};
}

void applyFlags(const MatchFlags& f) {
  GlobalValues::Player1Down = f.player1Down;
  GlobalValues::Player2Down = f.player2Down;
  GlobalValues::IsGameStart = f.isGameStart;
  GlobalValues::ISGameOver = f.isGameOver;
  GlobalValues::cameraReached = f.cameraReached;
  Balance::isGameOver = f.balanceGameOver;
  GlobalValues::blueScore = f.blueScore;
  GlobalValues::redScore = f.redScore;
  Punch::maxLimit = f.maxLimit;
  GlobalValues::numberOfScreens = f.numberOfScreens;
  AI::averageTimePrim = f.averageTimePrim;
  AI::averageTimeSec = f.averageTimeSec;
}

std::vector<const rb::Engine*>& enginesPlaying() {
  static std::vector<const rb::Engine*> engines;
  return engines;
}

}  // namespace

bool OnlineMatchGame::playingOn(const rb::Engine& engine) {
  const auto& engines = enginesPlaying();
  return std::find(engines.begin(), engines.end(), &engine) != engines.end();
}

OnlineMatchGame::OnlineMatchGame(rb::Engine& engine, rb::PhysicsWorld& physics, Setup setup)
    : engine_(engine), physics_(physics), setup_(setup) {
  GlobalValues::resetMatchFlags();
  GlobalValues::player1Id = setup.player1;
  GlobalValues::player2Id = setup.player2;
  GlobalValues::arenaId = setup.arena;
  GlobalValues::blueScore = 0;
  GlobalValues::redScore = 0;
  Punch::maxLimit = setup.roundsToWin;
  leave();
  engine_.holdSceneLoads(true);
  // Both players' games must step at the same steps: an advert on one side cannot hold it.
  engine_.refuseSimulationHolds(true);
  // From the match's first scene on; the offline game keeps the default collisions.
  physics_.setCanonicalCollisions(true);
  enginesPlaying().push_back(&engine_);
  recorder_ = engine_.subsystem<ReplayRecorder>();
  if (recorder_) {
    // A recording still going belongs to whatever was played before.
    recorder_->stop(engine_, "left");
    recorder_->setOnline(true);
  }
}

OnlineMatchGame::~OnlineMatchGame() {
  auto& engines = enginesPlaying();
  if (auto at = std::find(engines.begin(), engines.end(), &engine_); at != engines.end())
    engines.erase(at);
  engine_.holdSceneLoads(false);
  engine_.refuseSimulationHolds(false);
  physics_.setCanonicalCollisions(false);
  if (recorder_) {
    // A replay nobody ended may hold steps run on guesses: it is not kept.
    if (ownsRecording()) recorder_->discard();
    recorder_->setOnline(false);
  }
}

bool OnlineMatchGame::ownsRecording() const {
  return recorder_ && !replayOver_ && recorder_->recording() &&
         recorder_->recordingNumber() == recording_;
}

bool OnlineMatchGame::replayOver() const {
  return replayOver_;
}

void OnlineMatchGame::noteReplayEnd() {
  if (!recorder_ || replayOver_) {
    // Whatever the scene does after the match's end (a reload) is no part of its replay.
    if (recorder_ && recorder_->recording() && recorder_->recordingNumber() != recording_)
      recorder_->discard();
    return;
  }
  if (ownsRecording()) return;
  // The recorder ended the replay itself, at the frame the match's result showed.
  replayOver_ = true;
  before_.clear();
  if (recorder_->recordingNumber() == recording_) replayFile_ = recorder_->lastFile();
  if (recorder_->recording()) recorder_->discard();
}

std::optional<std::filesystem::path> OnlineMatchGame::finishReplay(std::int64_t settledStep,
                                                                   const std::string& result) {
  noteReplayEnd();
  if (!ownsRecording()) return replayFile_;
  // The replay ends with the state before the first step that is not final.
  const std::int64_t end = std::max<std::int64_t>(settledStep + 1, 0);
  ReplayRecorder::EndState state{engine_.physicsStepCount(), physics_.stateHash()};
  if (end < step_) {
    auto at = std::find_if(before_.begin(), before_.end(),
                           [end](const Before& b) { return b.step == end; });
    std::string error;
    bool rewound = false;
    if (at != before_.end()) {
      rb::StateReader r(at->position);
      rewound = recorder_->rewind(r, error);
      state = {at->physicsSteps, at->hash};
    } else {
      error = "its last final step is no longer known";
    }
    if (!rewound) {
      rb::log::error("online: the replay of the match is not kept: {}", error);
      recorder_->discard();
      replayOver_ = true;
      return std::nullopt;
    }
  }
  recorder_->stop(engine_, result, state);
  replayOver_ = true;
  before_.clear();
  replayFile_ = recorder_->lastFile();
  return replayFile_;
}

void OnlineMatchGame::enter() {
  rb::Engine::setCurrent(&engine_);
  rb::StateReader r(flags_);
  MatchFlags flags{};
  if (r.get(flags)) applyFlags(flags);
  r.getString(GlobalValues::PlayerDownName);
  GlobalValues::player1Id = setup_.player1;
  GlobalValues::player2Id = setup_.player2;
  GlobalValues::arenaId = setup_.arena;
}

void OnlineMatchGame::leave() {
  flags_.clear();
  rb::StateWriter w(flags_);
  w.put(currentFlags());
  w.putString(GlobalValues::PlayerDownName);
}

bool OnlineMatchGame::start(std::string& error) {
  enter();
  const bool ok = engine_.loadSceneNow("VSMode");
  leave();
  if (!ok) error = "the match scene did not build";
  if (ok && recorder_ && recorder_->recording()) {
    recording_ = recorder_->recordingNumber();
    replayOver_ = false;
  }
  step_ = 0;
  return ok;
}

bool OnlineMatchGame::fighting() const {
  rb::StateReader r(flags_);
  MatchFlags flags{};
  r.get(flags);
  return flags.isGameStart && !flags.isGameOver && !flags.balanceGameOver;
}

std::string OnlineMatchGame::result() {
  rb::SceneObject* manager = engine_.find("ScriptManager");
  const Punch* punch = manager ? manager->getComponent<Punch>() : nullptr;
  return punch && punch->winStatus ? punch->winStatus->text() : std::string();
}

bool OnlineMatchGame::finalScore(int& player1, int& player2) {
  rb::SceneObject* manager = engine_.find("ScriptManager");
  const Punch* punch = manager ? manager->getComponent<Punch>() : nullptr;
  if (!punch || !punch->winStatus || punch->winStatus->text().empty() || !punch->blueScore1 ||
      !punch->redScore1)
    return false;
  auto number = [](const std::string& text, int& out) {
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
      return false;
    out = std::stoi(text);
    return true;
  };
  int b = 0, r = 0;
  if (!number(punch->blueScore1->text(), b) || !number(punch->redScore1->text(), r)) return false;
  player1 = b;
  player2 = r;
  return true;
}

bool OnlineMatchGame::save(std::vector<std::uint8_t>& out, std::string& error) {
  out.clear();
  rb::StateWriter w(out);
  // The flags as this match last left them are the ones the step saved here ended with.
  w.putVector(flags_);
  if (!engine_.saveState(w, error)) return false;
  if (!physics_.saveState(physicsBytes_, error)) return false;
  w.putVector(physicsBytes_);
  w.put(step_);
  const bool withReplay = ownsRecording();
  w.put(static_cast<std::uint8_t>(withReplay ? 1 : 0));
  if (withReplay) recorder_->savePosition(w);
  return true;
}

bool OnlineMatchGame::restore(const std::vector<std::uint8_t>& in, std::string& error) {
  rb::StateReader r(in);
  std::vector<std::uint8_t> flags;
  if (!r.getVector(flags)) {
    error = "the saved match state is damaged";
    return false;
  }
  enter();
  const bool restored = engine_.restoreState(r, error);
  leave();
  if (!restored) return false;
  std::int64_t step = 0;
  std::uint8_t withReplay = 0;
  if (!r.getVector(physicsBytes_) || !r.get(step) || !r.get(withReplay)) {
    error = "the saved match state is damaged";
    return false;
  }
  if (!physics_.restoreState(physicsBytes_, error)) return false;
  flags_ = std::move(flags);
  step_ = step;
  while (!before_.empty() && before_.back().step >= step_) before_.pop_back();
  if (withReplay && ownsRecording()) {
    // The replay is only watching: one that cannot go back with the match is given up, and
    // the match goes on.
    std::string why;
    if (!recorder_->rewind(r, why)) {
      rb::log::error("online: the replay of the match is given up: {}", why);
      recorder_->discard();
      replayOver_ = true;
      before_.clear();
    }
  }
  return true;
}

void OnlineMatchGame::step(StepInput player1, StepInput player2) {
  const StepInput inputs[2] = {player1, player2};
  for (int p = 0; p < kPadPlayers; ++p)
    for (int a = 0; a < static_cast<int>(PadAction::Count); ++a)
      engine_.pads().setVirtualButton(p, scriptedPadButton(static_cast<PadAction>(a)),
                                      (inputs[p] >> a) & 1);
  if (ownsRecording()) {
    while (!before_.empty() && before_.back().step >= step_) before_.pop_back();
    Before b;
    b.step = step_;
    rb::StateWriter w(b.position);
    recorder_->savePosition(w);
    b.physicsSteps = engine_.physicsStepCount();
    b.hash = physics_.stateHash();
    before_.push_back(std::move(b));
    if (before_.size() > kReplayPositionsKept) before_.pop_front();
  }
  enter();
  engine_.tick(engine_.fixedDeltaTime());
  leave();
  ++frames_;
  ++step_;
  noteReplayEnd();
}

std::uint64_t OnlineMatchGame::stateHash() const {
  return physics_.stateHash();
}

bool OnlineMatchGame::barrierPending() const {
  if (!engine_.pendingScene().empty()) return true;
  // Outside the fight itself (the fighters' twins crouching before it, the real fighters
  // appearing, a knock-down and the round's end) objects and bodies come and go, which a
  // step cannot be taken back across: those steps run only on certain inputs.
  if (!fighting()) return true;
  // Bodies about to join or leave the simulation (the real fighters appearing a step after
  // they were switched on) are a change no restore can undo.
  if (physics_.membershipChangePending()) return true;
  for (const auto& call : engine_.scheduler().calls())
    if (call.operation == "ActivateSumoNow") return true;
  return false;
}

bool OnlineMatchGame::passBarrier(std::string& error) {
  const std::string scene = engine_.pendingScene();
  if (scene.empty()) return true;
  enter();
  const bool loaded = engine_.runPendingSceneLoad();
  leave();
  noteReplayEnd();
  if (!loaded) {
    error = "the scene " + scene + " did not build";
    return false;
  }
  return true;
}

}  // namespace ragbox::match
