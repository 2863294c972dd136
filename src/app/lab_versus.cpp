/*
 * Plays batches of single-player matches in which scripted key presses stand in for player 1, and
 * prints the human's share of wins as JSON. versusMain turns the flags into a plan of VersusMatch
 * entries, runInWorkers hands each entry to playMatch in a forked process, and the reports come
 * back in plan order to be tallied per arena and overall. playMatch sets up its match through
 * global values, so two matches cannot run side by side in one process; the fork gives each its
 * own copy. A bad argument ends the run before a match is played.
 */
#include "app/lab_versus.h"

#include <cmath>
#include <iostream>
#include <map>
#include <optional>

#include "app/command_line.h"
#include "app/game.h"
#include "app/lab_workers.h"
#include "game_state/difficulty.h"
#include "game_state/global_values.h"
#include "match/punch.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

namespace ragbox::app {
namespace {

constexpr const char* kVersusUsage =
    "versus --level easy|normal|hard [--matches N] [--arena A|all] [--seed S] [--max-seconds S] "
    "[--jobs J]  single-player matches of a scripted human (walk forward, punch every 0.3 s) "
    "against the computer";

// The scripted human's rhythm: a punch pressed every kPunchEvery game seconds and let go
// halfway, while the walk key stays down and the crouch key brings each round in.
constexpr double kPunchEvery = 0.3;

int refuseVersus(const std::string& why) {
  return refuseLabArgs("versus", why, kVersusUsage);
}

// One entry of the plan, complete before the workers fork, so a worker needs nothing but its
// index. maxSeconds is game time, not real time.
struct VersusMatch {
  Difficulty level = Difficulty::Normal;
  int arena = 0;
  int player1 = 0;
  int player2 = 0;
  std::uint64_t seed = 1;
  double maxSeconds = 900.0;
};

// Ticks one match until a result shows or maxSeconds of game time have passed. An "error" field
// means the match could not be built, an empty "result" that it ran out of time; versusMain sorts
// the reports by these two.
rb::Json playMatch(const VersusMatch& m) {
  GameOptions options = toolGameOptions(m.seed);
  Game game(options);
  rb::Engine& engine = game.engine();
  // Through the preference, as the home screen's choice reaches a match.
  GlobalValues::setDifficulty(m.level);
  // Set before SingleMode is loaded, so whatever reads them while the scene is built finds this
  // match's values.
  GlobalValues::player1Id = m.player1;
  GlobalValues::player2Id = m.player2;
  GlobalValues::arenaId = m.arena;
  GlobalValues::blueScore = 0;
  GlobalValues::redScore = 0;
  Punch::maxLimit = 3;
  rb::Json out = {{"arena", m.arena}, {"p1", m.player1}, {"p2", m.player2}, {"seed", m.seed}};
  if (!game.ok() || !engine.loadSceneNow("SingleMode")) {
    out["error"] = "the scene SingleMode does not build";
    return out;
  }
  rb::Input& input = engine.input();
  input.pressKey(rb::Key::S);
  input.pressKey(rb::Key::D);
  // Empty until the first punch, which therefore comes on the first frame of the fight.
  std::optional<double> pressedAt;
  std::string result, score;
  while (engine.time() < m.maxSeconds) {
    const double now = engine.time();
    if (GlobalValues::IsGameStart) {
      // A punch pressed at 10.0 s is let go on the first frame at or after 10.15 s and pressed
      // again on the first at or after 10.3 s.
      if (!pressedAt || now - *pressedAt >= kPunchEvery) {
        input.pressKey(rb::Key::F);
        pressedAt = now;
      } else if (input.key(rb::Key::F) && now - *pressedAt >= kPunchEvery / 2) {
        input.releaseKey(rb::Key::F);
      }
    } else if (input.key(rb::Key::F)) {
      // A round that ends with the key down gets it released and the rhythm cleared, so the next
      // round opens with a fresh press.
      input.releaseKey(rb::Key::F);
      pressedAt.reset();
    }
    engine.tick(1.0 / 60.0);
    // Looked up again after each tick, so no pointer into the scene is kept across one.
    const rb::SceneObject* manager = engine.find("ScriptManager");
    const Punch* punch = manager ? manager->getComponent<Punch>() : nullptr;
    if (punch && punch->winStatus && !punch->winStatus->text().empty()) {
      result = punch->winStatus->text();
      if (punch->blueScore1 && punch->redScore1)
        score = punch->blueScore1->text() + "-" + punch->redScore1->text();
      break;
    }
  }
  out["result"] = result;
  out["score"] = score;
  // The comparison is exact: the tally counts other non-empty texts as a win for the computer.
  out["human_won"] = result == "You Won!";
  out["game_seconds"] = std::round(engine.time() * 10.0) / 10.0;
  return out;
}

int versusMain(const std::vector<std::string>& args) {
  std::optional<Difficulty> level;
  std::uint64_t matches = 20, seed = 1, jobs = defaultWorkerCount();
  std::vector<int> arenas = {0, 1, 2, 3};
  double maxSeconds = 900.0;
  // Arguments are read as pairs of flag and value, so a last flag without a value is refused. A
  // flag given twice keeps its last value.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& flag = args[i];
    if (i + 1 >= args.size()) return refuseVersus(flag + " needs a value");
    const std::string& value = args[i + 1];
    if (flag == "--level") {
      level = difficultyFromName(value);
      if (!level) return refuseVersus("--level must be easy, normal or hard, got '" + value + "'");
    } else if (flag == "--matches") {
      if (!parseUnsigned(value, matches) || matches == 0 || matches > 100000)
        return refuseVersus("--matches needs a whole number from 1 to 100000, got '" + value + "'");
    } else if (flag == "--seed") {
      if (!parseUnsigned(value, seed))
        return refuseVersus("--seed needs a whole number, got '" + value + "'");
    } else if (flag == "--jobs") {
      if (!parseUnsigned(value, jobs) || jobs == 0 || jobs > 256)
        return refuseVersus("--jobs needs a whole number from 1 to 256, got '" + value + "'");
    } else if (flag == "--max-seconds") {
      if (!parseDouble(value, maxSeconds) || maxSeconds <= 0)
        return refuseVersus("--max-seconds needs a number above 0, got '" + value + "'");
    } else if (flag == "--arena") {
      int a = 0;
      if (value == "all") {
        arenas = {0, 1, 2, 3};
      } else if (parseInt(value, a) && a >= 0 && a < GlobalValues::arenaCount) {
        arenas = {a};
      } else {
        return refuseVersus("--arena must be all or a whole number from 0 to 3, got '" + value +
                            "'");
      }
    } else {
      return refuseVersus("unknown argument '" + flag + "'");
    }
  }
  if (!level) return refuseVersus("--level is required");
  // N matches on every arena asked for; the fighters go round the nine with the seed, so every
  // level meets the same line-up.
  std::vector<VersusMatch> plan;
  for (int arena : arenas) {
    for (std::uint64_t i = 0; i < matches; ++i) {
      VersusMatch m;
      m.level = *level;
      m.arena = arena;
      // Seeds run on across arenas: with 20 matches and seed 1, the first arena uses 1 to 20 and
      // the second starts at 21.
      m.seed = seed + plan.size();
      m.player1 = static_cast<int>(m.seed % GlobalValues::fighterCount);
      // Player 2 moves on by one against player 1 after each nine seeds: seed 1 gives fighters 1
      // and 1, seed 10 gives 1 and 2. So 81 seeds in a row meet every pairing once.
      m.player2 = static_cast<int>((m.seed / GlobalValues::fighterCount + m.seed) %
                                   GlobalValues::fighterCount);
      m.maxSeconds = maxSeconds;
      plan.push_back(m);
    }
  }
  // The 0.0 sets no real-time bound; maxSeconds inside playMatch is the limit. outcomes[i] belongs
  // to plan[i].
  const auto outcomes = runInWorkers(plan.size(), static_cast<unsigned>(jobs), 0.0,
                                     [&plan](std::size_t i) { return playMatch(plan[i]); });
  struct Tally {
    int played = 0, won = 0, lost = 0, unfinished = 0, failed = 0;
  };
  std::map<int, Tally> byArena;
  Tally all;
  rb::Json unfinished = rb::Json::array();
  for (std::size_t i = 0; i < plan.size(); ++i) {
    Tally& t = byArena[plan[i].arena];
    for (Tally* x : {&t, &all}) ++x->played;
    const WorkerOutcome& o = outcomes[i];
    // A worker that gave no report and a match that reported an error both count as failed.
    if (!o.ok || o.report.contains("error")) {
      for (Tally* x : {&t, &all}) ++x->failed;
      continue;
    }
    const std::string result = o.report.value("result", std::string());
    if (result.empty()) {
      for (Tally* x : {&t, &all}) ++x->unfinished;
      unfinished.push_back(plan[i].seed);
    } else if (o.report.value("human_won", false)) {
      for (Tally* x : {&t, &all}) ++x->won;
    } else {
      for (Tally* x : {&t, &all}) ++x->lost;
    }
  }
  auto json = [](const Tally& t) {
    // Unfinished and failed matches stay out of the share: 12 won, 6 lost and 2 unfinished give
    // 12/18. With none decided the share is null, which avoids dividing by zero.
    const int decided = t.won + t.lost;
    return rb::Json{{"matches", t.played},
                    {"human_won", t.won},
                    {"computer_won", t.lost},
                    {"unfinished", t.unfinished},
                    {"failed", t.failed},
                    {"human_share",
                     decided ? rb::Json(static_cast<double>(t.won) / decided) : rb::Json(nullptr)}};
  };
  rb::Json out;
  out["level"] = std::string(difficultyName(*level));
  out["all"] = json(all);
  rb::Json perArena = rb::Json::object();
  for (const auto& [arena, t] : byArena) perArena[std::to_string(arena)] = json(t);
  out["arenas"] = perArena;
  out["unfinished_seeds"] = unfinished;
  std::cout << out.dump(2) << '\n';
  return 0;
}

}  // namespace

LabTool labVersusTool() {
  return {"versus", kVersusUsage, versusMain};
}

}  // namespace ragbox::app
