#pragma once

#include <optional>
#include <string_view>

// How strong the computer opponent plays. Normal is the opponent as it always was; Easy and
// Hard change its pace and add or take away habits (the tuning is in assets/settings/ai.json).
enum class Difficulty { Easy = 0, Normal = 1, Hard = 2 };

inline constexpr int kDifficultyCount = 3;

// "easy", "normal", "hard": the names used by the preference store, the command line, the
// home screen's buttons and the tuning file.
std::string_view difficultyName(Difficulty level);
std::optional<Difficulty> difficultyFromName(std::string_view name);
