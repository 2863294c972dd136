#include "match/ai_profile.h"

#include <spdlog/fmt/fmt.h>

#include <fstream>
#include <sstream>

#include "platform/core/json.h"
#include "platform/core/settings_reader.h"

namespace {

// Reads one level's object. Every field is required, so a level cannot quietly fall back to
// Normal's value for a habit the designer meant to set.
bool readProfile(const rb::Json& level, const std::string& where, AiProfile& out,
                 std::string& error) {
  rb::SettingsReader r;
  if (!r.loadText(level.dump(), where)) {
    error = r.error();
    return false;
  }
  AiProfile p;
  auto number = [&r](const char* name, double min, double max, float& field) {
    if (auto v = r.number(name, min, max)) field = static_cast<float>(*v);
  };
  auto whole = [&r](const char* name, double min, double max, int& field) {
    if (auto v = r.number(name, min, max)) {
      if (*v != static_cast<double>(static_cast<int>(*v))) {
        r.fail(name, "must be a whole number");
        return;
      }
      field = static_cast<int>(*v);
    }
  };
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
  if (r.ok() && p.comboMax < p.comboMin) r.fail("comboMax", "must not be below comboMin");
  if (r.ok() && p.pauseMax < p.pauseMin) r.fail("pauseMax", "must not be below pauseMin");
  if (r.ok() && p.guardReach > 0.0f && p.guardSeconds <= 0.0f)
    r.fail("guardSeconds", "must be above 0 when guardReach is set");
  if (!r.finish()) {
    error = r.error();
    return false;
  }
  out = p;
  return true;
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
  const rb::Json all = rb::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (all.is_discarded()) {
    error = fmt::format("{}: not valid JSON", file);
    return false;
  }
  if (!all.is_object()) {
    error = fmt::format("{}: must be a JSON object", file);
    return false;
  }
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it.key() == "comment" || difficultyFromName(it.key())) continue;
    error = fmt::format("{}: field \"{}\" is not a level (easy, normal or hard)", file, it.key());
    return false;
  }
  std::array<AiProfile, kDifficultyCount> loaded{};
  for (int i = 0; i < kDifficultyCount; ++i) {
    const std::string name(difficultyName(static_cast<Difficulty>(i)));
    const auto it = all.find(name);
    if (it == all.end() || !it->is_object()) {
      error = fmt::format("{}: field \"{}\" {}", file, name,
                          it == all.end() ? "is missing" : "must be an object of tuning values");
      return false;
    }
    if (!readProfile(*it, fmt::format("{}: level \"{}\"", file, name),
                     loaded[static_cast<std::size_t>(i)], error))
      return false;
  }
  table() = loaded;
  return true;
}
