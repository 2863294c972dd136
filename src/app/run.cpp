#include "app/run.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "app/lab.h"
#include "app/replay_command.h"
#include "app/script.h"
#include "app/state_dump.h"
#include "app/ui_verbs.h"
#include "app/watch_mode.h"
#include "game_state/global_values.h"
#include "match/replay_recorder.h"
#include "services/store_services.h"

namespace ragbox::app {
namespace {

std::atomic<bool> g_stop{false};

extern "C" void onStopSignal(int) { g_stop.store(true); }

bool limitReached(const rb::Engine& engine, const CommandLine& options) {
  if (options.maxSeconds && engine.time() + 1e-9 >= *options.maxSeconds) return true;
  if (options.maxFrames && engine.frameCount() >= *options.maxFrames) return true;
  return false;
}

}  // namespace

bool stopRequested() { return g_stop.load(); }

void installStopHandlers() {
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
}

void runHeadless(Game& game, const CommandLine& options) {
  rb::Engine& engine = game.engine();
  while (!engine.quitRequested() && !limitReached(engine, options) && !stopRequested())
    engine.tick(options.frameSeconds);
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
    case CommandLine::Mode::Play:
      break;
  }

  // Everything that can be refused is checked before anything runs or is written.
  std::optional<Script> script;
  if (options.scriptFile) {
    ScriptParseResult loaded = loadScript(*options.scriptFile);
    if (!loaded.script) {
      std::cerr << "ragbox: " << loaded.error << '\n';
      return 2;
    }
    script = std::move(loaded.script);
  }
  const std::filesystem::path assets =
      options.assetDir.empty() ? defaultAssetDir() : options.assetDir;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(assets / "scenes" / (options.scene + ".json"), ec)) {
    std::cerr << "ragbox: unknown scene '" << options.scene << "' (no "
              << (assets / "scenes" / (options.scene + ".json")).string() << ")\n";
    return 2;
  }

  rb::AdNetworkConfig adNetwork;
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

  installStopHandlers();
  GameOptions gameOptions;
  gameOptions.assetDir = assets;
  gameOptions.dataDir = options.dataDir;
  gameOptions.seed = options.seed;
  gameOptions.headless = options.headless;
  gameOptions.logLevel = options.logLevel;
  gameOptions.adNetwork = adNetwork;
  Game game(gameOptions);

  ScriptRunner* runner = nullptr;
  if (script) {
    auto owned = std::make_unique<ScriptRunner>(std::move(*script));
    runner = owned.get();
    game.addSubsystem(std::move(owned));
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
  if (!game.engine().loadSceneNow(options.scene)) {
    std::cerr << "ragbox: the scene '" << options.scene << "' could not be loaded\n";
    return 1;
  }

  int code = 0;
  if (options.headless) {
    runHeadless(game, options);
  } else {
    code = runWindowed(game, options);
  }
  // A match still running when the run ends is kept as far as it went.
  if (auto* recorder = game.subsystem<match::ReplayRecorder>())
    recorder->stop(game.engine(), "stopped");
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

}  // namespace ragbox::app
