#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/lab.h"
#include "game_state/difficulty.h"
#include "platform/core/json.h"

#include <memory>

namespace rb {
class RigidBody;
class SceneObject;
}  // namespace rb

namespace ragbox::app {

struct BoutSettings {
  int player1 = 0;
  int player2 = 0;
  int arena = 0;
  std::uint64_t seed = 1;
  double maxSeconds = 60.0;
  // The computer opponent's level for each fighter.
  Difficulty level1 = Difficulty::Normal;
  Difficulty level2 = Difficulty::Normal;
  // Shown in a window at real speed: the same simulation, only drawn.
  bool window = false;
};

struct FighterTally {
  int thrown = 0;
  int landed = 0;
  int blocked = 0;
  float health = 0.0f;
};

struct BoutResult {
  std::optional<std::string> down;  // "p1", "p2", or nothing when time ran out
  double seconds = 0.0;
  FighterTally p1, p2;
  float maxSpeed = 0.0f;
  bool nan = false;
  std::uint64_t stateHash = 0;
  // Mean wall-clock time of a physics step, and of Bullet's part of it, in microseconds.
  double stepMicros = 0.0;
  double solverMicros = 0.0;
  bool built = false;
  std::string error;
};

class Game;

// A bout set up and ready to step: the game, the arena and two computer-driven fighters whose
// bodies come in 0.1 s after the start, as the match controller brings them in.
class Bout {
 public:
  explicit Bout(const BoutSettings& settings);
  // A bout on a game already built (by makeBoutGame, with any seed): the game's random
  // numbers are seeded afresh with the bout's seed, so the bout is the one the first form
  // gives. The balance tool builds one game and forks a worker from it for each bout.
  Bout(const BoutSettings& settings, std::unique_ptr<Game> game);
  ~Bout();
  Bout(const Bout&) = delete;
  Bout& operator=(const Bout&) = delete;

  bool built() const { return built_; }
  const std::string& error() const { return error_; }
  Game& game() { return *game_; }
  // One frame of one physics step, with the speed and NaN checks of every body.
  void step();
  // The speed and NaN checks of every body, after a frame run by someone else (a window).
  void observe();
  bool over() const;
  BoutResult result() const;

 private:
  BoutSettings settings_;
  std::unique_ptr<Game> game_;
  rb::SceneObject* player1_ = nullptr;
  rb::SceneObject* player2_ = nullptr;
  std::vector<rb::RigidBody*> bodies_;
  float maxSpeed_ = 0.0f;
  bool nan_ = false;
  bool built_ = false;
  std::string error_;
};

// One bout of two computer-driven fighters, run headless in this process. The game's shared
// state is process-wide, so a process runs one bout at a time.
BoutResult runBout(const BoutSettings& settings);
// The game a bout is played in, before any bout is set up in it.
std::unique_ptr<Game> makeBoutGame(const BoutSettings& settings);
rb::Json boutJson(const BoutResult& result);

LabTool labBoutTool();
LabTool labBalanceTool();

}  // namespace ragbox::app
