#include "app/game.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/components.h"
#include "app/online/online_match.h"
#include "app/online/online_settings.h"
#include "front_end/language.h"
#include "match/pad_actions.h"
#include "platform/audio/audio.h"
#include "platform/core/json_text.h"
#include "match/template_rules.h"
#include "game_state/global_values.h"
#include "game_state/pref_keys.h"
#include "platform/core/files.h"
#include "platform/phone/share_sheet.h"
#include "platform/storage/data_folder.h"
#include "services/store_services.h"

namespace ragbox::app {
namespace {

// The game's read-only data: the JSON under "assets" and the generated pictures and sounds
// under "generated", both in one data folder. An installed game keeps it in
// PREFIX/share/ragbox beside PREFIX/bin; a build tree keeps the same layout in
// BUILD/share/ragbox beside the program, so no path of the build is compiled into the game.
// The browser's packed file system has both folders at its root.
std::filesystem::path installedDataFolder(const char* part) {
#ifdef __EMSCRIPTEN__
  return std::filesystem::path("/") / part;
#else
  const std::filesystem::path exe = rb::executableFolder();
  std::error_code ec;
  for (const std::filesystem::path& candidate :
       {exe / ".." / "share" / "ragbox" / part, exe / "share" / "ragbox" / part}) {
    if (!exe.empty() && std::filesystem::is_directory(candidate, ec))
      return candidate.lexically_normal();
  }
  return std::filesystem::current_path(ec) / part;
#endif
}

}  // namespace

std::filesystem::path defaultAssetDir() {
  if (const char* env = std::getenv("RAGBOX_ASSETS"); env && *env) return env;
  return installedDataFolder("assets");
}

std::filesystem::path generatedAssetDir() {
  if (const char* env = std::getenv("RAGBOX_GENERATED"); env && *env) return env;
  return installedDataFolder("generated");
}

GameOptions toolGameOptions(std::uint64_t seed) {
  GameOptions options;
  options.seed = seed;
  options.headless = true;
  options.usePreferences = false;
  options.logToFile = false;
  options.logLevel = rb::log::Level::Off;
  return options;
}

std::filesystem::path defaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "ragbox";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "ragbox";
  return std::filesystem::path(".ragbox");
}

bool loadRunSettings(const std::filesystem::path& assets, const std::filesystem::path& adsFile,
                     rb::AdNetworkConfig& adNetwork, std::string& problem) {
  // The ad network's settings: a file named on the command line must exist; the build's own
  // file may be missing (a trimmed asset folder), and then the built-in defaults apply.
  std::error_code ec;
  const std::filesystem::path file =
      adsFile.empty() ? assets / "settings" / "ads_network.json" : adsFile;
  if ((!adsFile.empty() || std::filesystem::exists(file, ec)) &&
      !rb::loadAdNetworkConfig(file, adNetwork, problem))
    return false;
  // Online play's settings (the relay's address).
  OnlineSettings online;
  if (!loadOnlineSettings(assets / "settings" / "online.json", online, problem)) return false;
  // The settings of the store links, the leaderboard and the phone services they stand on.
  return services::checkStoreSettings(assets / "settings", problem);
}

Game::Game(GameOptions options) : options_(std::move(options)) {
  if (options_.assetDir.empty()) options_.assetDir = defaultAssetDir();
  if (options_.dataDir.empty()) options_.dataDir = defaultDataDir();

  std::error_code ec;
  if (options_.guest) {
    options_.usePreferences = false;
    options_.logToFile = false;
    prefs_ = std::make_unique<rb::PrefStore>();
    copyPreferenceKeys(rb::preferences(), *prefs_);
    rb::setPreferences(prefs_.get());
  } else {
    if (options_.usePreferences || options_.logToFile)
      std::filesystem::create_directories(options_.dataDir, ec);
    rb::log::init(options_.logLevel,
                  options_.logToFile && !ec ? options_.dataDir : std::filesystem::path());
    if (ec)
      rb::log::error("cannot create the data folder {}: {}", options_.dataDir.string(),
                     ec.message());

    prefs_ = options_.usePreferences ? std::make_unique<rb::PrefStore>(options_.dataDir / "prefs.db")
                                     : std::make_unique<rb::PrefStore>();
    rb::setPreferences(prefs_.get());

    // The advert unit identifiers are settings of the build; a bad file keeps the defaults
    // and says why.
    GlobalValues::loadSettings(options_.assetDir / "settings" / "ads.json");
    // The on-screen texts of every language other than English.
    Languages::loadFolder(options_.assetDir / "lang");
  }

  registerComponents(registry_);
  templates_ = std::make_unique<rb::TemplateLibrary>(registry_);
  match::addTemplateRules(*templates_);

  rb::EngineConfig config;
  config.seed = options_.seed;
  config.headless = options_.headless;
  // One pad slot per player; pads are only looked for in a window.
  config.padSlots = match::kPadPlayers;
  config.padDevices = !options_.headless;
  engine_ = std::make_unique<rb::Engine>(config);
  engine_->setTemplates(templates_.get());
  // Shared pictures go next to the preference store, in the persistent data folder.
  addSubsystem(std::make_unique<rb::DataFolder>(options_.dataDir));

  addGameSubsystems(*this);

  const auto templateDir = options_.assetDir / "templates";
  if (!std::filesystem::is_directory(templateDir, ec)) {
    problems_.push_back(fmt::format("no template folder at {}", templateDir.string()));
    rb::log::error("{}", problems_.back());
  } else {
    templates_->loadFolder(templateDir);
    for (const std::string& error : templates_->errors())
      problems_.push_back("template refused: " + error);
    // Every template is built once at start-up, away from the live scene, so that one the
    // game would build later (a fighter when a match starts, the "Ads" object on the home
    // screen, a hit effect on a punch) and that is refused stops the run now, with its file
    // and object path, and never leaves a half-built match or a missing object behind.
    std::vector<std::string> names = templates_->names();
    for (const std::string& name : match::fighterAndArenaTemplates())
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    // Sound clips are looked up in the audio system as a template is read.
    const std::vector<rb::Subsystem*> lent = {engine_->subsystem<rb::AudioSystem>()};
    for (const std::string& name : names) {
      if (auto problem = templates_->validate(name, engine_.get(), lent)) {
        problems_.push_back("template refused: " + *problem);
        rb::log::error("{}", problems_.back());
      }
    }
  }
  loadScenes(options_.assetDir / "scenes");
  ok_ = problems_.empty();
}

std::string Game::problemText() const {
  std::string text;
  for (const std::string& problem : problems_) {
    if (!text.empty()) text += '\n';
    text += problem;
  }
  return text;
}

Game::~Game() {
  // An online match running on this game's engine goes with it.
  if (engine_) dropOnlineMatch(*engine_);
  // Objects go first, while the subsystems they registered with still exist; the store is
  // flushed last so nothing written during teardown is lost.
  engine_.reset();
  subsystems_.clear();
  if (prefs_) prefs_->flush();
  // A guest's store was only lent to the process; whoever made the guest puts its own back.
  if (!options_.guest || &rb::preferences() == prefs_.get()) rb::setPreferences(nullptr);
}

void copyPreferenceKeys(const rb::PrefStore& from, rb::PrefStore& to) {
  for (const PrefKeys::Entry& entry : PrefKeys::all()) {
    if (!from.hasKey(entry.key)) continue;
    if (entry.type == PrefKeys::Entry::Type::Int)
      to.setInt(entry.key, from.getInt(entry.key, entry.intDefault));
    else
      to.setString(entry.key, from.getString(entry.key, entry.stringDefault));
  }
}

void Game::addSubsystem(std::unique_ptr<rb::Subsystem> subsystem) {
  engine_->addSubsystem(*subsystem);
  subsystems_.push_back(std::move(subsystem));
}

bool Game::loadScenes(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    problems_.push_back(fmt::format("no scene folder at {}", folder.string()));
    rb::log::error("{}", problems_.back());
    return false;
  }
  bool ok = true;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    rb::Json layout;
    std::string detail;
    if (!rb::parseJsonText(content, layout, detail) || !layout.is_object()) {
      const std::string problem = fmt::format(
          "scene layout refused: {}: {}", file.string(),
          detail.empty() ? std::string("expected a JSON object") : detail);
      rb::log::error("{}", problem);
      problems_.push_back(problem);
      ok = false;
      continue;
    }
    const std::string name = file.stem().string();
    const std::string path = file.string();
    rb::TemplateLibrary* library = templates_.get();
    engine_->registerScene(name, [library, layout = std::move(layout), path](rb::Engine& e) {
      return library->buildScene(e, layout, path);
    });
  }
  return ok;
}

}  // namespace ragbox::app
