#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/lab.h"
#include "platform/json.h"

namespace ragbox::app {

struct BoutSettings {
  int player1 = 0;
  int player2 = 0;
  int arena = 0;
  std::uint64_t seed = 1;
  double maxSeconds = 60.0;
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
  bool built = false;
  std::string error;
};

// One bout of two computer-driven fighters, run headless in this process. The game's shared
// state is process-wide, so a process runs one bout at a time.
BoutResult runBout(const BoutSettings& settings);
rb::Json boutJson(const BoutResult& result);

LabTool labBoutTool();
LabTool labBalanceTool();

}  // namespace ragbox::app
