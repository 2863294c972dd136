#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/phone/ad_network_config.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/storage/pref_store.h"
#include "platform/core/templates.h"

namespace ragbox::app {

struct GameOptions {
  std::filesystem::path assetDir;  // empty: defaultAssetDir()
  std::filesystem::path dataDir;   // empty: defaultDataDir()
  std::uint64_t seed = 1;
  bool headless = true;
  rb::log::Level logLevel = rb::log::Level::Info;
  // Whether to open the preference store in the data folder (lab tools run without one).
  bool usePreferences = true;
  // Whether to write the rotating log file in the data folder.
  bool logToFile = true;
  // The ad network stand-in's settings; empty: assets/settings/ads_network.json, or the
  // built-in defaults when there is no such file.
  std::optional<rb::AdNetworkConfig> adNetwork;
  // A game that runs for a while inside the player's game (the replay screen, the exhibition
  // of the home screen's Watch button). It keeps to itself: the process's log and the build's
  // static settings stay as the player's game set them, it opens no audio device of its own
  // (the player's game holds the only one), and its preference store is a copy in memory of
  // the store in use when it is made, so it shows the player's settings and nothing it writes
  // (coins, wins, settings) reaches the player's file.
  bool guest = false;
  // The relay of online matches; empty: the one of assets/settings/online.json.
  std::string relayUrl;
};

// Reads the settings a run needs before the game starts: the ad network's (from `adsFile`, or
// the build's own file when that is empty) and the store links'. False, with the reason, when
// one is refused.
bool loadRunSettings(const std::filesystem::path& assets, const std::filesystem::path& adsFile,
                     rb::AdNetworkConfig& adNetwork, std::string& problem);

// The folder of the game's JSON data: $RAGBOX_ASSETS when set, else "assets" in the data
// folder beside the program (PREFIX/share/ragbox for an installed game, BUILD/share/ragbox in a
// build tree), else "assets" in the working folder.
std::filesystem::path defaultAssetDir();
// The folder of pictures and sounds that the generators in tools/ made: $RAGBOX_GENERATED when
// set, else "generated" in the same data folder, else "generated" in the working folder.
std::filesystem::path generatedAssetDir();
// $XDG_DATA_HOME/ragbox, else ~/.local/share/ragbox.
std::filesystem::path defaultDataDir();
// The options of a game that a tool runs for itself (a lab bout or match, a replay's check):
// headless, seeded, with no preference store, no log file and no log lines, so that it
// touches nothing of the player's and says nothing while it plays.
GameOptions toolGameOptions(std::uint64_t seed);

// Copies every key of the game's table that `from` holds into `to` (a guest's store).
void copyPreferenceKeys(const rb::PrefStore& from, rb::PrefStore& to);

// Everything one run of the game needs, built and torn down in the right order: log,
// preference store, engine, component registry, templates, scenes and the engine's
// subsystems.
class Game {
 public:
  explicit Game(GameOptions options);
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;
  ~Game();

  // False when the build's data could not be loaded; the reasons have been logged and are
  // kept in problems(), one line each with the file and field.
  bool ok() const { return ok_; }
  const std::vector<std::string>& problems() const { return problems_; }
  // The problems as one text, a line each, for a message on the console or in a message box.
  std::string problemText() const;
  // Records data that the run needs and that was refused; the feature that read it has logged
  // the reason already.
  void addProblem(std::string problem) { problems_.push_back(std::move(problem)); }
  const GameOptions& options() const { return options_; }
  rb::Engine& engine() { return *engine_; }
  rb::TemplateLibrary& templates() { return *templates_; }
  const rb::ComponentRegistry& registry() const { return registry_; }
  rb::PrefStore& prefs() { return *prefs_; }
  // Hands a subsystem to the game: the engine runs it, the game owns it.
  void addSubsystem(std::unique_ptr<rb::Subsystem> subsystem);
  template <typename T>
  T* subsystem() const {
    return engine_->subsystem<T>();
  }

 private:
  bool loadScenes(const std::filesystem::path& folder);

  GameOptions options_;
  bool ok_ = true;
  std::vector<std::string> problems_;
  std::unique_ptr<rb::PrefStore> prefs_;
  rb::ComponentRegistry registry_;
  std::unique_ptr<rb::TemplateLibrary> templates_;
  std::unique_ptr<rb::Engine> engine_;
  // Subsystems the game owns are added here by their features (physics, rendering, UI,
  // audio, services); they are destroyed after the engine's objects.
  std::vector<std::unique_ptr<rb::Subsystem>> subsystems_;
};

}  // namespace ragbox::app
