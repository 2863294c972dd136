#include "app/run.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "app/lab.h"
#include "app/online/online_match.h"
#include "app/relay_command.h"
#include "app/replay_command.h"
#include "app/replay_screen.h"
#include "app/script.h"
#include "app/state_dump.h"
#include "app/ui_verbs.h"
#include "app/watch_mode.h"
#include "game_state/global_values.h"
#include "match/replay_recorder.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/host/window.h"
#include "services/store_services.h"

namespace ragbox::app {
namespace {

std::atomic<bool> g_stop{false};

extern "C" void onStopSignal(int) { g_stop.store(true); }

bool limitReached(const rb::Engine& engine, const CommandLine& options,
                  std::chrono::steady_clock::time_point started) {
  if (options.maxSeconds && engine.time() + 1e-9 >= *options.maxSeconds) return true;
  if (options.maxFrames && engine.frameCount() >= *options.maxFrames) return true;
  // Game time stops while the game is paused; the wall clock does not, so this limit ends
  // every run, paused or not.
  if (options.maxRealSeconds &&
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >=
          *options.maxRealSeconds) {
    rb::log::info("stopped after {} real seconds (--max-real-seconds)", *options.maxRealSeconds);
    return true;
  }
  return false;
}

// A scene name is a plain file name in the scene folder: a path that leads elsewhere, such as a
// template file, is no scene.
bool plainSceneName(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The data folder must be a folder the game can write into; it is made when it does not exist.
// The root folder is refused: the game would scatter its store and log files there.
std::string checkDataDir(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path absolute = fs::absolute(dir, ec);
  const fs::path resolved = fs::weakly_canonical(ec ? dir : absolute, ec);
  const fs::path shown = ec ? dir : resolved;
  if (!ec && resolved == resolved.root_path())
    return fmt::format("--data-dir {}: the root folder cannot be the data folder", dir.string());
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
    return fmt::format("--data-dir {}: this is a file, not a folder", dir.string());
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec)
      return fmt::format("--data-dir {}: the folder cannot be created: {}", dir.string(),
                         ec.message());
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return fmt::format("--data-dir {}: the folder cannot be written: {}", shown.string(),
                       std::strerror(errno));
  return {};
}

}  // namespace

bool stopRequested() { return g_stop.load(); }

void refuseData(const std::string& problem, const CommandLine& options) {
  std::cerr << "ragbox: the game's data was refused:\n" << problem << '\n';
  // A player who started the game from a desktop sees no console; the message box tells them.
  if (!options.headless) rb::showErrorMessage("ragbox cannot start", problem);
}

void installStopHandlers() {
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
}

void runHeadless(Game& game, const CommandLine& options) {
  rb::Engine& engine = game.engine();
  ReplayScreen* screen = game.subsystem<ReplayScreen>();
  const auto started = std::chrono::steady_clock::now();
  // The limits of game time and frames are the player's game's; while the replay screen is
  // open that game stands still, and only the real-time limit runs on.
  while (!engine.quitRequested() && !limitReached(engine, options, started) && !stopRequested() &&
         engine.failedScene().empty()) {
    if (!screen) {
      tickFrame(engine, options.frameSeconds);
      continue;
    }
    rb::Engine& active = screen->activeEngine();
    if (!active.failedScene().empty()) break;
    active.tick(screen->frameSeconds(options.frameSeconds));
    screen->betweenFrames();
  }
}

// The modes that print or hand over to another tool; nothing when the game is to be played.
std::optional<int> runOtherMode(const CommandLine& options) {
  switch (options.mode) {
    case CommandLine::Mode::Help:
      std::cout << usageText();
      return 0;
    case CommandLine::Mode::Version:
      std::cout << versionText();
      return 0;
    case CommandLine::Mode::ManPage:
      std::cout << manPageText();
      return 0;
    case CommandLine::Mode::Lab:
      return runLab(options.labArgs);
    case CommandLine::Mode::Replay:
      return replayMain(options.replayArgs);
    case CommandLine::Mode::Relay:
      return relayMain(options.relayArgs);
    case CommandLine::Mode::Play:
      break;
  }
  return std::nullopt;

}

// What a run of the game needs once its command line has been checked.
struct RunPlan {
  std::optional<Script> script;
  std::filesystem::path assets;
  rb::AdNetworkConfig adNetwork;
};

// Checks everything that can be refused before anything runs or is written; 0 when the run
// may go ahead, else the exit code, with the reason on stderr.
int checkRun(const CommandLine& options, RunPlan& plan) {
  if (options.scriptFile) {
    ScriptParseResult loaded = loadScript(*options.scriptFile);
    if (!loaded.script) {
      std::cerr << "ragbox: " << loaded.error << '\n';
      return 2;
    }
    plan.script = std::move(loaded.script);
  }
  plan.assets = options.assetDir.empty() ? defaultAssetDir() : options.assetDir;
  const std::filesystem::path& assets = plan.assets;
  std::error_code ec;
  if (!plainSceneName(options.scene) ||
      !std::filesystem::is_regular_file(assets / "scenes" / (options.scene + ".json"), ec)) {
    std::cerr << "ragbox: unknown scene '" << options.scene << "' (no "
              << (assets / "scenes" / (options.scene + ".json")).string() << ")\n";
    return 2;
  }

  rb::AdNetworkConfig& adNetwork = plan.adNetwork;
  {
    std::string problem;
    if (!loadRunSettings(assets, options.adsFile, adNetwork, problem)) {
      std::cerr << "ragbox: " << problem << '\n';
      return 2;
    }
    rb::applyAdNetworkOverrides(adNetwork, options.adsOverrides);
    // The exhibition plays no adverts: none is ever filled.
    if (options.watch)
      for (rb::AdKind kind : {rb::AdKind::Banner, rb::AdKind::Interstitial, rb::AdKind::Rewarded})
        adNetwork.load(kind).fillRate = 0.0;
  }

  // Without a display a windowed run would show nothing; it is refused before anything is
  // built or written.
  if (!options.headless) {
    std::string why;
    if (!rb::Window::displayAvailable(why)) {
      std::cerr << "ragbox: " << why << '\n';
      return 2;
    }
  }
  // Last of the checks, because an absent data folder is made here.
  if (!options.dataDir.empty()) {
    if (std::string problem = checkDataDir(options.dataDir); !problem.empty()) {
      std::cerr << "ragbox: " << problem << '\n';
      return 2;
    }
  }

  return 0;
}

// What a run that has ended leaves behind: its replay, the reason a scene or a script step
// failed, the state dump; returns the run's exit code.
int finishRun(Game& game, const CommandLine& options, ScriptRunner* runner, int code) {
  // A match still running when the run ends is kept as far as it went.
  if (auto* recorder = game.subsystem<match::ReplayRecorder>())
    recorder->stop(game.engine(), "stopped");
  // A scene reached during the run whose layout was refused ended the run there.
  if (const std::string& failed = game.engine().failedScene(); !failed.empty()) {
    refuseData(fmt::format("the scene '{}' could not be loaded: {}", failed,
                           game.templates().lastRefusal()),
               options);
    code = 1;
  }
  if (runner && runner->failed()) {
    std::cerr << "ragbox: " << runner->failure() << '\n';
    code = 1;
  }
  if (options.dumpStateFile) {
    std::string error;
    if (!writeStateDump(game.engine(), *options.dumpStateFile, error)) {
      std::cerr << "ragbox: " << error << '\n';
      code = code ? code : 1;
    }
  }
  return code;
}

int runMain(int argc, char** argv) {
  registerUiScriptVerbs();
  std::vector<std::string> args(argv + 1, argv + argc);
  ParseResult parsed = parseCommandLine(args);
  if (!parsed.error.empty()) {
    std::cerr << "ragbox: " << parsed.error << "\n(see ragbox --help)\n";
    return 2;
  }
  CommandLine& options = parsed.options;
  if (std::optional<int> code = runOtherMode(options)) return *code;
  RunPlan plan;
  if (int refused = checkRun(options, plan)) return refused;

  installStopHandlers();
  GameOptions gameOptions;
  gameOptions.assetDir = plan.assets;
  gameOptions.dataDir = options.dataDir;
  gameOptions.seed = options.seed;
  gameOptions.headless = options.headless;
  gameOptions.logLevel = options.logLevel;
  gameOptions.adNetwork = plan.adNetwork;
  gameOptions.relayUrl = options.relayUrl;
  Game game(gameOptions);
  // Refused data stops the run: a match without its fighters or a scene without its objects
  // is nothing to play, and a run that went on would end as if all were well.
  if (!game.ok()) {
    refuseData(game.problemText(), options);
    return 1;
  }

  // The replay screen and the home screen's exhibition, in the player's own game only.
  ReplayScreen* screen = nullptr;
  if (!options.watch) {
    auto owned = std::make_unique<ReplayScreen>(game);
    screen = owned.get();
    game.addSubsystem(std::move(owned));
  }
  ScriptRunner* runner = nullptr;
  if (plan.script) {
    auto owned = std::make_unique<ScriptRunner>(std::move(*plan.script));
    runner = owned.get();
    game.addSubsystem(std::move(owned));
    // The script goes on in whichever game is on the screen.
    if (screen)
      screen->addTraveller([runner](rb::Engine& from, rb::Engine& to) {
        from.removeSubsystem(*runner);
        to.addSubsystem(*runner);
        runner->moveClock(from, to);
      });
  }
  if (options.watch) {
    game.addSubsystem(std::make_unique<WatchMode>(game.engine()));
    // Exhibition matches are not the player's: they would push the player's own replays out.
    if (auto* recorder = game.subsystem<match::ReplayRecorder>()) recorder->setSink(nullptr);
  }
  // The choices of the home screen, given on the command line, before the first scene reads them.
  if (options.player1Id) GlobalValues::player1Id = *options.player1Id;
  if (options.player2Id) GlobalValues::player2Id = *options.player2Id;
  if (options.arenaId) GlobalValues::arenaId = *options.arenaId;
  // Like a choice on the single-player screen, the level is kept for later runs.
  if (options.difficulty) GlobalValues::setDifficulty(*options.difficulty);
  if (!game.engine().loadSceneNow(options.scene)) {
    refuseData(fmt::format("the scene '{}' could not be loaded: {}", options.scene,
                           game.templates().lastRefusal()),
               options);
    return 1;
  }

  int code = 0;
  if (options.headless) {
    runHeadless(game, options);
  } else {
    code = runWindowed(game, options);
  }
  code = finishRun(game, options, runner, code);
  // A replay screen still open is closed while the player's game is whole.
  if (screen) screen->closeNow();
  // The process ends with this run: the sound device is silenced and left for the exit to
  // reap, because closing it waits for its thread to play out the last buffers.
  if (auto* audio = game.engine().subsystem<rb::AudioSystem>()) audio->leaveDeviceToProcessExit();
  return code;
}

}  // namespace ragbox::app
