#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "match/online/rollback_session.h"
#include "platform/core/engine.h"
#include "platform/physics/physics_world.h"

namespace ragbox::match {

// The running match as a rollback session sees it: the engine's scene and the physics world
// saved and restored together with the match state that outlives a scene (scores, whose
// round it was), each step one frame of exactly one physics step with both players'
// controls on their virtual pads, and the next round's scene load held until the session
// says every input before it is certain.
//
// The engine's replay recorder, if it has one, records the match as it goes and is saved and
// put back with the rest, so the replay holds only what the fight finally got: the steps a
// wrong guess led to are taken back with them, and finishReplay() ends it at the last step
// that is final.
class ReplayRecorder;

class OnlineMatchGame : public RollbackGame {
 public:
  // Who fights where: seat 0 (the host) is player 1.
  struct Setup {
    int player1 = 0;
    int player2 = 1;
    int arena = 0;
    // Rounds to win the match.
    int roundsToWin = 3;
  };
  OnlineMatchGame(rb::Engine& engine, rb::PhysicsWorld& physics, Setup setup);
  // Loads the match's first round. False (with the reason) when the scene does not build.
  bool start(std::string& error);
  ~OnlineMatchGame() override;
  OnlineMatchGame(const OnlineMatchGame&) = delete;
  OnlineMatchGame& operator=(const OnlineMatchGame&) = delete;

  bool save(std::vector<std::uint8_t>& out, std::string& error) override;
  bool restore(const std::vector<std::uint8_t>& in, std::string& error) override;
  void step(StepInput player1, StepInput player2) override;
  std::uint64_t stateHash() const override;
  bool barrierPending() const override;
  bool passBarrier(std::string& error) override;

  // Whether an online match is being played on the engine. Its pads then carry the two
  // players' stamped inputs, which only the fight may act on: anything else that took them
  // (the menus' pad navigation) would act on one side only, or on the other player's presses.
  static bool playingOn(const rb::Engine& engine);

  // Steps run, rolled-back ones included.
  std::uint64_t framesRun() const { return frames_; }
  // Whether a round's fight is on (the fighters are up and no knock-down has ended it yet).
  bool fighting() const;
  // The match's result once it is over ("Player1 Wins!"), else empty.
  std::string result();
  // The final score as the result panel shows it (player 1's rounds, player 2's); false
  // before the match is over. The fight clears its running count as the match ends, in the
  // same step as the last point, so the panel is what holds it.
  bool finalScore(int& player1, int& player2);

  // Ends the match's replay after `settledStep` (the last step run on both players' real
  // inputs, RollbackSession::settledStep) with the words for how the match ended, and hands
  // it to the recorder's sink. A match that ended on its own has ended its replay already (at
  // the frame its result showed). Gives back the file the replay was saved as, if it was.
  std::optional<std::filesystem::path> finishReplay(std::int64_t settledStep,
                                                    const std::string& result);
  // Whether the match's replay is over (finished or given up) and where it was saved.
  bool replayOver() const;
  const std::optional<std::filesystem::path>& replayFile() const { return replayFile_; }

 private:
  // The match state that outlives a scene lives in the game's process-wide values; two
  // matches in one process (the lab's two clients) each keep their own copy and put it in
  // place for as long as they run.
  void enter();
  void leave();
  rb::Engine& engine_;
  rb::PhysicsWorld& physics_;
  std::vector<std::uint8_t> physicsBytes_;
  Setup setup_;
  std::vector<std::uint8_t> flags_;
  std::uint64_t frames_ = 0;

  // The replay, and where it stood before each of the last steps, so it can end at the last
  // final one.
  bool ownsRecording() const;
  void noteReplayEnd();
  struct Before {
    std::int64_t step = 0;
    std::vector<std::uint8_t> position;
    std::uint64_t physicsSteps = 0;
    std::uint64_t hash = 0;
  };
  ReplayRecorder* recorder_ = nullptr;
  std::uint64_t recording_ = 0;
  bool replayOver_ = true;
  std::optional<std::filesystem::path> replayFile_;
  std::deque<Before> before_;
  // The step the next step() takes, on the session's count.
  std::int64_t step_ = 0;
};

}  // namespace ragbox::match
