/*
 * Plays one SingleMode match without a window, holding a single key for player 1, and prints the
 * outcome and timings as JSON. matchMain reads the flags into LabMatchSettings, stores the choices
 * in the game's static values, loads the scene and ticks until a result text appears or the game
 * time runs out. It then writes the replay if one was asked for and reports. The static values
 * have to be set before the scene is loaded.
 */
#include "app/lab_match.h"

#include <cmath>

#include <chrono>
#include <iostream>

#include "app/command_line.h"
#include "app/game.h"
#include "game_state/global_values.h"
#include "match/punch.h"
#include "match/replay_recorder.h"
#include "platform/core/files.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/physics/physics_world.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui.h"

namespace ragbox::app {
namespace {

constexpr const char* kMatchUsage =
    "match [--p1 I] [--p2 J] [--arena A] [--seed N] [--max-seconds S] [--replay FILE]  "
    "headless SingleMode, player 1 only crouching; prints the result, game seconds and speed "
    "against real time; --replay writes the match's replay";

// Looked up afresh at each use, because a scene reload during the match can replace the object.
// Null when there is no manager.
const Punch* currentPunch(rb::Engine& engine) {
  rb::SceneObject* manager = engine.find("ScriptManager");
  return manager ? manager->getComponent<Punch>() : nullptr;
}

}  // namespace

// What a lab match plays: the fighters, the arena, the seed, how long at most, and where its
// replay goes (lab runs keep one only when asked, so a sweep of many matches never pushes the
// player's own out of the replays folder).
struct LabMatchSettings {
  int p1 = 0;
  int p2 = 7;
  int arena = 0;
  std::uint64_t seed = 1;
  double maxSeconds = 600.0;
  // An empty path means no replay is written.
  std::filesystem::path replayFile;
};

// Reads the tool's flags; the reason when one is wrong, empty when all are sound.
std::string readMatchArgs(const std::vector<std::string>& args, LabMatchSettings& s) {
  // Arguments are read in pairs, so a lone last word is reported as needing a value before its
  // name is checked.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return args[i] + " needs a value";
    const std::string& flag = args[i];
    const std::string& value = args[i + 1];
    bool ok = true;
    if (flag == "--p1") {
      // The number is parsed straight into the settings, so after a refusal they may hold a value
      // out of range and must not be used.
      ok = parseInt(value, s.p1) && s.p1 >= 0 && s.p1 < GlobalValues::fighterCount;
    } else if (flag == "--p2") {
      ok = parseInt(value, s.p2) && s.p2 >= 0 && s.p2 < GlobalValues::fighterCount;
    } else if (flag == "--arena") {
      ok = parseInt(value, s.arena) && s.arena >= 0 && s.arena < GlobalValues::arenaCount;
    } else if (flag == "--seed") {
      ok = parseUnsigned(value, s.seed);
    } else if (flag == "--replay") {
      s.replayFile = value;
    } else if (flag == "--max-seconds") {
      // NaN is refused here as well, since it does not compare above 0.
      ok = parseDouble(value, s.maxSeconds) && s.maxSeconds > 0;
    } else {
      return "unknown argument '" + flag + "'";
    }
    if (!ok) return "bad value '" + value + "' for " + flag;
  }
  return {};
}

// Returns 0 just when a result was reached and no replay problem came up; a match that runs out of
// time returns 1.
int matchMain(const std::vector<std::string>& args) {
  LabMatchSettings settings;
  if (std::string problem = readMatchArgs(args, settings); !problem.empty())
    return refuseLabArgs("match", problem, kMatchUsage);
  const int p1 = settings.p1, p2 = settings.p2, arena = settings.arena;
  const std::uint64_t seed = settings.seed;
  const double maxSeconds = settings.maxSeconds;
  const std::filesystem::path& replayFile = settings.replayFile;

  GameOptions options = toolGameOptions(seed);
  Game game(options);
  if (!game.ok()) {
    std::cerr << "ragbox lab match: the game's data was refused:\n" << game.problemText() << '\n';
    return 1;
  }
  rb::Engine& engine = game.engine();
  GlobalValues::player1Id = p1;
  GlobalValues::player2Id = p2;
  GlobalValues::arenaId = arena;
  // The scores are static and would carry over from an earlier match in the same process.
  GlobalValues::blueScore = 0;
  GlobalValues::redScore = 0;
  Punch::maxLimit = 3;
  if (!engine.loadSceneNow("SingleMode")) {
    std::cerr << "ragbox lab match: the scene SingleMode does not build: "
              << game.templates().lastRefusal() << '\n';
    return 1;
  }
  // Pressed once and not released here, so the key stays down for the whole match.
  engine.input().pressKey(rb::Key::S);
  // The clock starts after the scene has loaded, so loading does not count against the speed.
  const auto start = std::chrono::steady_clock::now();
  std::string result;
  int rounds = 0;
  // Read after the first load, so that rounds counts just the reloads that follow.
  std::uint64_t loads = engine.sceneLoadCount();
  while (engine.time() < maxSeconds) {
    engine.tick(1.0 / 60.0);
    if (engine.sceneLoadCount() != loads) {
      loads = engine.sceneLoadCount();
      ++rounds;
    }
    const Punch* punch = currentPunch(engine);
    // The result is read in the same frame in which its text appears, and the loop stops there
    // with the scene still up.
    if (punch && punch->winStatus && !punch->winStatus->text().empty()) {
      result = punch->winStatus->text();
      break;
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string replayProblem;
  if (auto* recorder = game.subsystem<match::ReplayRecorder>(); recorder && !replayFile.empty()) {
    // The recording is stopped before last() is asked for it.
    recorder->stop(engine, "stopped");
    if (!recorder->last())
      replayProblem = "nothing was recorded";
    else if (rb::writeFileWhole(replayFile, match::encodeReplay(*recorder->last()), replayProblem))
      replayProblem.clear();
  }
  const Punch* punch = currentPunch(engine);
  rb::Json out = {{"p1", p1},
                  {"p2", p2},
                  {"arena", arena},
                  {"result", result},
                  {"score", punch && punch->blueScore1 && punch->redScore1
                                ? punch->blueScore1->text() + "-" + punch->redScore1->text()
                                : std::string()},
                  {"reloads", rounds},
                  {"game_seconds", engine.time()},
                  {"wall_seconds", wall},
                  {"speed", wall > 0 ? engine.time() / wall : 0.0}};
  // The physics figures: mean wall-clock microseconds of a step, and of Bullet's part of it.
  if (const rb::PhysicsWorld* world = engine.subsystem<rb::PhysicsWorld>()) {
    // Rounds to one decimal: 123.456 becomes 1234.56, then 1235, then 123.5.
    out["step_us"] = std::round(world->meanStepMicros() * 10.0) / 10.0;
    out["bullet_us"] = std::round(world->meanSolverMicros() * 10.0) / 10.0;
  }
  if (!replayFile.empty()) out["replay"] = replayFile.string();
  if (const auto* recorder = game.subsystem<match::ReplayRecorder>(); recorder && recorder->last())
    out["state_hash"] = fmt::format("{:016x}", recorder->last()->endHash);
  // Printed before the replay problem is reported, so a failed write does not lose the match's
  // figures.
  std::cout << out.dump(2, ' ', false, rb::Json::error_handler_t::replace) << '\n';
  if (!replayProblem.empty()) {
    std::cerr << "ragbox lab match: the replay is not written: " << replayProblem << '\n';
    return 1;
  }
  return result.empty() ? 1 : 0;
}

LabTool labMatchTool() {
  return {"match", kMatchUsage, matchMain};
}

}  // namespace ragbox::app
