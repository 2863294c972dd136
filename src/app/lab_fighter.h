#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/lab.h"
#include "platform/core/json.h"

namespace rb {
class Engine;
}

namespace ragbox::app {

// One fighter alone in an arena, placed where player 1 stands in a match, facing a still
// marker where the opponent would stand.
struct FighterLabSettings {
  int fighter = 0;
  int arena = 0;
  std::optional<float> health;
  double seconds = 60.0;
  std::uint64_t seed = 1;
};

// The tools themselves, run in an engine that holds the game's templates and a physics world.
// Each returns the JSON object the tool prints, or an object with "error" when the fighter or
// the arena does not build.
rb::Json runStandLab(rb::Engine& engine, const FighterLabSettings& settings);
rb::Json runWalkLab(rb::Engine& engine, const FighterLabSettings& settings);
rb::Json runSwingLab(rb::Engine& engine, const FighterLabSettings& settings);

// Parses the tools' arguments. Returns the reason on a bad argument.
std::optional<std::string> parseFighterLabArgs(const std::vector<std::string>& args,
                                               bool allowArena, bool allowHealth, bool allowSeconds,
                                               FighterLabSettings& out);

LabTool labStandTool();
LabTool labWalkTool();
LabTool labSwingTool();

}  // namespace ragbox::app
