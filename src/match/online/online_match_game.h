#pragma once

#include <cstdint>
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

  // Steps run, rolled-back ones included.
  std::uint64_t framesRun() const { return frames_; }
  // Whether a round's fight is on (the fighters are up and no knock-down has ended it yet).
  bool fighting() const;
  // The match's result once it is over ("Player1 Wins!"), else empty.
  std::string result();
  // Once the match is over, its final score as the end of the match shows it (the fight clears
  // its running count as the match ends, in the same step as the last point). False before.
  bool finalScore(int& blue, int& red);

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
};

}  // namespace ragbox::match
