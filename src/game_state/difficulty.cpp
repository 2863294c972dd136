/*
 * Converts a level to its name and back through one table indexed by the enum's value, so the
 * names must stay in enum order.
 */
#include "game_state/difficulty.h"

#include <array>

namespace {

constexpr std::array<std::string_view, kDifficultyCount> kNames = {"easy", "normal", "hard"};

}  // namespace

std::string_view difficultyName(Difficulty level) {
  return kNames[static_cast<std::size_t>(level)];
}

std::optional<Difficulty> difficultyFromName(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<Difficulty>(i);
  return std::nullopt;
}
