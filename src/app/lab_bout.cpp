/*
 * Plays fights between two computer-driven fighters and prints the outcome as JSON, for one bout
 * or for a batch summed into balance figures. The Bout constructor sets a fight up, step() or
 * observe() follows it until over() is true, and result() gathers the tallies, the body checks and
 * a hash of the final state. A single bout runs in this process, with or without a window. The
 * balance run forks a child for each bout and reads its result back through a pipe, because the
 * match flags in GlobalValues are shared by the whole process.
 */
#include "app/lab_bout.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>

#include "platform/physics/physics_world.h"
#include "app/command_line.h"
#include "app/game.h"
#include "app/lab_workers.h"
#include "app/windowed.h"
#include "game_state/global_values.h"
#include "match/ai.h"
#include "match/balance.h"
#include "match/controls.h"
#include "match/fighter_setup.h"
#include "match/main_char_controller.h"
#include "platform/render/render_components.h"
#include "platform/physics/rigid_body.h"

namespace ragbox::app {
namespace {

// Valid indices are 0 to 8 and pick the templates Fighter0 to Fighter8. The refusal text for
// --fighters spells that range out, so it has to change along with this number.
constexpr int kFighterCount = 9;
// Indices 0 to 3 pick Arena0 to Arena3; `--arena all` lists them by hand and must be kept in step.
constexpr int kArenaCount = 4;

// The running hash is passed in and handed back, so several blocks can be chained as if they were
// one stretch of bytes. It works on raw bytes: 0.0f and -0.0f hash differently although they
// compare equal.
std::uint64_t fnv1a(std::uint64_t hash, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// Returns names rather than pointers, so the list stays usable after the fighter it was read from
// has been destroyed.
std::vector<std::string> vitalNames(rb::SceneObject& fighter) {
  std::vector<std::string> names;
  for (rb::SceneObject* part : fighterParts(fighter))
    if (part->tag() == "PlayerDead") names.push_back(part->name());
  return names;
}

// Throws are counted once, on the fighter's Controls, while landed and blocked hits are summed
// over the MainCharControllers below it. A missing component leaves its figures at 0.
FighterTally tally(rb::SceneObject& fighter) {
  FighterTally t;
  if (auto* c = fighter.getComponent<Controls>()) t.thrown = c->punchesThrown;
  for (auto* hit : fighter.getComponentsInChildren<MainCharController>(true)) {
    t.landed += hit->landedCount;
    t.blocked += hit->blockedCount;
  }
  if (auto* b = fighter.getComponent<Balance>()) t.health = b->playerHealth;
  return t;
}

// Target and level are set before the component is switched on, so it does not start without them.
// A fighter that has no AI component is passed over without an error.
void enableAi(rb::SceneObject& fighter, rb::SceneObject* opponentChest, Difficulty level) {
  if (auto* ai = fighter.getComponent<AI>()) {
    ai->OpponentChest = opponentChest;
    ai->setLevel(level);
    ai->setEnabled(true);
  }
}

}  // namespace

// Only the seed and the window flag shape the game. Arena and fighters come later, in the Bout
// constructor, which is why one game can be the starting point for bouts with different settings.
std::unique_ptr<Game> makeBoutGame(const BoutSettings& settings) {
  GameOptions options = toolGameOptions(settings.seed);
  options.headless = !settings.window;
  return std::make_unique<Game>(options);
}

Bout::Bout(const BoutSettings& settings) : Bout(settings, makeBoutGame(settings)) {}

// Each early return leaves built_ false and a reason in error_. Callers must test built() before
// stepping, since the fighter pointers may still be null.
Bout::Bout(const BoutSettings& settings, std::unique_ptr<Game> game)
    : settings_(settings), game_(std::move(game)) {
  rb::Engine& engine = game_->engine();
  // Seed and match flags are reset before anything is instantiated, so random numbers drawn during
  // set-up already come from this bout's own sequence.
  engine.random().reseed(settings.seed);
  GlobalValues::resetMatchFlags();
  // The log is off in a bout, so the refusal's own words are the tool's answer.
  if (!game_->ok()) {
    error_ = "the game's data was refused: " + game_->problemText();
    return;
  }

  rb::SceneObject* arena = engine.instantiate("Arena" + std::to_string(settings.arena));
  // A throwaway copy of player 2's fighter, built only to read the names of its vital parts, which
  // createFighters needs as an argument. It is destroyed before the real pair is made.
  rb::SceneObject* probe = engine.instantiate("Fighter" + std::to_string(settings.player2));
  if (!arena || !probe) {
    error_ = "the arena or a fighter template does not build: " + game_->templates().lastRefusal();
    return;
  }
  const std::vector<std::string> deadNames = vitalNames(*probe);
  engine.destroyImmediately(*probe);
  FighterPair pair = createFighters(engine, "Fighter" + std::to_string(settings.player1),
                                    "Fighter" + std::to_string(settings.player2), deadNames);
  if (!pair.ok()) {
    error_ = "the fighters do not build: " + game_->templates().lastRefusal();
    return;
  }
  player1_ = pair.player1;
  player2_ = pair.player2;
  auto* controls1 = player1_->getComponent<Controls>();
  auto* controls2 = player2_->getComponent<Controls>();
  if (!controls1 || !controls2) {
    error_ = "a fighter template has no Controls";
    return;
  }
  built_ = true;
  // Each fighter is given the other's chest as its target, so both have to exist before either AI
  // is enabled.
  enableAi(*player1_, fighterChest(*player2_), settings.level1);
  enableAi(*player2_, fighterChest(*player1_), settings.level2);
  controls1->ActivateSumo();
  controls2->ActivateSumo();
  if (settings.window) {
    // A watching camera at the ring side, looking across both fighters from the side that
    // puts player 1 on the left of the picture, as the keyboard halves are.
    rb::SceneObject& camera = engine.createObject("Main Camera");
    camera.setTag("MainCamera");
    camera.setPosition(rb::Vec3(0.0f, -156.0f, 8.96f));
    camera.setLocalEulerAngles(rb::Vec3(12.0f, 180.0f, 0.0f));
    camera.addComponent<rb::Camera>().setFieldOfView(45.0f);
  }
  // The pointers are kept for the whole bout and read again by observe() and result(), so the
  // bodies must live that long. Their order, player 1 first, is also the order of hashing:
  // changing it changes the state hash.
  for (rb::SceneObject* fighter : {player1_, player2_})
    for (auto* body : fighter->getComponentsInChildren<rb::RigidBody>(true))
      bodies_.push_back(body);
}

Bout::~Bout() = default;

// The engine is given the fixed step and not measured time, so a bout without a window does not
// wait for the clock on the wall.
void Bout::step() {
  rb::Engine& engine = game_->engine();
  engine.tick(engine.fixedDeltaTime());
  observe();
}

void Bout::observe() {
  for (rb::RigidBody* body : bodies_) {
    // A body that is not being simulated is left out of these checks, though result() still hashes
    // it.
    if (!body->simulated()) continue;
    const rb::Vec3 v = body->velocity();
    const rb::Vec3 p = body->position();
    // One sum tests all six components: a NaN or an infinity in one of them carries through, and
    // infinity minus infinity gives NaN. The flag therefore covers infinite values too.
    if (!std::isfinite(v.x + v.y + v.z + p.x + p.y + p.z)) nan_ = true;
    // The old maximum stands first on purpose: std::max returns its first argument when the
    // comparison is false, so a NaN speed leaves the maximum as it was.
    maxSpeed_ = std::max(maxSpeed_, glm::length(v));
  }
}

// The slack of 1e-9 s absorbs rounding in the clock: at 59.9999999999 with a limit of 60 the bout
// ends instead of taking one more step.
bool Bout::over() const {
  return GlobalValues::ISGameOver || game_->engine().time() + 1e-9 >= settings_.maxSeconds;
}

BoutResult Bout::result() const {
  BoutResult result;
  result.built = built_;
  result.error = error_;
  // A bout that failed to build has no fighters to tally, so only the flag and the reason are
  // filled in.
  if (!built_) return result;
  if (GlobalValues::ISGameOver) result.down = GlobalValues::PlayerDownName;
  result.seconds = game_->engine().time();
  result.p1 = tally(*player1_);
  result.p2 = tally(*player2_);
  result.maxSpeed = maxSpeed_;
  result.nan = nan_;
  // The standard FNV-1a starting value. Each body adds 13 floats as raw bytes, so a change of a
  // single bit in one float gives a different hash, and equal hashes are a check that two runs
  // ended alike.
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (rb::RigidBody* body : bodies_) {
    const rb::Vec3 p = body->position();
    const rb::Quat q = body->rotation();
    const rb::Vec3 v = body->velocity();
    const rb::Vec3 w = body->angularVelocity();
    const float values[] = {p.x, p.y, p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z, w.x, w.y, w.z};
    hash = fnv1a(hash, values, sizeof(values));
  }
  result.stateHash = hash;
  // Without a physics world both timings stay 0.
  if (const rb::PhysicsWorld* world = game_->engine().subsystem<rb::PhysicsWorld>()) {
    result.stepMicros = world->meanStepMicros();
    result.solverMicros = world->meanSolverMicros();
  }
  return result;
}

BoutResult runBout(const BoutSettings& settings) {
  Bout bout(settings);
  // over() and step() are skipped for a failed build; the result then carries the error.
  if (!bout.built()) return bout.result();
  while (!bout.over()) bout.step();
  return bout.result();
}

// Used for the tool's own output and for the workers' answers, so runJobs reads back several of
// the keys written here. Renaming one means changing both places.
rb::Json boutJson(const BoutResult& r) {
  auto fighter = [](const FighterTally& t) {
    return rb::Json{
        {"thrown", t.thrown}, {"landed", t.landed}, {"blocked", t.blocked}, {"health", t.health}};
  };
  rb::Json out;
  out["down"] = r.down ? rb::Json(*r.down) : rb::Json(nullptr);
  out["seconds"] = r.seconds;
  out["p1"] = fighter(r.p1);
  out["p2"] = fighter(r.p2);
  // JSON has no infinity, so a speed that is not finite is written as null. runJobs turns that
  // null back into INFINITY, which keeps the bout above the speed limit in tallyBouts.
  out["max_speed"] = std::isfinite(r.maxSpeed) ? rb::Json(r.maxSpeed) : rb::Json(nullptr);
  out["nan"] = r.nan;
  // Sixteen hex digits in a string survive readers that hold numbers as doubles, which are exact
  // only up to 2^53.
  out["state_hash"] = fmt::format("{:016x}", r.stateHash);
  // Timings differ from run to run and machine to machine; they are figures, not results.
  out["step_us"] = std::round(r.stepMicros * 10.0) / 10.0;
  // Timings keep one decimal: 12.36 becomes 123.6, rounds to 124 and is written as 12.4.
  out["bullet_us"] = std::round(r.solverMicros * 10.0) / 10.0;
  return out;
}

namespace {

// Reads "--name value" pairs; every name must be known and every value present.
bool readArgs(const std::vector<std::string>& args, const std::vector<std::string>& known,
              std::map<std::string, std::string>& out, std::string& error) {
  // Each pair takes two places, so the index moves on by two.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (std::find(known.begin(), known.end(), args[i]) == known.end()) {
      error = "unknown argument '" + args[i] + "'";
      return false;
    }
    if (i + 1 >= args.size()) {
      error = args[i] + " needs a value";
      return false;
    }
    // The value is taken as it stands, even when it looks like a flag: in `--p1 --p2 3` the value
    // of --p1 is "--p2", and "3" is then refused as unknown. A repeated name keeps its last value.
    out[args[i]] = args[i + 1];
  }
  return true;
}

// A name that was not given is no error and leaves out at the caller's default. With a count of 9,
// 8 passes and 9 is refused; the refused number may already be in out, so callers must stop on
// false.
bool readIndex(const std::map<std::string, std::string>& values, const std::string& name, int count,
               int& out, std::string& error) {
  auto it = values.find(name);
  if (it == values.end()) return true;
  if (!parseInt(it->second, out) || out < 0 || out >= count) {
    error = fmt::format("{} must be a whole number from 0 to {}, got '{}'", name, count - 1,
                        it->second);
    return false;
  }
  return true;
}

// The computer opponent's level of one fighter, as --ai1 or --ai2 give it.
bool readLevel(const std::map<std::string, std::string>& values, const std::string& name,
               Difficulty& out, std::string& error) {
  // The level is written only on success, so an absent or refused name leaves the default in
  // place.
  auto it = values.find(name);
  if (it == values.end()) return true;
  const auto level = difficultyFromName(it->second);
  if (!level) {
    error = fmt::format("{} must be easy, normal or hard, got '{}'", name, it->second);
    return false;
  }
  out = *level;
  return true;
}

const char* kBoutUsage =
    "bout --p1 I --p2 J [--arena A] [--seed N] [--max-seconds S] [--ai1 L] [--ai2 L] [--window "
    "[--quality Q] [--screenshot-at T FILE]]";
const char* kBalanceUsage =
    "balance [--bouts N] [--seed S] [--arena A|all] [--fighters LIST] [--ai1 L] [--ai2 L] "
    "[--jobs J]";

// The window flags are taken out first, because --window has no value and --screenshot-at has two,
// which the pair reader cannot handle. Bad arguments return 2, a bout that does not build returns
// 1, and a window's own nonzero code is passed on.
int boutMain(const std::vector<std::string>& allArgs) {
  std::map<std::string, std::string> values;
  std::string error;
  std::vector<std::string> args;
  bool window = false;
  std::optional<double> shotAt;
  std::string shotFile;
  std::optional<std::string> quality;
  for (std::size_t i = 0; i < allArgs.size(); ++i) {
    const std::string& a = allArgs[i];
    if (a == "--window") {
      window = true;
    } else if (a == "--quality") {
      if (i + 1 >= allArgs.size())
        return refuseLabArgs("bout", "--quality needs low, medium or high", kBoutUsage);
      quality = allArgs[++i];
      if (*quality != "low" && *quality != "medium" && *quality != "high")
        return refuseLabArgs("bout", "--quality needs low, medium or high, got '" + *quality + "'",
                             kBoutUsage);
    } else if (a == "--screenshot-at") {
      double t = 0;
      // The length test must come first, since it guards the reads of the next two places. With
      // `--screenshot-at 5` as the last two of four arguments, i is 2 and i + 2 reaches 4, so the
      // flag is refused.
      if (i + 2 >= allArgs.size() || !parseDouble(allArgs[i + 1], t) || t < 0)
        return refuseLabArgs("bout", "--screenshot-at needs a game time and a file", kBoutUsage);
      shotAt = t;
      shotFile = allArgs[i + 2];
      i += 2;
    } else {
      args.push_back(a);
    }
  }
  if ((shotAt || quality) && !window)
    return refuseLabArgs("bout", "--screenshot-at and --quality need --window", kBoutUsage);
  if (!readArgs(args, {"--p1", "--p2", "--arena", "--seed", "--max-seconds", "--ai1", "--ai2"},
                values, error))
    return refuseLabArgs("bout", error, kBoutUsage);
  // readIndex accepts a missing name, so without this check a forgotten fighter would silently
  // become fighter 0.
  if (!values.count("--p1") || !values.count("--p2"))
    return refuseLabArgs("bout", "--p1 and --p2 are required", kBoutUsage);
  BoutSettings s;
  if (!readIndex(values, "--p1", kFighterCount, s.player1, error) ||
      !readIndex(values, "--p2", kFighterCount, s.player2, error) ||
      !readIndex(values, "--arena", kArenaCount, s.arena, error) ||
      !readLevel(values, "--ai1", s.level1, error) || !readLevel(values, "--ai2", s.level2, error))
    return refuseLabArgs("bout", error, kBoutUsage);
  // count() is asked first because operator[] would insert an empty value for a flag that was not
  // given.
  if (values.count("--seed") && !parseUnsigned(values["--seed"], s.seed))
    return refuseLabArgs("bout", "--seed needs a whole number", kBoutUsage);
  if (values.count("--max-seconds") &&
      (!parseDouble(values["--max-seconds"], s.maxSeconds) || s.maxSeconds <= 0))
    return refuseLabArgs("bout", "--max-seconds needs a number above 0", kBoutUsage);
  // Has to be set before the bout is built: it decides whether the game is headless and whether a
  // camera is added.
  s.window = window;
  if (!window) {
    const BoutResult r = runBout(s);
    if (!r.built) {
      std::cerr << "ragbox lab bout: " << r.error << '\n';
      return 1;
    }
    // The replace handler swaps invalid UTF-8 for a replacement character, where the default
    // handler would throw.
    std::cout << boutJson(r).dump(2, ' ', false, rb::Json::error_handler_t::replace) << '\n';
    return 0;
  }
  Bout bout(s);
  if (!bout.built()) {
    std::cerr << "ragbox lab bout: " << bout.error() << '\n';
    return 1;
  }
  WindowedOptions windowed;
  windowed.title = "ragbox lab bout";
  windowed.maxSeconds = s.maxSeconds;
  windowed.quality = quality;
  windowed.vsync = false;
  if (shotAt) {
    windowed.screenshotAt = shotAt;
    windowed.screenshotFile = shotFile;
  }
  // The window runs the engine's frames itself, so the bout only looks on here; calling step()
  // would tick the engine a second time. The lambda borrows the bout, which outlives the call
  // below.
  windowed.afterFrame = [&bout](rb::Engine&) {
    bout.observe();
    return !bout.over();
  };
  const int code = runGameWindowed(bout.game(), windowed);
  if (code != 0) return code;
  rb::Json out = boutJson(bout.result());
  // The key is present only when there are frame figures to report.
  if (const FrameFigures* frames = lastFrameFigures(bout.game())) out["frames"] = frames->toJson();
  std::cout << out.dump(2, ' ', false, rb::Json::error_handler_t::replace) << '\n';
  return 0;
}

// The settings are fixed before the run and the parent fills in the result afterwards. Both are
// needed for the tally, as a result does not say which fighters met.
struct BoutJob {
  BoutSettings settings;
  BoutResult result;
};

// Bouts done, rate and time left on one line of the terminal, redrawn at most a few times a
// second and only once the run has taken a couple of seconds.
class Progress {
 public:
  // Drawn only when standard error is a terminal, so a redirected log is not filled with redrawn
  // lines.
  explicit Progress(std::size_t total)
      : total_(total), shown_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}
  ~Progress() {
    // Ends the redrawn line so that later output starts on a fresh one.
    if (drawn_) std::cerr << '\n';
  }
  void update(std::size_t done) {
    if (!shown_) return;
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // The final update is exempt from the 250 ms spacing, so a line that is shown ends on the full
    // count.
    if (elapsed < 2.0 || (drawn_ && now - last_ < std::chrono::milliseconds(250) && done < total_))
      return;
    last_ = now;
    drawn_ = true;
    // With 50 of 200 bouts done in 10 s the rate is 5 per second, and the 150 left take another 30
    // s.
    const double rate = static_cast<double>(done) / elapsed;
    const double left = rate > 0.0 ? static_cast<double>(total_ - done) / rate : 0.0;
    // The carriage return writes over the old line, and the trailing spaces cover what is left of
    // it when the new text is shorter.
    std::cerr << fmt::format("\rbalance: {}/{} bouts, {:.1f} bouts/s, {:.0f} s left   ", done,
                             total_, rate, left)
              << std::flush;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::size_t total_;
  bool shown_;
  bool drawn_ = false;
  Clock::time_point start_;
  // Holds a real time only once drawn_ is true, which is why update() tests drawn_ before using
  // it.
  Clock::time_point last_;
};

// Runs each bout in a worker process of its own, at most `cores` at a time, and
// collects the results in job order. The game is built once, here; each worker is forked from
// it with the game ready and only sets up and plays its bout, then leaves without tearing the
// game down (the parent still holds it).
void runJobs(std::vector<BoutJob>& jobs, unsigned cores) {
  if (jobs.empty()) return;
  // It does not matter which job's seed the game starts from, since each worker's Bout reseeds it
  // from its own settings.
  std::unique_ptr<Game> prototype = makeBoutGame(jobs.front().settings);
  // The pid finds the entry when a child ends, fd is the parent's read end of that child's pipe,
  // and job is the index its result belongs to.
  struct Worker {
    pid_t pid;
    int fd;
    std::size_t job;
  };
  std::vector<Worker> running;
  std::size_t next = 0, done = 0;
  Progress progress(jobs.size());
  // A worker's answer is a few hundred bytes, well within a pipe's buffer, so a worker can
  // finish before anyone reads it; whichever finishes first is collected first.
  auto collect = [&](Worker& w, int status) {
    // Reading runs to end of file. That arrives because the parent closes its copy of the write
    // end right after the fork, before a later child could inherit it, and the worker itself has
    // already ended.
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(w.fd, buffer, sizeof(buffer))) > 0) text.append(buffer, n);
    ::close(w.fd);
    BoutResult& r = jobs[w.job].result;
    // Parsing without exceptions gives a discarded value for empty or cut-off text, so a crashed
    // worker marks its own job as failed and the run goes on.
    rb::Json j = rb::Json::parse(text, nullptr, false);
    if (j.is_discarded() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      r.error = "worker failed";
      return;
    }
    // A bout that did not build still leaves its worker with code 0 and a full set of keys, so its
    // own reason arrives here instead of "worker failed".
    r.built = j["built"];
    r.error = j.value("error", std::string());
    r.down = j["down"].is_null() ? std::nullopt : std::optional<std::string>(j["down"]);
    r.seconds = j["seconds"];
    // The values are matched by position, so this order must stay that of the FighterTally fields.
    r.p1 = {j["p1"]["thrown"], j["p1"]["landed"], j["p1"]["blocked"], j["p1"]["health"]};
    r.p2 = {j["p2"]["thrown"], j["p2"]["landed"], j["p2"]["blocked"], j["p2"]["health"]};
    r.maxSpeed = j["max_speed"].is_null() ? INFINITY : j["max_speed"].get<float>();
    r.nan = j["nan"];
    // Taken from the plain integer, not from the hex text. The timings are not read back and stay
    // 0 in the parent.
    r.stateHash = j["hash"];
  };
  // Each round fills the free slots and then waits for one child to end, so a long bout holds up
  // only its own slot.
  while (next < jobs.size() || !running.empty()) {
    while (next < jobs.size() && running.size() < cores) {
      int fds[2];
      // A failed pipe or fork is not final while other workers run: next has not moved, so the
      // same job is tried again after one of them has ended.
      if (::pipe(fds) != 0) break;
      const pid_t pid = ::fork();
      if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        break;
      }
      if (pid == 0) {
        ::close(fds[0]);
        // The move empties only the child's copy of the pointer; the parent keeps its game for the
        // next fork.
        Bout bout(jobs[next].settings, std::move(prototype));
        BoutResult r = bout.result();
        if (bout.built()) {
          while (!bout.over()) bout.step();
          r = bout.result();
        }
        rb::Json j = boutJson(r);
        // Three keys beyond the printed report, which the parent needs to rebuild the BoutResult.
        j["built"] = r.built;
        j["hash"] = r.stateHash;
        j["error"] = r.error;
        const std::string text = j.dump(-1, ' ', false, rb::Json::error_handler_t::replace);
        // write may take fewer bytes than it was given, so the loop carries on from where it
        // stopped. After an error the text stays cut off and collect() fails to parse it.
        std::size_t written = 0;
        while (written < text.size()) {
          const ssize_t n = ::write(fds[1], text.data() + written, text.size() - written);
          if (n <= 0) break;
          written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
      }
      ::close(fds[1]);
      running.push_back({pid, fds[0], next++});
    }
    if (running.empty()) {
      // No worker could be started at all: the remaining bouts fail rather than hang.
      for (; next < jobs.size(); ++next) jobs[next].result.error = "no worker could be started";
      break;
    }
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0) {
      // A wait broken off by a signal has reaped nothing, so going round again is enough.
      if (errno == EINTR) continue;
      break;
    }
    auto it = std::find_if(running.begin(), running.end(),
                           [pid](const Worker& w) { return w.pid == pid; });
    // Waiting on -1 reports whichever child has ended, so a pid that is not in the list is passed
    // over.
    if (it == running.end()) continue;
    collect(*it, status);
    running.erase(it);
    progress.update(++done);
  }
}

// Takes a copy because it sorts. The rank p * (size - 1) may fall between two values: for 10, 20,
// 30, 40 and p = 0.5 it is 1.5, which gives 20 + 10 * 0.5 = 25. p must lie from 0 to 1, and an
// empty list gives 0.
double interpolatedPercentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const double index = p * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(index));
  const auto hi = static_cast<std::size_t>(std::ceil(index));
  return values[lo] + (values[hi] - values[lo]) * (index - static_cast<double>(lo));
}

// What a balance run plays: how many bouts from which seed, on which arenas, among which
// fighters, with the computer at which level on each side, in how many workers at a time.
struct BalanceOptions {
  std::uint64_t bouts = 200;
  std::uint64_t seed = 1;
  std::vector<int> arenas = {0};
  // Empty until readBalanceOptions fills it. balanceJobs divides by its size, so it must not stay
  // empty.
  std::vector<int> fighters;
  Difficulty level1 = Difficulty::Normal;
  Difficulty level2 = Difficulty::Normal;
  std::uint64_t workers = defaultWorkerCount();
};

// "--fighters 0,3,5": fighter indices separated by commas, each one known.
bool readFighterList(const std::string& list, std::vector<int>& fighters) {
  std::size_t start = 0;
  // The start may equal the length, for an empty list or after a trailing comma; `<=` lets that
  // last empty item reach the number check instead of being dropped unseen.
  while (start <= list.size()) {
    const auto comma = list.find(',', start);
    const std::string item =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int f = 0;
    if (!parseInt(item, f) || f < 0 || f >= kFighterCount) return false;
    // Duplicates are kept, so a fighter listed twice takes part in more of the pairs.
    fighters.push_back(f);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// Reads the balance tool's flags; false with the reason when one is wrong.
bool readBalanceOptions(const std::vector<std::string>& args, BalanceOptions& options,
                        std::string& error) {
  std::map<std::string, std::string> values;
  if (!readArgs(args, {"--bouts", "--seed", "--arena", "--fighters", "--ai1", "--ai2", "--jobs"},
                values, error))
    return false;
  if (!readLevel(values, "--ai1", options.level1, error) ||
      !readLevel(values, "--ai2", options.level2, error))
    return false;
  // The upper limit also keeps the count within range when balanceMain narrows it to unsigned.
  if (values.count("--jobs") && (!parseUnsigned(values["--jobs"], options.workers) ||
                                 options.workers == 0 || options.workers > 256)) {
    error = "--jobs needs a whole number from 1 to 256";
    return false;
  }
  if (values.count("--bouts") &&
      (!parseUnsigned(values["--bouts"], options.bouts) || options.bouts == 0)) {
    error = "--bouts needs a whole number above 0";
    return false;
  }
  if (values.count("--seed") && !parseUnsigned(values["--seed"], options.seed)) {
    error = "--seed needs a whole number";
    return false;
  }
  if (values.count("--arena")) {
    if (values["--arena"] == "all") {
      options.arenas = {0, 1, 2, 3};
    } else {
      int a = 0;
      if (!readIndex(values, "--arena", kArenaCount, a, error)) return false;
      options.arenas = {a};
    }
  }
  if (values.count("--fighters")) {
    if (!readFighterList(values["--fighters"], options.fighters)) {
      error = "--fighters needs indices from 0 to 8 separated by commas";
      return false;
    }
  } else {
    for (int f = 0; f < kFighterCount; ++f) options.fighters.push_back(f);
  }
  return true;
}

// Bouts go round the ordered pairs (mirror matches included), each with its own seed.
std::vector<BoutJob> balanceJobs(const BalanceOptions& options) {
  const std::vector<int>& fighters = options.fighters;
  std::vector<BoutJob> jobs;
  for (std::uint64_t i = 0; i < options.bouts; ++i) {
    // With fighters 0, 3, 5 there are 9 ordered pairs. Bout 5 gives 5 / 3 = 1 and 5 % 3 = 2, so
    // fighter 3 meets fighter 5; bout 9 starts again at 0 against 0.
    const std::size_t pairIndex = i % (fighters.size() * fighters.size());
    BoutJob job;
    job.settings.player1 = fighters[pairIndex / fighters.size()];
    job.settings.player2 = fighters[pairIndex % fighters.size()];
    // Arenas turn over with each bout, not with each round of pairs. For all 9 fighters on 4
    // arenas, 81 and 4 share no factor, so 324 bouts meet every pair on every arena once.
    job.settings.arena = options.arenas[i % options.arenas.size()];
    // The seed follows from the bout's index alone, so the number of workers does not change what
    // a bout is set up with.
    job.settings.seed = options.seed + i;
    job.settings.level1 = options.level1;
    job.settings.level2 = options.level2;
    jobs.push_back(job);
  }
  return jobs;
}

// What the bouts of a balance run add up to.
struct BalanceTally {
  // wins[a][b]: how often fighter a knocked fighter b down.
  std::vector<std::vector<int>> wins =
      std::vector<std::vector<int>>(kFighterCount, std::vector<int>(kFighterCount, 0));
  // Lengths of the bouts that ended in a knock-down; those that ran out of time are left out.
  std::vector<double> seconds;
  // landed and blocked cover every bout that was built, the other counts only knock-downs. mirror
  // counts those between two copies of one fighter, and mirrorP1 the ones player 1 won.
  int knockdowns = 0, landed = 0, blocked = 0, mirror = 0, mirrorP1 = 0, p1Wins = 0;
  // Bouts that did not build, went NaN or flung a body too fast, for a designer to replay.
  rb::Json bad = rb::Json::array();
};

BalanceTally tallyBouts(const std::vector<BoutJob>& jobs) {
  BalanceTally t;
  for (const BoutJob& job : jobs) {
    const BoutResult& r = job.result;
    const int a = job.settings.player1, b = job.settings.player2;
    // A bout noted here still goes into the sums below as long as it was built. A top speed of
    // exactly 30 passes.
    if (!r.built || r.nan || r.maxSpeed > 30.0f) {
      t.bad.push_back(
          {{"seed", job.settings.seed},
           {"p1", a},
           {"p2", b},
           {"arena", job.settings.arena},
           {"nan", r.nan},
           {"max_speed", std::isfinite(r.maxSpeed) ? rb::Json(r.maxSpeed) : rb::Json(nullptr)},
           {"error", r.error}});
    }
    if (!r.built) continue;
    t.landed += r.p1.landed + r.p2.landed;
    t.blocked += r.p1.blocked + r.p2.blocked;
    if (!r.down) continue;
    ++t.knockdowns;
    t.seconds.push_back(r.seconds);
    // down names the loser, so "p2" means that player 1 won. If fighter 3 as player 1 goes down
    // against fighter 5, the win is added to wins[5][3].
    const bool p1Won = *r.down == "p2";
    t.p1Wins += p1Won ? 1 : 0;
    ++t.wins[p1Won ? a : b][p1Won ? b : a];
    if (a == b) {
      ++t.mirror;
      t.mirrorP1 += p1Won ? 1 : 0;
    }
  }
  return t;
}

rb::Json balanceReport(const BalanceOptions& options, std::size_t bouts, const BalanceTally& t) {
  rb::Json matrix = rb::Json::array();
  // All nine rows are written even when --fighters picked fewer, so a position in the matrix is
  // the fighter's index.
  for (int a = 0; a < kFighterCount; ++a) matrix.push_back(t.wins[a]);
  // The shares and averages over n count every bout asked for, including those that did not build.
  // readBalanceOptions refuses 0 bouts, so n is above 0.
  const double n = static_cast<double>(bouts);
  rb::Json out;
  out["bouts"] = bouts;
  out["fighters"] = options.fighters;
  out["arenas"] = options.arenas;
  out["matrix"] = matrix;
  out["knockdown_share"] = t.knockdowns / n;
  // With no knock-down at all, both percentiles are 0.
  out["median_seconds"] = interpolatedPercentile(t.seconds, 0.5);
  out["p95_seconds"] = interpolatedPercentile(t.seconds, 0.95);
  out["landed_per_bout"] = t.landed / n;
  out["blocked_per_bout"] = t.blocked / n;
  out["ai1"] = std::string(difficultyName(options.level1));
  out["ai2"] = std::string(difficultyName(options.level2));
  // Of the bouts that ended in a knock-down, the share player 1 (--ai1) won.
  out["p1_share"] =
      t.knockdowns ? rb::Json(static_cast<double>(t.p1Wins) / t.knockdowns) : rb::Json(nullptr);
  // Both sides have the same fighter here, so what can tip this share from a half is the side, the
  // two levels and chance. It is null, not 0, when there was no such knock-down.
  out["mirror_p1_share"] =
      t.mirror ? rb::Json(static_cast<double>(t.mirrorP1) / t.mirror) : rb::Json(nullptr);
  out["bad_bouts"] = t.bad;
  return out;
}

int balanceMain(const std::vector<std::string>& args) {
  BalanceOptions options;
  std::string error;
  if (!readBalanceOptions(args, options, error))
    return refuseLabArgs("balance", error, kBalanceUsage);
  // runJobs writes each result in place by index, so the jobs keep their order and the report does
  // not depend on which worker finished first.
  std::vector<BoutJob> jobs = balanceJobs(options);
  runJobs(jobs, static_cast<unsigned>(options.workers));
  std::cout << balanceReport(options, jobs.size(), tallyBouts(jobs))
                   .dump(2, ' ', false, rb::Json::error_handler_t::replace)
            << '\n';
  // Bouts that failed do not change the exit code; they are listed under bad_bouts.
  return 0;
}

}  // namespace

LabTool labBoutTool() {
  return {"bout", kBoutUsage, boutMain};
}
LabTool labBalanceTool() {
  return {"balance", kBalanceUsage, balanceMain};
}

}  // namespace ragbox::app
