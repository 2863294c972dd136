#include "app/lab_monkey.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "app/command_line.h"
#include "app/game.h"
#include "app/lab_workers.h"
#include "app/ui_verbs.h"
#include "game_state/global_values.h"
#include "match/balance.h"
#include "match/punch.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "match/pad_actions.h"
#include "platform/input/game_pads.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_system.h"

namespace ragbox::app {
namespace {

constexpr double kFrame = 1.0 / 60.0;
// How far a body may stray past the arena's volume before it counts: a fighter knocked out
// by leaving it is caught within a step, well inside this.
constexpr float kVolumeMargin = 0.5f;
// A round undecided this long after the clock ran out has not ended within it.
constexpr double kClockGrace = 3.0;
// Each bad match keeps this many of its first problems, with their times.
constexpr std::size_t kEventsKept = 8;

// The match a seed stands for: the scene alternates with the seed, the arena follows the next
// bits and the computer's level the ones after, so consecutive seeds go round both scenes on
// every arena and at every level.
struct MatchChoice {
  std::string scene;
  Difficulty level = Difficulty::Normal;
  int player1 = 0;
  int player2 = 0;
  int arena = 0;
};

MatchChoice chooseMatch(std::uint64_t seed, const std::string& scene, std::mt19937_64& rng) {
  MatchChoice c;
  c.scene = !scene.empty() ? scene : (seed % 2 == 0 ? "SingleMode" : "VSMode");
  c.arena = static_cast<int>((seed / 2) % GlobalValues::arenaCount);
  c.level = static_cast<Difficulty>((seed / 8) % kDifficultyCount);
  c.player1 = static_cast<int>(rng() % GlobalValues::fighterCount);
  c.player2 = static_cast<int>(rng() % GlobalValues::fighterCount);
  return c;
}

// A uniform draw from [0, 1) made the same way by every standard library, so a seed replays
// the same input on every build.
double uniform(std::mt19937_64& rng) {
  return static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0);
}

double exponential(std::mt19937_64& rng, double mean) {
  return -mean * std::log(1.0 - uniform(rng));
}

// One thing the monkey holds and lets go: a key, a pad button or an on-screen control held
// by a finger of its own. The means are real seconds held and left alone.
struct Holdable {
  enum class Kind { Key, Pad, Control };
  Kind kind = Kind::Key;
  rb::Key key = rb::Key::Unknown;
  int player = 0;
  match::PadAction pad = match::PadAction::Punch;
  std::string control;
  double meanDown = 0.5;
  double meanUp = 1.5;
  bool down = false;
  double nextAt = 0.0;
  std::int64_t pointer = 0;
  rb::Vec2 at{0.0f};
};

// A control tapped now and then, at a mean interval of real seconds; a tap that cannot reach
// its control (hidden, covered) does nothing.
struct Tappable {
  std::string control;
  double mean;
  double nextAt = 0.0;
};

std::vector<Holdable> holdables() {
  std::vector<Holdable> list;
  auto key = [&list](rb::Key k, double down, double up) {
    Holdable h;
    h.kind = Holdable::Kind::Key;
    h.key = k;
    h.meanDown = down;
    h.meanUp = up;
    list.push_back(h);
  };
  // Both halves of the keyboard; the crouch keys are held longer, as a round needs them.
  for (rb::Key k : {rb::Key::D, rb::Key::A, rb::Key::F, rb::Key::G, rb::Key::Left, rb::Key::Right,
                    rb::Key::K, rb::Key::L})
    key(k, 0.6, 1.5);
  key(rb::Key::S, 2.0, 2.0);
  key(rb::Key::Down, 2.0, 2.0);
  for (int player = 0; player < 2; ++player) {
    for (match::PadAction b : {match::PadAction::Punch, match::PadAction::DoublePunch,
                               match::PadAction::Forward, match::PadAction::Crouch}) {
      Holdable h;
      h.kind = Holdable::Kind::Pad;
      h.player = player;
      h.pad = b;
      h.meanDown = b == match::PadAction::Crouch ? 2.0 : 0.5;
      h.meanUp = 3.0;
      list.push_back(h);
    }
  }
  std::int64_t pointer = 7000;
  for (const char* name :
       {"Canvas/UI/Buttons/P1Punch", "Canvas/UI/Buttons/P1DoublePunch", "Canvas/UI/Buttons/P1Move",
        "Canvas/UI/Buttons/P1Crouch", "Canvas/UI/Buttons/P2Punch",
        "Canvas/UI/Buttons/P2DoublePunch", "Canvas/UI/Buttons/P2Move", "Canvas/UI/Buttons/P2Crouch",
        "Canvas/UI/ZoomIn", "Canvas/UI/ZoomOut"}) {
    Holdable h;
    h.kind = Holdable::Kind::Control;
    h.control = name;
    h.meanDown = std::string(name).find("Crouch") != std::string::npos ? 2.0 : 0.5;
    h.meanUp = 3.0;
    h.pointer = ++pointer;
    list.push_back(h);
  }
  return list;
}

std::vector<Tappable> tappables() {
  return {
      {"Canvas/UI/Pause", 25.0},
      {"Canvas/PausePanel/Panel/Resume", 1.5},
      {"Canvas/PausePanel/Panel/Restart", 60.0},
      {"Canvas/PausePanel/Panel/RestartMatch", 120.0},
      {"Canvas/PausePanel/Panel/Home", 240.0},
      {"Canvas/WatchVideoPanel/Panel/WatchVideo", 3.0},
      {"Canvas/WatchVideoPanel/Panel/CancelVideo", 3.0},
  };
}

class Monkey {
 public:
  Monkey(const MonkeySettings& settings) : settings_(settings), rng_(settings.seed) {}

  rb::Json run();

 private:
  void act(rb::Engine& engine);
  void setHeld(rb::Engine& engine, Holdable& h, bool down);
  void sceneLoaded(rb::Engine& engine);
  void observe(rb::Engine& engine);
  void note(rb::Engine& engine, const std::string& what);
  bool roundLive() const;

  MonkeySettings settings_;
  std::mt19937_64 rng_;
  MatchChoice choice_;
  std::vector<Holdable> holds_ = holdables();
  std::vector<Tappable> taps_ = tappables();
  double nextEscape_ = 0.0;

  std::vector<rb::RigidBody*> bodies_;
  std::optional<rb::Bounds> volume_;
  std::uint64_t loads_ = 0;
  bool live_ = false;
  double roundTime_ = 0.0;
  double lastTime_ = 0.0;
  bool roundFlagged_ = false;
  bool bodyOutside_ = false;

  int rounds_ = 0;
  int roundsEnded_ = 0;
  int roundsAbandoned_ = 0;
  int roundsUnended_ = 0;
  double longestRound_ = 0.0;
  int beyondArena_ = 0;
  bool nonFinite_ = false;
  int pauses_ = 0;
  rb::Json events_ = rb::Json::array();
};

void Monkey::note(rb::Engine& engine, const std::string& what) {
  if (events_.size() < kEventsKept)
    events_.push_back({{"real_seconds", std::round(engine.unscaledTime() * 100.0) / 100.0},
                       {"round", rounds_},
                       {"what", what}});
}

bool Monkey::roundLive() const {
  return GlobalValues::IsGameStart && GlobalValues::PlayerDownName.empty() && !Balance::isGameOver;
}

void Monkey::setHeld(rb::Engine& engine, Holdable& h, bool down) {
  switch (h.kind) {
    case Holdable::Kind::Key:
      if (down) {
        engine.input().pressKey(h.key);
      } else {
        engine.input().releaseKey(h.key);
      }
      h.down = down;
      return;
    case Holdable::Kind::Pad:
      engine.pads().setVirtualButton(h.player, match::scriptedPadButton(h.pad), down);
      h.down = down;
      return;
    case Holdable::Kind::Control: {
      auto* ui = engine.subsystem<rb::UiSystem>();
      if (!ui) return;
      if (down) {
        // A finger goes down only where the control can be reached now, as a player's would.
        std::string error;
        const auto at = controlTapPoint(engine, h.control, error);
        if (!at || ui->isPointerDown(h.pointer)) return;
        h.at = *at;
        ui->pointerDown(h.pointer, h.at);
        h.down = true;
      } else {
        if (ui->isPointerDown(h.pointer)) ui->pointerUp(h.pointer, h.at);
        h.down = false;
      }
      ui->processPointers(engine);
      return;
    }
  }
}

void Monkey::act(rb::Engine& engine) {
  const double now = engine.unscaledTime();
  for (Holdable& h : holds_) {
    if (now < h.nextAt) continue;
    setHeld(engine, h, !h.down);
    h.nextAt = now + exponential(rng_, h.down ? h.meanDown : h.meanUp);
  }
  for (Tappable& t : taps_) {
    if (now < t.nextAt) continue;
    t.nextAt = now + exponential(rng_, t.mean);
    auto* ui = engine.subsystem<rb::UiSystem>();
    std::string error;
    const auto at = ui ? controlTapPoint(engine, t.control, error) : std::nullopt;
    if (!at) continue;
    constexpr std::int64_t kTapPointer = 6999;
    ui->pointerDown(kTapPointer, *at);
    ui->pointerUp(kTapPointer, *at);
    ui->processPointers(engine);
    if (t.control == "Canvas/UI/Pause") ++pauses_;
    // A tap can load another scene at once; the rest waits for the next frame.
    if (engine.sceneLoadCount() != loads_) return;
  }
  // The back key, which pauses a match (and on the results, leaves it).
  if (now >= nextEscape_) {
    nextEscape_ = now + exponential(rng_, 25.0);
    engine.input().pressKey(rb::Key::Escape);
    ++pauses_;
  } else if (engine.input().key(rb::Key::Escape)) {
    engine.input().releaseKey(rb::Key::Escape);
  }
}

void Monkey::sceneLoaded(rb::Engine& engine) {
  loads_ = engine.sceneLoadCount();
  bodies_.clear();
  volume_.reset();
  for (const char* name : {"Player1", "Player2"}) {
    if (rb::SceneObject* fighter = engine.find(name)) {
      for (auto* body : fighter->getComponentsInChildren<rb::RigidBody>(true))
        bodies_.push_back(body);
    }
  }
  // The arena's volume: the box around its game-ending zones (the ring's sides, and the
  // one below), which every fair fight stays inside.
  for (rb::SceneObject* zone : engine.findAllWithTag("MustGameOver")) {
    for (auto* collider : zone->getComponents<rb::Collider>()) {
      const rb::Bounds b = collider->bounds();
      if (!volume_) {
        volume_ = b;
      } else {
        volume_->min = glm::min(volume_->min, b.min);
        volume_->max = glm::max(volume_->max, b.max);
      }
    }
  }
}

void Monkey::observe(rb::Engine& engine) {
  if (engine.sceneLoadCount() != loads_) {
    // A reload in the middle of a bout is a restart or a Home tap, not a round that failed to
    // end.
    if (live_) ++roundsAbandoned_;
    live_ = false;
    sceneLoaded(engine);
  }
  const bool live = roundLive() && engine.sceneName() == choice_.scene;
  if (live && !live_) {
    ++rounds_;
    roundTime_ = 0.0;
    roundFlagged_ = false;
    bodyOutside_ = false;
  } else if (!live && live_) {
    ++roundsEnded_;
  }
  live_ = live;
  const double now = engine.time();
  if (live_) {
    roundTime_ += std::max(0.0, now - lastTime_);
    longestRound_ = std::max(longestRound_, roundTime_);
    if (!roundFlagged_ && roundTime_ > settings_.clock + kClockGrace) {
      roundFlagged_ = true;
      ++roundsUnended_;
      note(engine, "the round did not end within the clock");
    }
  }
  lastTime_ = now;
  bool outside = false;
  for (rb::RigidBody* body : bodies_) {
    if (!body->simulated()) continue;
    const rb::Vec3 p = body->position();
    const rb::Vec3 v = body->velocity();
    if (!std::isfinite(p.x + p.y + p.z + v.x + v.y + v.z)) {
      if (!nonFinite_)
        note(engine, "a body's position or speed is not finite: " + body->object().path());
      nonFinite_ = true;
      continue;
    }
    if (live_ && volume_ &&
        (glm::any(glm::lessThan(p, volume_->min - kVolumeMargin)) ||
         glm::any(glm::greaterThan(p, volume_->max + kVolumeMargin)))) {
      outside = true;
      if (!bodyOutside_)
        note(engine, fmt::format("{} left the arena's volume at ({:.1f}, {:.1f}, {:.1f})",
                                 body->object().path(), p.x, p.y, p.z));
    }
  }
  // Counted once per round in which it happens, not once per frame.
  if (outside && !bodyOutside_) ++beyondArena_;
  bodyOutside_ = bodyOutside_ || outside;
}

rb::Json Monkey::run() {
  choice_ = chooseMatch(settings_.seed, settings_.scene, rng_);
  GameOptions options = toolGameOptions(settings_.seed);
  Game game(options);
  rb::Engine& engine = game.engine();
  GlobalValues::player1Id = choice_.player1;
  GlobalValues::player2Id = choice_.player2;
  GlobalValues::arenaId = choice_.arena;
  GlobalValues::setDifficulty(choice_.level);
  GlobalValues::blueScore = 0;
  GlobalValues::redScore = 0;
  Punch::maxLimit = 3;
  rb::Json out = {{"seed", settings_.seed}, {"scene", choice_.scene},
                  {"p1", choice_.player1},  {"p2", choice_.player2},
                  {"arena", choice_.arena}, {"level", std::string(difficultyName(choice_.level))}};
  if (!game.ok() || !engine.loadSceneNow(choice_.scene)) {
    out["error"] = "the match scene does not build";
    out["bad"] = true;
    return out;
  }
  for (Holdable& h : holds_) h.nextAt = exponential(rng_, h.meanUp);
  for (Tappable& t : taps_) t.nextAt = exponential(rng_, t.mean);
  nextEscape_ = exponential(rng_, 25.0);
  sceneLoaded(engine);
  std::string endedBy = "budget";
  std::string result;
  std::string score;
  while (engine.unscaledTime() < settings_.budget) {
    act(engine);
    engine.tick(kFrame);
    observe(engine);
    if (engine.sceneName() == "HomeScene") {
      endedBy = "home";
      break;
    }
    const rb::SceneObject* manager = engine.find("ScriptManager");
    const Punch* punch = manager ? manager->getComponent<Punch>() : nullptr;
    if (punch && punch->winStatus && !punch->winStatus->text().empty()) {
      endedBy = "result";
      result = punch->winStatus->text();
      // The match's counters are cleared once the results are up; the panel keeps the score.
      if (punch->blueScore1 && punch->redScore1)
        score = punch->blueScore1->text() + "-" + punch->redScore1->text();
      break;
    }
    // A round that has overrun its clock will not mend itself; the match is over as a bad one.
    if (roundsUnended_ > 0) {
      endedBy = "round not ended";
      break;
    }
  }
  out["ended_by"] = endedBy;
  out["result"] = result;
  out["score"] = !score.empty() ? score
                                : std::to_string(GlobalValues::blueScore) + "-" +
                                      std::to_string(GlobalValues::redScore);
  out["rounds"] = rounds_;
  out["rounds_ended"] = roundsEnded_;
  out["rounds_abandoned"] = roundsAbandoned_;
  out["rounds_unended"] = roundsUnended_;
  out["longest_round"] = std::round(longestRound_ * 100.0) / 100.0;
  out["beyond_arena"] = beyondArena_;
  out["non_finite"] = nonFinite_;
  out["pauses"] = pauses_;
  out["game_seconds"] = std::round(engine.time() * 100.0) / 100.0;
  out["real_seconds"] = std::round(engine.unscaledTime() * 100.0) / 100.0;
  out["events"] = events_;
  out["bad"] = roundsUnended_ > 0 || beyondArena_ > 0 || nonFinite_;
  return out;
}

constexpr const char* kMonkeyUsage =
    "monkey --matches N [--seed S] [--scene SingleMode|VSMode] [--clock S] [--jobs J] | "
    "monkey --replay SEED [--scene SingleMode|VSMode] [--clock S]";

// What a monkey run was asked for: N matches from a seed, or one match replayed by its seed.
struct MonkeyRun {
  std::optional<std::uint64_t> matches;
  std::optional<std::uint64_t> replay;
  std::uint64_t seed = 1;
  std::uint64_t jobs = defaultWorkerCount();
  MonkeySettings settings;
};

// Reads the tool's flags; the reason when one is wrong, empty when all are sound.
std::string readMonkeyArgs(const std::vector<std::string>& args, MonkeyRun& run) {
  MonkeySettings& settings = run.settings;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& flag = args[i];
    if (flag != "--matches" && flag != "--seed" && flag != "--scene" && flag != "--clock" &&
        flag != "--jobs" && flag != "--replay")
      return "unknown argument '" + flag + "'";
    if (i + 1 >= args.size()) return flag + " needs a value";
    const std::string& value = args[i + 1];
    std::uint64_t n = 0;
    if (flag == "--matches") {
      if (!parseUnsigned(value, n) || n == 0 || n > 1000000)
        return "--matches needs a whole number from 1 to 1000000, got '" + value + "'";
      run.matches = n;
    } else if (flag == "--replay") {
      if (!parseUnsigned(value, n)) return "--replay needs a match's seed, got '" + value + "'";
      run.replay = n;
    } else if (flag == "--seed") {
      if (!parseUnsigned(value, run.seed)) return "--seed needs a whole number, got '" + value + "'";
    } else if (flag == "--jobs") {
      if (!parseUnsigned(value, run.jobs) || run.jobs == 0 || run.jobs > 256)
        return "--jobs needs a whole number from 1 to 256, got '" + value + "'";
    } else if (flag == "--scene") {
      if (value != "SingleMode" && value != "VSMode")
        return "--scene must be SingleMode or VSMode, got '" + value + "'";
      settings.scene = value;
    } else {
      if (!parseDouble(value, settings.clock) || settings.clock <= 0 || settings.clock > 3600)
        return "--clock needs a number of seconds above 0, got '" + value + "'";
    }
  }
  if (run.matches.has_value() == run.replay.has_value())
    return "give either --matches N or --replay SEED";
  return {};
}

// Adds the matches' reports up, keeping the seed and first problems of every bad one.
rb::Json monkeyReport(const std::vector<WorkerOutcome>& outcomes, const MonkeyRun& run) {
  int rounds = 0, ended = 0, abandoned = 0, unended = 0, beyond = 0, nonFinite = 0, crashes = 0;
  std::map<std::string, int> endedBy, scenes;
  rb::Json badSeeds = rb::Json::array();
  rb::Json bad = rb::Json::array();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const WorkerOutcome& o = outcomes[i];
    const std::uint64_t matchSeed = run.seed + i;
    if (!o.ok) {
      ++crashes;
      badSeeds.push_back(matchSeed);
      bad.push_back({{"seed", matchSeed}, {"crash", o.failure}});
      continue;
    }
    const rb::Json& r = o.report;
    rounds += r.value("rounds", 0);
    ended += r.value("rounds_ended", 0);
    abandoned += r.value("rounds_abandoned", 0);
    unended += r.value("rounds_unended", 0);
    beyond += r.value("beyond_arena", 0);
    nonFinite += r.value("non_finite", false) ? 1 : 0;
    ++endedBy[r.value("ended_by", std::string("error"))];
    ++scenes[r.value("scene", std::string())];
    if (r.value("bad", false)) {
      badSeeds.push_back(matchSeed);
      rb::Json entry = {{"seed", matchSeed}};
      for (const char* key : {"scene", "level", "p1", "p2", "arena", "score", "rounds_unended",
                              "beyond_arena", "non_finite", "error", "events"})
        if (r.contains(key)) entry[key] = r[key];
      bad.push_back(entry);
    }
  }
  rb::Json out;
  out["matches"] = outcomes.size();
  out["scenes"] = scenes;
  out["rounds"] = rounds;
  out["rounds_ended"] = ended;
  out["rounds_abandoned"] = abandoned;
  out["rounds_not_ended_within_clock"] = unended;
  out["bodies_beyond_arena"] = beyond;
  out["non_finite_states"] = nonFinite;
  out["crashes"] = crashes;
  out["ended_by"] = endedBy;
  out["bad_matches"] = badSeeds.size();
  out["bad_seeds"] = badSeeds;
  out["bad"] = bad;
  out["replay"] = "ragbox lab monkey --replay SEED" +
                  (run.settings.scene.empty() ? std::string() : " --scene " + run.settings.scene);
  return out;
}

int monkeyMain(const std::vector<std::string>& args) {
  MonkeyRun run;
  if (std::string problem = readMonkeyArgs(args, run); !problem.empty())
    return refuseLabArgs("monkey", problem, kMonkeyUsage);
  if (run.replay) {
    MonkeySettings settings = run.settings;
    settings.seed = *run.replay;
    std::cout << runMonkeyMatch(settings).dump(2) << '\n';
    return 0;
  }
  // Match i plays seed S + i. Each runs in a worker of its own, so a crash or a hang costs
  // that match only and is reported with its seed; a worker gets the budget's worth of real
  // time at a hundredth of real speed before it counts as hung.
  const MonkeySettings base = run.settings;
  const std::uint64_t seed = run.seed;
  const std::vector<WorkerOutcome> outcomes =
      runInWorkers(*run.matches, static_cast<unsigned>(run.jobs), std::max(600.0, base.budget),
                   [&base, seed](std::size_t i) {
                     MonkeySettings s = base;
                     s.seed = seed + i;
                     return runMonkeyMatch(s);
                   });
  std::cout << monkeyReport(outcomes, run).dump(2) << '\n';
  return 0;
}

}  // namespace

rb::Json runMonkeyMatch(const MonkeySettings& settings) {
  Monkey monkey(settings);
  return monkey.run();
}

LabTool labMonkeyTool() {
  return {"monkey", kMonkeyUsage, monkeyMain};
}

}  // namespace ragbox::app
