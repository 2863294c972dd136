/*
 * Fills the table of tuning profiles from a settings text and hands them out by level. loadFile()
 * reads the bytes and passes them to loadText(), which builds a local table through readProfile()
 * and copies it over the shared one once finish() has accepted the text. get() returns a reference
 * into the shared table, so a later load or reset shows through it; AI::setLevel() keeps its own
 * copy.
 */
#include "match/ai_profile.h"

#include <spdlog/fmt/fmt.h>

#include <fstream>
#include <sstream>

#include "platform/core/json.h"
#include "platform/core/settings_reader.h"

namespace {

// Reads one level's object. Every field is required, so a level cannot quietly fall back to
// Normal's value for a habit the designer meant to set.
AiProfile readProfile(rb::SettingsObject& r) {
  AiProfile p;
  // When the reader gives no value, the field keeps its built-in one and reading goes on to the
  // next field.
  auto number = [&r](const char* name, double min, double max, float& field) {
    if (auto v = r.number(name, min, max)) field = static_cast<float>(*v);
  };
  auto whole = [&r](const char* name, std::int64_t min, std::int64_t max, int& field) {
    if (auto v = r.integer(name, min, max)) field = static_cast<int>(*v);
  };
  // Read without number(), whose cast to float would shift a value such as 0.1 slightly.
  if (auto v = r.number("decisionWait", 0.02, 5.0)) p.decisionWait = *v;
  number("reach", 0.5, 10.0, p.reach);
  whole("comboMin", 1, 20, p.comboMin);
  whole("comboMax", 1, 20, p.comboMax);
  number("pauseChance", 0.0, 1.0, p.pauseChance);
  number("pauseMin", 0.0, 10.0, p.pauseMin);
  number("pauseMax", 0.0, 10.0, p.pauseMax);
  if (auto v = r.flag("copyRhythm")) p.copyRhythm = *v;
  number("attackChance", 0.0, 1.0, p.attackChance);
  number("comboInterval", 0.05, 2.0, p.comboInterval);
  if (auto v = r.flag("attackDouble")) p.attackDouble = *v;
  number("guardReach", 0.0, 10.0, p.guardReach);
  number("guardSeconds", 0.0, 5.0, p.guardSeconds);
  whole("stepsBackAfterCombo", 0, 10, p.stepsBackAfterCombo);
  number("stepBackInterval", 0.05, 5.0, p.stepBackInterval);
  number("edgeMargin", 0.0, 10.0, p.edgeMargin);
  number("punishHeldPunch", 0.0, 10.0, p.punishHeldPunch);
  number("punishInterval", 0.05, 2.0, p.punishInterval);
  // Checks across two fields run only while every read has succeeded, as a field that failed still
  // holds its default: comboMin 9 beside an unreadable comboMax would be compared with 7.
  if (r.ok() && p.comboMax < p.comboMin) r.fail("comboMax", "a number not below comboMin");
  if (r.ok() && p.pauseMax < p.pauseMin) r.fail("pauseMax", "a number not below pauseMin");
  if (r.ok() && p.guardReach > 0.0f && p.guardSeconds <= 0.0f)
    r.fail("guardSeconds", "a number above 0 when guardReach is set");
  return p;
}

}  // namespace

std::array<AiProfile, kDifficultyCount>& AiProfiles::table() {
  static std::array<AiProfile, kDifficultyCount> profiles{};
  return profiles;
}

const AiProfile& AiProfiles::get(Difficulty level) {
  return table()[static_cast<std::size_t>(level)];
}

void AiProfiles::reset() {
  table() = {};
}

bool AiProfiles::loadFile(const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = fmt::format("{}: cannot be read", file.string());
    return false;
  }
  std::stringstream content;
  content << in.rdbuf();
  return loadText(content.str(), file.string(), error);
}

bool AiProfiles::loadText(std::string_view text, const std::string& file, std::string& error) {
  rb::SettingsReader reader;
  reader.loadText(text, file);
  // Starts from the built-in values, not the current table, so nothing from an earlier load mixes
  // in.
  std::array<AiProfile, kDifficultyCount> loaded{};
  // The level's number picks both the object's name and the slot that get() reads.
  for (int i = 0; i < kDifficultyCount; ++i) {
    const std::string name(difficultyName(static_cast<Difficulty>(i)));
    if (auto level = reader.object(name)) loaded[static_cast<std::size_t>(i)] = readProfile(*level);
  }
  // A misspelt level ("hrad") or field is refused by finish(), with its path.
  if (!reader.finish()) {
    error = reader.error();
    return false;
  }
  table() = loaded;
  return true;
}
