#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "game_state/difficulty.h"

// One level's tuning. The built-in values are Normal's, which make exactly the decisions (and
// the same random draws) the opponent always made, so a Normal match replays as before.
struct AiProfile {
  // Game seconds before each decision of the fighting routine: the opponent's reaction time.
  // A double, as the wait it feeds: Normal's 0.1 must be the very wait it always was.
  double decisionWait = 0.1;
  // Chest distance beyond which no punch is started.
  float reach = 3.0f;
  // Punches in one combo, drawn from min to max.
  int comboMin = 4;
  int comboMax = 7;
  // After each decision, the chance of standing still for a while, and how long (drawn).
  float pauseChance = 0.0f;
  float pauseMin = 0.0f;
  float pauseMax = 0.0f;
  // Whether combos copy the human's quick punching rhythm.
  bool copyRhythm = true;
  // The chance that a decision within reach goes straight to a primary combo whose punches
  // are each held and rested comboInterval seconds (0: the usual table of choices).
  float attackChance = 0.0f;
  float comboInterval = 0.15f;
  // Whether those combos are of double punches (both arms) instead of single ones.
  bool attackDouble = false;
  // Guard: both arms raised as soon as the opponent starts a punch within this chest distance
  // (0 never), held for the given seconds.
  float guardReach = 0.0f;
  float guardSeconds = 0.0f;
  // Steps back, one every stepBackInterval seconds, after each combo (0 none).
  int stepsBackAfterCombo = 0;
  float stepBackInterval = 0.35f;
  // Distance from the floor's edge within which the fighter neither steps back nor stops
  // short of its opponent, so it fights its way back to the middle (0 never).
  float edgeMargin = 0.0f;
  // An opponent holding a punch this long (game seconds, 0 never) is answered at once with a
  // full quick combo.
  float punishHeldPunch = 0.0f;
  float punishInterval = 0.15f;
};

// The three levels' profiles, read once from the tuning file. Until a file has been loaded
// (or when loading fails) every level plays as Normal's built-in profile says.
class AiProfiles {
 public:
  static const AiProfile& get(Difficulty level);
  // Reads and checks the whole file: an object with "easy", "normal" and "hard", each with
  // every field of AiProfile and nothing else. Nothing changes unless the whole file is
  // sound; otherwise `error` names the file, the level and the field.
  static bool loadFile(const std::filesystem::path& file, std::string& error);
  static bool loadText(std::string_view text, const std::string& file, std::string& error);
  // Back to the built-in profiles (tests).
  static void reset();

 private:
  static std::array<AiProfile, kDifficultyCount>& table();
};
