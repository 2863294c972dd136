#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/script.h"
#include "app/ui_verbs.h"
#include "app/windowed.h"
#include "game_state/global_values.h"
#include "platform/core/json.h"
#include "platform/core/json_text.h"

// The windowed start-up as a player meets it: a real window of the game on the display the
// benchmark runs under (the test command's virtual one, for instance). Without a display the
// cases skip with a message.

namespace {

namespace fs = std::filesystem;

bool haveDisplay(benchmark::State& state) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 && *x11) || (wayland && *wayland)) return true;
  state.SkipWithError("no display (set DISPLAY, e.g. under Xvfb): windowed start-up not measured");
  return false;
}

// One windowed run of the game with the given flags; its state dump, or a discarded value with
// the reason when the run failed.
rb::Json runWindowed(const fs::path& dir, const std::vector<std::string>& flags,
                     std::string& why) {
  const std::string binary = std::string(RAGBOX_BINARY_DIR) + "/ragbox";
  const fs::path dump = dir / "state.json";
  fs::remove(dump);
  std::vector<std::string> args = {binary,         "--vsync", "off", "--data-dir",
                                   (dir / "data").string(), "--dump-state", dump.string(),
                                   "--max-real-seconds",     "30"};
  args.insert(args.end(), flags.begin(), flags.end());
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = "ragbox did not exit cleanly (code " +
          std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    return rb::Json(rb::Json::value_t::discarded);
  }
  std::ifstream in(dump);
  std::stringstream text;
  text << in.rdbuf();
  rb::Json root;
  std::string detail;
  if (!rb::parseJsonText(text.str(), root, detail) || !root.contains("frames")) {
    why = "the run left no frame figures in " + dump.string();
    return rb::Json(rb::Json::value_t::discarded);
  }
  return root["frames"];
}

// Process start to the first frame of the home screen shown, as the game measures it, each
// time as a first launch (a fresh data folder).
void BM_FirstFrameWindowed(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  const fs::path dir = fs::temp_directory_path() / "ragbox_bench_first_frame";
  double processMs = 0.0;
  for (auto _ : state) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    const rb::Json frames = runWindowed(dir, {"--max-frames", "1"}, why);
    processMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
    if (frames.is_discarded()) {
      state.SkipWithError(why.c_str());
      break;
    }
    state.SetIterationTime(frames.value("first_frame_ms", 0.0) / 1000.0);
  }
  state.counters["process_ms"] =
      benchmark::Counter(processMs, benchmark::Counter::kAvgIterations);
  fs::remove_all(dir);
}
BENCHMARK(BM_FirstFrameWindowed)
    ->Name("app/first_frame_windowed")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A tap on Play, through the scripted pointer and the UI's own hit-testing, to the first frame
// of the match shown: the frame that handled the tap, the match's build at its end and the
// match's first frame. The game runs in this process, in a window, each time as a first launch.
void BM_PlayToMatch(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  using namespace ragbox::app;
  registerUiScriptVerbs();
  // A first launch shows the cross-promotion over the home screen; it is closed first.
  const ScriptParseResult parsed =
      parseScript("play.txt",
                  "wait 0.1\ntap CloseMoreGames\ntap SinglePlayer\ntap SingleSelect\n"
                  "tap Play\nwait 0.2\nquit\n");
  if (!parsed.script) {
    state.SkipWithError(parsed.error.c_str());
    return;
  }
  const fs::path dir = fs::temp_directory_path() / "ragbox_bench_play";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    GameOptions options;
    options.dataDir = dir;
    options.headless = false;
    options.logLevel = rb::log::Level::Off;
    options.logToFile = false;
    GlobalValues::resetMatchFlags();
    double ms = -1.0;
    std::string why;
    {
      Game game(options);
      auto runner = std::make_unique<ScriptRunner>(*parsed.script);
      ScriptRunner* script = runner.get();
      game.addSubsystem(std::move(runner));
      if (!game.ok() || !game.engine().loadSceneNow("HomeScene")) {
        why = "the game does not start: " + game.problemText();
      } else {
        WindowedOptions w;
        w.vsync = false;
        w.maxRealSeconds = 30.0;
        w.afterFrame = [script](rb::Engine&) { return !script->finished() && !script->failed(); };
        if (runGameWindowed(game, w) != 0) why = "the window did not open";
        if (script->failed()) why = script->failure();
        if (const FrameFigures* figures = lastFrameFigures(game))
          for (const FrameFigures::SceneChange& change : figures->sceneChanges)
            if (change.scene == "SingleMode") ms = change.ms;
      }
    }
    state.ResumeTiming();
    if (!why.empty() || ms < 0.0) {
      state.SkipWithError(why.empty() ? "the tap on Play did not reach the match" : why.c_str());
      break;
    }
    state.SetIterationTime(ms / 1000.0);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_PlayToMatch)
    ->Name("app/play_to_match")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
