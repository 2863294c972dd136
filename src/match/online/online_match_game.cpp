#include "match/online/online_match_game.h"

#include "game_state/global_values.h"
#include "match/ai.h"
#include "match/balance.h"
#include "match/pad_actions.h"
#include "match/punch.h"
#include "platform/core/state_buffer.h"

namespace ragbox::match {

namespace {

// What outlives a scene and the fight reads: the score, the round's flags, the match length.
struct MatchFlags {
  bool player1Down, player2Down, isGameStart, isGameOver, cameraReached, balanceGameOver;
  int blueScore, redScore, maxLimit;
  float averageTimePrim, averageTimeSec;
};

MatchFlags currentFlags() {
  return MatchFlags{GlobalValues::Player1Down, GlobalValues::Player2Down,
                    GlobalValues::IsGameStart, GlobalValues::ISGameOver,
                    GlobalValues::cameraReached, Balance::isGameOver,
                    GlobalValues::blueScore, GlobalValues::redScore,
                    Punch::maxLimit, AI::averageTimePrim, AI::averageTimeSec};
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
  AI::averageTimePrim = f.averageTimePrim;
  AI::averageTimeSec = f.averageTimeSec;
}

}  // namespace

OnlineMatchGame::OnlineMatchGame(rb::Engine& engine, rb::PhysicsWorld& physics)
    : engine_(engine), physics_(physics) {
  engine_.holdSceneLoads(true);
  // From the match's first scene on; the offline game keeps the default collisions.
  physics_.setCanonicalCollisions(true);
}

OnlineMatchGame::~OnlineMatchGame() {
  engine_.holdSceneLoads(false);
  physics_.setCanonicalCollisions(false);
}

bool OnlineMatchGame::save(std::vector<std::uint8_t>& out, std::string& error) {
  out.clear();
  rb::StateWriter w(out);
  w.put(currentFlags());
  w.putString(GlobalValues::PlayerDownName);
  if (!engine_.saveState(w, error)) return false;
  if (!physics_.saveState(physicsBytes_, error)) return false;
  w.putVector(physicsBytes_);
  return true;
}

bool OnlineMatchGame::restore(const std::vector<std::uint8_t>& in, std::string& error) {
  rb::StateReader r(in);
  MatchFlags flags{};
  std::string downName;
  if (!r.get(flags) || !r.getString(downName)) {
    error = "the saved match state is damaged";
    return false;
  }
  if (!engine_.restoreState(r, error)) return false;
  if (!r.getVector(physicsBytes_) || !r.atEnd()) {
    error = "the saved match state is damaged";
    return false;
  }
  if (!physics_.restoreState(physicsBytes_, error)) return false;
  applyFlags(flags);
  GlobalValues::PlayerDownName = downName;
  return true;
}

void OnlineMatchGame::step(StepInput player1, StepInput player2) {
  const StepInput inputs[2] = {player1, player2};
  for (int p = 0; p < kPadPlayers; ++p)
    for (int a = 0; a < static_cast<int>(PadAction::Count); ++a)
      engine_.pads().setVirtualButton(p, scriptedPadButton(static_cast<PadAction>(a)),
                                      (inputs[p] >> a) & 1);
  engine_.tick(engine_.fixedDeltaTime());
  ++frames_;
}

std::uint64_t OnlineMatchGame::stateHash() const {
  return physics_.stateHash();
}

bool OnlineMatchGame::barrierPending() const {
  if (!engine_.pendingScene().empty()) return true;
  // Outside the fight itself (the fighters' twins crouching before it, the real fighters
  // appearing, a knock-down and the round's end) objects and bodies come and go, which a
  // step cannot be taken back across: those steps run only on certain inputs.
  if (!GlobalValues::IsGameStart || GlobalValues::ISGameOver || Balance::isGameOver) return true;
  for (const auto& call : engine_.scheduler().calls())
    if (call.operation == "ActivateSumoNow") return true;
  return false;
}

bool OnlineMatchGame::passBarrier(std::string& error) {
  const std::string scene = engine_.pendingScene();
  if (scene.empty()) return true;
  if (!engine_.runPendingSceneLoad()) {
    error = "the scene " + scene + " did not build";
    return false;
  }
  return true;
}

}  // namespace ragbox::match
