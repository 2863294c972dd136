/*
 * Reads translation catalogues from JSON files, keeps them in one static map keyed by language
 * code, and hands the chosen one to the UI. loadFolder passes each .json file through
 * loadCatalogue and stores what is accepted; available, nameOf, current and apply then read that
 * map. English has no entry, because the layouts already carry its texts, so it is handled apart
 * throughout. Load the folder before calling apply, or a stored language other than English falls
 * back to "en".
 */
#include "front_end/language.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "game_state/pref_keys.h"
#include "platform/core/json.h"
#include "platform/core/log.h"

namespace Languages {

namespace {

struct Loaded {
  rb::UiCatalogue catalogue;
  std::string name;
};
std::map<std::string, Loaded>& loaded() {
  static std::map<std::string, Loaded> catalogues;
  return catalogues;
}

// Counts "{}" pairs without overlap: "{} of {}" gives 2, while "{0}" gives 0.
int placeholders(const std::string& text) {
  int count = 0;
  for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + 2))
    ++count;
  return count;
}

}  // namespace

// On failure, error is set and out stays untouched. On success only the display name enters the
// shared map; storing the catalogue is left to the caller.
bool loadCatalogue(const std::filesystem::path& file, rb::UiCatalogue& out, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = file.string() + ": cannot be read";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, malformed text comes back as a discarded value, tested below.
  const rb::Json json = rb::Json::parse(text.str(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    error = file.string() + ": not a JSON object";
    return false;
  }
  auto stringField = [&](const char* name, std::string& value) {
    if (!json.contains(name) || !json[name].is_string() || json[name].get<std::string>().empty()) {
      error = file.string() + ": '" + name + "' must be a non-empty string";
      return false;
    }
    value = json[name].get<std::string>();
    return true;
  };
  rb::UiCatalogue catalogue;
  std::string name;
  if (!stringField("language", catalogue.language) || !stringField("name", name)) return false;
  if (catalogue.language == "en") {
    error = file.string() + ": 'language' en is the layouts' own language and needs no catalogue";
    return false;
  }
  if (!json.contains("texts") || !json["texts"].is_object()) {
    error = file.string() + ": 'texts' must be an object of English texts and their translations";
    return false;
  }
  for (const auto& [source, translated] : json["texts"].items()) {
    if (!translated.is_string() || translated.get<std::string>().empty()) {
      error = file.string() + ": texts['" + source + "'] must be a non-empty string";
      return false;
    }
    const std::string value = translated.get<std::string>();
    if (placeholders(source) != placeholders(value)) {
      error = file.string() + ": texts['" + source + "'] must keep the text's {} for its number";
      return false;
    }
    catalogue.texts.emplace(source, value);
  }
  out = std::move(catalogue);
  // The code is read from out because catalogue has just been moved from.
  loaded()[out.language].name = name;
  return true;
}

void loadFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    rb::log::error("no language folder at {}; every text shows in English", folder.string());
    return;
  }
  // Directory iteration order is unspecified, so the set sorts the paths; if two files declare the
  // same language, the later path wins.
  std::set<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".json") files.insert(entry.path());
  for (const auto& file : files) {
    rb::UiCatalogue catalogue;
    std::string error;
    if (!loadCatalogue(file, catalogue, error)) {
      rb::log::error("language catalogue refused: {}", error);
      continue;
    }
    // Copied first, since the move below may empty the catalogue's own string.
    const std::string language = catalogue.language;
    loaded()[language].catalogue = std::move(catalogue);
  }
}

// English comes first, the rest in code order; an entry without texts is not offered.
std::vector<std::string> available() {
  std::vector<std::string> out = {"en"};
  for (const auto& [language, entry] : loaded())
    if (!entry.catalogue.texts.empty()) out.push_back(language);
  return out;
}

std::string nameOf(const std::string& language) {
  if (language == "en") return "ENGLISH";
  auto it = loaded().find(language);
  return it == loaded().end() ? language : it->second.name;
}

std::string current() {
  const std::string stored = PrefKeys::language.get();
  for (const std::string& language : available())
    if (language == stored) return stored;
  // Remembers reported values, so repeated calls log each bad setting once.
  static std::set<std::string> reported;
  if (reported.insert(stored).second)
    rb::log::error("setting 'language' holds '{}', which has no catalogue; using en", stored);
  return "en";
}

void apply() {
  const std::string language = current();
  auto it = loaded().find(language);
  // Map nodes keep their address when other languages are added, so this pointer stays valid.
  rb::setUiCatalogue(language == "en" || it == loaded().end() ? nullptr : &it->second.catalogue);
}

}  // namespace Languages
