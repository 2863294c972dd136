/*
 * Drives one fighter through a stand, walk or punch run in a headless engine and prints the
 * measurements as a line of JSON. A tool's lambda calls runTool, which parses the arguments,
 * starts the game, makes sure there is a physics world and calls the run. The run builds a Rig,
 * hooks a sampling callback onto the physics step, then advances time with runUntil and presses
 * buttons through LabPilot. The callbacks capture the run's locals by reference and read the rig's
 * parts, so they are hooked up after build succeeds. Rig's destructor clears the scene when the
 * run returns, on failure too.
 */
#include "app/lab_fighter.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>

#include "app/command_line.h"
#include "app/game.h"
#include "match/arm_drive.h"
#include "match/balance.h"
#include "match/controls.h"
#include "match/ground_check.h"
#include "match/lookat.h"
#include "match/move_towards.h"
#include "match/template_rules.h"
#include "platform/core/engine.h"
#include "platform/physics/joints.h"
#include "platform/core/log.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/scene_object.h"

namespace ragbox::app {
namespace {

using ragbox::match::kFighterX;
using ragbox::match::kFighterZ;
using ragbox::match::kFloorY;

// The game's headless frame time: the lab feeds input once per frame, as a held button would.
constexpr double kFrameSeconds = 1.0 / 60.0;

// Presses the fighter's buttons. With the fighter's own input behaviour it calls that, as the
// on-screen buttons do; for a template without one it stands in for it, keeping the balance's
// in-the-air flag from the two foot sensors and doing what a held move button and a single
// punch do.
class LabPilot : public rb::Behaviour {
 public:
  // When this is set, the pilot passes presses on to it and leaves the balance, arms and mover
  // alone; when null, the pilot works them itself.
  Controls* controls = nullptr;
  Balance* balance = nullptr;
  moveTowards* move = nullptr;
  LeftPlayer* left = nullptr;
  RightPlayer* right = nullptr;
  GroundCheck* legs[2] = {nullptr, nullptr};
  rb::RigidBody* chest = nullptr;
  rb::RigidBody* primary = nullptr;
  rb::Vec3 opponentChest{0.0f};
  bool walking = false;

  // The pilot listens to the feet just when it has to keep IsFlying itself. Passing this as the
  // key lets onDestroy drop the same handlers, which capture the pilot and must not outlive it.
  void onStart() override {
    if (controls) return;
    for (GroundCheck* leg : legs)
      if (leg) leg->groundEvent.add(this, [this] { groundChanged(); });
  }
  void onDestroy() override {
    if (controls) return;
    for (GroundCheck* leg : legs)
      if (leg) leg->groundEvent.remove(this);
  }
  void walk() {
    walking = true;
    if (controls) controls->OnPointerEnterForward();
  }
  // Repeats the push on each frame while walking is set, but a fighter that is dead, off its feet
  // or in the air gets none.
  void onFrame() override {
    if (!controls && walking && balance && move && balance->IsStanding && !balance->isDead &&
        !balance->IsFlying)
      move->PunchedForward();
  }
  // One foot on the ground is enough to count as grounded. If either foot sensor is missing, the
  // flag keeps its value.
  void groundChanged() {
    if (balance && legs[0] && legs[1]) balance->IsFlying = legs[0]->isFlying && legs[1]->isFlying;
  }
  void punch() {
    if (controls) {
      controls->PrimaryAction();
      return;
    }
    if (!balance || balance->isDead) return;
    if (chest && primary) {
      // The direction runs from the right forearm to the marker, but the force goes on the chest.
      // Its size does not depend on distance: an offset of (2, 0, 0) gives (1000, 0, 0). The
      // length test keeps a near-zero vector from being normalised into NaN.
      const rb::Vec3 towards = opponentChest - primary->position();
      if (glm::length(towards) > 1e-6f) chest->addForce(glm::normalize(towards) * 1000.0f);
    }
    if (right) right->punch = true;
    balance->IsHitting = true;
    if (move) move->PunchedForward();
  }
  void release() {
    if (controls) {
      controls->PrimaryActionUp();
      return;
    }
    if (left) left->leave = true;
    if (right) right->leave = true;
    if (balance) balance->IsHitting = false;
  }
};

// Runs a callback after every physics step, once the world has stepped.
class StepProbe : public rb::Subsystem {
 public:
  explicit StepProbe(std::function<void()> onStep) : onStep_(std::move(onStep)) {}
  void onPhysicsStep(rb::Engine&, double) override { onStep_(); }

 private:
  std::function<void()> onStep_;
};

bool finiteVec(const rb::Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The fighter, its arena and the marker, built as the match builds player 1 and removed again
// when the run is over.
struct Rig {
  explicit Rig(rb::Engine& e) : engine(e) {}
  // The probe comes out first so that no later step calls a callback whose captured locals are
  // gone. The fighter goes before the markers that its Lookat and Controls point to. Pointers left
  // null by a build that stopped early are skipped.
  ~Rig() {
    if (probe) engine.removeSubsystem(*probe);
    for (rb::SceneObject* o : {fighter, arena, marker, chestMarker})
      if (o) engine.destroyImmediately(*o);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  rb::Engine& engine;
  rb::PhysicsWorld* world = nullptr;
  rb::SceneObject* fighter = nullptr;
  rb::SceneObject* arena = nullptr;
  rb::SceneObject* marker = nullptr;
  rb::SceneObject* chestMarker = nullptr;
  // These parts, like the balance, pilot and bodies below, belong to the fighter and must not be
  // used once it is destroyed.
  rb::SceneObject* head = nullptr;
  rb::SceneObject* pelvis = nullptr;
  Balance* balance = nullptr;
  LabPilot* pilot = nullptr;
  std::vector<rb::RigidBody*> bodies;
  std::unique_ptr<StepProbe> probe;
  std::uint64_t firstStep = 0;
  std::string error;

  // Time is counted in physics steps since the body was switched on, not in frames: with a fixed
  // step of 0.02 s, 50 steps read as 1.0.
  double seconds() const {
    return static_cast<double>(engine.physicsStepCount() - firstStep) * engine.fixedDeltaTime();
  }
  float headHeight() const { return head ? head->position().y - kFloorY : 0.0f; }

  // What went wrong, with the library's reason for the latest refusal when it has one.
  std::string refusal(const std::string& what) const {
    const std::string why = engine.templates() ? engine.templates()->lastRefusal() : std::string();
    return why.empty() ? what : what + ": " + why;
  }

  // Stops at the first failure, returning false with error set, and leaves what was already made
  // in the fields for the destructor to remove.
  bool build(const FighterLabSettings& s) {
    world = engine.subsystem<rb::PhysicsWorld>();
    if (!world) return fail("the engine has no physics world");
    const std::string arenaName = "Arena" + std::to_string(s.arena);
    const std::string fighterName = "Fighter" + std::to_string(s.fighter);
    arena = engine.instantiate(arenaName);
    if (!arena) return fail(refusal("arena template '" + arenaName + "' does not build"));
    fighter = engine.instantiate(fighterName);
    if (!fighter) return fail(refusal("fighter template '" + fighterName + "' does not build"));
    // Named, turned, placed and layered as the match does with player 1.
    fighter->setName("Player1");
    const rb::Quat q = fighter->localRotation();
    fighter->setLocalEulerAngles(rb::Vec3(q.x, 90.0f, q.z));
    fighter->setPosition(rb::Vec3(-kFighterX, kFloorY, kFighterZ));
    // The visitor receives each object as const, so the cast is needed to set its layer.
    fighter->visit(true, [](const rb::SceneObject& o) {
      const_cast<rb::SceneObject&>(o).setLayer(8);
      return true;
    });
    // Body, pelvis and chest are found by their place among the children, the head by name, so
    // changing the template's child order could pick other parts.
    rb::SceneObject* body = fighter->child(0);
    pelvis = body ? body->child(7) : nullptr;
    rb::SceneObject* chestPart = body ? body->child(10) : nullptr;
    head = body ? body->findChild("Head") : nullptr;
    balance = fighter->getComponent<Balance>();
    // This test is what lets the rest of build and the runs use these pointers unchecked.
    if (!body || !pelvis || !chestPart || !head || !balance)
      return fail("fighter template '" + fighterName + "' lacks its body, head or balance");
    if (s.health) balance->playerHealth = *s.health;

    // The opponent would stand mirrored across the ring's centre; its looking part is where
    // ours is.
    const rb::Vec3 p = pelvis->position();
    marker = &engine.createObject("OpponentMarker");
    // Mirroring flips x about 0 and keeps the rest: a pelvis at (-2, 1, 0.5) puts the marker at
    // (2, 1, 0.5).
    marker->setPosition(rb::Vec3(-p.x, p.y, p.z));
    if (auto* look = pelvis->getComponent<Lookat>()) look->sphere = marker;

    // Where the opponent's chest would be, with a body that cannot be pushed, for the lunge
    // of a punch to aim at.
    const rb::Vec3 c = chestPart->position();
    chestMarker = &engine.createObject("OpponentChestMarker");
    chestMarker->setPosition(rb::Vec3(-c.x, c.y, c.z));
    auto& chestBody = chestMarker->addComponent<rb::RigidBody>();
    chestBody.setKinematic(true);

    // The pilot's fields are filled whether or not the template has Controls; the swing run relies
    // on that to find the right arm.
    pilot = &fighter->addComponent<LabPilot>();
    pilot->controls = fighter->getComponent<Controls>();
    if (pilot->controls) pilot->controls->OpponentChest = &chestBody;
    pilot->balance = balance;
    pilot->move = fighter->getComponent<moveTowards>();
    pilot->left = fighter->getComponentInChildren<LeftPlayer>(true);
    pilot->right = fighter->getComponentInChildren<RightPlayer>(true);
    const auto legs = fighter->getComponentsInChildren<GroundCheck>(true);
    // With fewer than two ground checks a slot stays null, and groundChanged() then does nothing.
    for (std::size_t i = 0; i < 2 && i < legs.size(); ++i) pilot->legs[i] = legs[i];
    pilot->chest = chestPart->getComponent<rb::RigidBody>();
    if (rb::SceneObject* fore = body->findChild("RightForeArm"))
      pilot->primary = fore->getComponent<rb::RigidBody>();
    pilot->opponentChest = chestMarker->position();
    bodies = fighter->getComponentsInChildren<rb::RigidBody>(true);

    // The bout begins: the body comes into the simulation.
    body->setActive(true);
    firstStep = engine.physicsStepCount();
    return true;
  }

  // Call this once per rig: a second call would free the first probe without removing it from the
  // engine.
  void watch(std::function<void()> onStep) {
    probe = std::make_unique<StepProbe>(std::move(onStep));
    engine.addSubsystem(*probe);
  }

  // The argument is a point on the seconds() clock, not a duration: runUntil(1.0) followed by
  // runUntil(1.5) adds half a second. The small tolerance keeps rounding in the step product from
  // costing an extra tick.
  void runUntil(double gameSeconds) {
    while (seconds() + 1e-9 < gameSeconds) engine.tick(kFrameSeconds);
  }

  bool fail(std::string why) {
    error = std::move(why);
    return false;
  }
};

// What every run watches: the head, the fastest body and whether anything went non-finite.
struct Watch {
  // Must be set before the first sample, because the fall limit is half of it.
  float headStart = 0.0f;
  float headMin = std::numeric_limits<float>::max();
  // Holds the first fall; a fighter that gets up again still counts as fallen.
  std::optional<double> fellAt;
  float maxSpeed = 0.0f;
  bool nan = false;

  void sample(const Rig& rig) {
    const float h = rig.headHeight();
    if (!std::isfinite(h)) nan = true;
    // A NaN height compares false, so it leaves both the minimum and the fall test alone and shows
    // up in the nan flag instead.
    headMin = std::min(headMin, h);
    // From a starting height of 1.6, the fall is recorded once the head is below 0.8.
    if (!fellAt && h < 0.5f * headStart) fellAt = rig.seconds();
    for (const rb::RigidBody* b : rig.bodies) {
      const rb::Vec3 v = b->velocity();
      // A body with a bad value is left out of the top speed, since an infinite speed would become
      // the maximum and stay there.
      if (!finiteVec(v) || !finiteVec(b->angularVelocity())) {
        nan = true;
        continue;
      }
      maxSpeed = std::max(maxSpeed, glm::length(v));
    }
    if (rig.world->nonFiniteBodyCount() > 0) nan = true;
  }
  // Call it when the run is over: the end height is read from the rig at this moment, while the
  // other figures were gathered by sample().
  void write(rb::Json& out, const Rig& rig) const {
    out["head_start"] = headStart;
    out["head_min"] = headMin;
    out["head_end"] = rig.headHeight();
    out["head_min_ratio"] = headStart > 0.0f ? headMin / headStart : 0.0f;
    out["fell"] = fellAt.has_value();
    out["fell_at"] = fellAt ? rb::Json(*fellAt) : rb::Json(nullptr);
    out["max_speed"] = maxSpeed;
    out["nan"] = nan;
  }
};

rb::Json header(const char* tool, const FighterLabSettings& s) {
  rb::Json out;
  out["tool"] = tool;
  out["fighter"] = s.fighter;
  out["arena"] = s.arena;
  out["seconds"] = s.seconds;
  out["seed"] = s.seed;
  return out;
}

// Peak resident memory of the whole process, from Linux's status file. For a line with 204800 kB,
// substr drops the label, stod skips the blanks and stops at the unit, and the result is 200.
// Without the file or the line it is 0.
double peakRssMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

}  // namespace

rb::Json runStandLab(rb::Engine& engine, const FighterLabSettings& s) {
  rb::Json out = header("stand", s);
  Rig rig(engine);
  if (!rig.build(s)) return {{"error", rig.error}};
  out["health"] = rig.balance->playerHealth;
  Watch watch;
  watch.headStart = rig.headHeight();
  rig.watch([&] { watch.sample(rig); });
  rig.runUntil(s.seconds);
  watch.write(out, rig);
  // Sixteen hex digits with leading zeros, so a hash of 255 prints as 00000000000000ff.
  out["state_hash"] = fmt::format("{:016x}", rig.world->stateHash());
  out["peak_rss_mb"] = peakRssMegabytes();
  return out;
}

rb::Json runWalkLab(rb::Engine& engine, const FighterLabSettings& s) {
  rb::Json out = header("walk", s);
  Rig rig(engine);
  if (!rig.build(s)) return {{"error", rig.error}};
  Watch watch;
  watch.headStart = rig.headHeight();
  const rb::Vec3 start = rig.pelvis->position();
  // Dropping the height keeps rising and sinking from counting as progress. The marker mirrors the
  // pelvis, so the pelvis must start away from x = 0 for there to be a direction to normalise.
  rb::Vec3 facing = rig.marker->position() - start;
  facing.y = 0.0f;
  facing = glm::normalize(facing);
  // The walk is measured until the fighter is about where the opponent's chest would stop it.
  constexpr float kMeetDistance = 0.8f;
  std::optional<double> reachedAt;
  float distance = 0.0f;
  rig.watch([&] {
    watch.sample(rig);
    if (reachedAt) return;
    const rb::Vec3 p = rig.pelvis->position();
    // Signed progress along the line to the marker: 1 forward and 0.5 sideways counts as 1, and
    // going backwards gives a negative figure. It is frozen once the marker is met.
    distance = glm::dot(p - start, facing);
    rb::Vec3 gap = rig.marker->position() - p;
    gap.y = 0.0f;
    if (glm::length(gap) < kMeetDistance) reachedAt = rig.seconds();
  });
  rig.pilot->walk();
  rig.runUntil(s.seconds);
  watch.write(out, rig);
  // Time spent at the marker does not dilute the speed: a distance of 3 covered in 2 s of a 10 s
  // run gives 1.5, not 0.3.
  const double time = reachedAt ? *reachedAt : s.seconds;
  out["distance"] = distance;
  out["speed"] = time > 0.0 ? distance / time : 0.0;
  out["reached_marker_at"] = reachedAt ? rb::Json(*reachedAt) : rb::Json(nullptr);
  // Taken at the end of the run, with the forward part and the height removed: a displacement of
  // (3, -0.2, 0.4) along (1, 0, 0) leaves a drift of 0.4.
  rb::Vec3 sideways = rig.pelvis->position() - start;
  sideways -= facing * glm::dot(sideways, facing);
  sideways.y = 0.0f;
  out["drift"] = glm::length(sideways);
  return out;
}

rb::Json runSwingLab(rb::Engine& engine, const FighterLabSettings& s) {
  rb::Json out = header("swing", s);
  Rig rig(engine);
  if (!rig.build(s)) return {{"error", rig.error}};
  // Settle first, then press, hold half a second and release.
  constexpr double kPress = 1.0;
  constexpr double kRelease = 1.5;
  rb::SceneObject* body = rig.fighter->child(0);
  struct Striker {
    std::string name;
    rb::RigidBody* body;
    float peak;
  };
  std::vector<Striker> strikers;
  for (const char* name : {"RightForeArm", "LeftForeArm"})
    if (rb::SceneObject* o = body->findChild(name))
      if (auto* b = o->getComponent<rb::RigidBody>()) strikers.push_back({name, b, 0.0f});
  // Checked before any time passes, because the sampler reads the shoulder joint without a test.
  RightPlayer* arm = rig.pilot->right;
  if (!arm || !arm->shoulderHJ || strikers.empty())
    return {{"error", "the fighter has no right arm drive"}};
  Watch watch;
  watch.headStart = rig.headHeight();
  float restAngle = 0.0f;
  float peakAngle = 0.0f;
  std::optional<double> returnedAt;
  bool pressed = false;
  bool released = false;
  rig.watch([&] {
    watch.sample(rig);
    const double t = rig.seconds();
    // The rest angle is overwritten at each step until the press, so the last one before the punch
    // is the one kept.
    if (!pressed) {
      restAngle = arm->shoulderHJ->angle();
      return;
    }
    // Peaks are taken from the press to the end of the run, so spin on the way back counts as
    // well.
    for (Striker& st : strikers)
      st.peak = std::max(st.peak, glm::length(st.body->angularVelocity()));
    const float angle = arm->shoulderHJ->angle();
    if (std::fabs(angle - restAngle) > std::fabs(peakAngle - restAngle)) peakAngle = angle;
    // Back within 10 degrees of where it rested before the punch.
    if (released && !returnedAt && std::fabs(angle - restAngle) < 10.0f) returnedAt = t - kRelease;
  });
  rig.runUntil(kPress);
  // Set before the punch so that the next step no longer overwrites the rest angle.
  pressed = true;
  rig.pilot->punch();
  rig.runUntil(kRelease);
  released = true;
  rig.pilot->release();
  // At least 1.5 s follow the release: a request for 2 s still runs to 3.0, and one for 5 s runs
  // to 5.
  rig.runUntil(std::max(s.seconds, kRelease + 1.5));
  watch.write(out, rig);
  rb::Json peaks = rb::Json::object();
  for (const Striker& st : strikers) peaks[st.name] = st.peak;
  out["peak_angular_speed"] = peaks;
  out["shoulder_rest_angle"] = restAngle;
  out["shoulder_peak_angle"] = peakAngle;
  out["returned"] = returnedAt.has_value();
  out["returned_after"] = returnedAt ? rb::Json(*returnedAt) : rb::Json(nullptr);
  return out;
}

// On a problem, out may already hold values from earlier flags, so the caller should drop it. A
// repeated flag takes its last value.
std::optional<std::string> parseFighterLabArgs(const std::vector<std::string>& args,
                                               bool allowArena, bool allowHealth, bool allowSeconds,
                                               FighterLabSettings& out) {
  bool haveFighter = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // Takes the argument after the flag and moves i past it, so the loop does not read the value
    // as a flag.
    auto value = [&](std::string& v) -> bool {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    std::string v;
    if (flag == "--fighter") {
      int n = 0;
      if (!value(v) || !parseInt(v, n) || n < 0 || n > 8) return "--fighter needs 0 to 8";
      out.fighter = n;
      haveFighter = true;
    } else if (flag == "--arena" && allowArena) {
      int n = 0;
      if (!value(v) || !parseInt(v, n) || n < 0 || n > 3) return "--arena needs 0 to 3";
      out.arena = n;
    } else if (flag == "--health" && allowHealth) {
      double h = 0.0;
      // The finite test is needed for NaN, which would get past both range comparisons.
      if (!value(v) || !parseDouble(v, h) || !std::isfinite(h) || h < 0.0 || h > 1000.0)
        return "--health needs a number from 0 to 1000";
      out.health = static_cast<float>(h);
    } else if (flag == "--seconds" && allowSeconds) {
      double sec = 0.0;
      // The negated comparison refuses NaN too, and infinity fails the upper limit.
      if (!value(v) || !parseDouble(v, sec) || !(sec > 0.0) || sec > 3600.0)
        return "--seconds needs a number above 0 and at most 3600";
      out.seconds = sec;
    } else if (flag == "--seed") {
      std::uint64_t seed = 0;
      if (!value(v) || !parseUnsigned(v, seed)) return "--seed needs a whole number";
      out.seed = seed;
    } else {
      // A flag this tool does not allow also ends here, such as --health given to walk.
      return "unknown argument '" + flag + "'";
    }
  }
  // The settings start with fighter 0, so a missing flag could not be told from the value alone.
  if (!haveFighter) return std::string("--fighter is required");
  return std::nullopt;
}

namespace {

// Returns 2 for bad arguments, 1 when the game's data is refused or the run reports an error, and
// 0 otherwise. Argument problems go to standard error, the other failures to standard output as
// JSON.
int runTool(const char* name, const std::vector<std::string>& args, bool allowArena,
            bool allowHealth, bool allowSeconds, double defaultSeconds,
            rb::Json (*run)(rb::Engine&, const FighterLabSettings&)) {
  FighterLabSettings settings;
  settings.seconds = defaultSeconds;
  if (auto problem = parseFighterLabArgs(args, allowArena, allowHealth, allowSeconds, settings)) {
    std::cerr << "ragbox lab " << name << ": " << *problem << "\n";
    return 2;
  }
  GameOptions options;
  options.seed = settings.seed;
  options.headless = true;
  options.usePreferences = false;
  options.logToFile = false;
  options.logLevel = rb::log::Level::Error;
  Game game(options);
  if (!game.ok()) {
    const rb::Json refused = {{"error", "the game's data was refused: " + game.problemText()}};
    std::cout << refused.dump(-1, ' ', false, rb::Json::error_handler_t::replace) << "\n";
    return 1;
  }
  // Rig::build needs a physics world, so one is added when the game has none. A refused settings
  // file is logged and the run goes on.
  if (!game.engine().subsystem<rb::PhysicsWorld>()) {
    rb::PhysicsSettings physics;
    std::string error;
    if (!rb::PhysicsSettings::loadFile(game.options().assetDir / "settings" / "physics.json",
                                       physics, error))
      rb::log::error(
          "The physics settings are refused: {}; the built-in settings are used, in which every "
          "layer collides with every other",
          error);
    game.addSubsystem(std::make_unique<rb::PhysicsWorld>(physics));
  }
  // The rig lives inside this call, so its objects are destroyed while the engine still exists.
  const rb::Json result = run(game.engine(), settings);
  // Indent -1 keeps the JSON on one line, and replace substitutes invalid UTF-8 instead of
  // throwing.
  std::cout << result.dump(-1, ' ', false, rb::Json::error_handler_t::replace) << "\n";
  return result.contains("error") ? 1 : 0;
}

}  // namespace

LabTool labStandTool() {
  return {"stand",
          "stand --fighter I [--arena A] [--health H] [--seconds S] [--seed N]: one fighter "
          "alone, no input; head height, fall, fastest body",
          [](const std::vector<std::string>& args) {
            return runTool("stand", args, true, true, true, 60.0, runStandLab);
          }};
}

LabTool labWalkTool() {
  return {"walk",
          "walk --fighter I [--arena A] [--seconds S] [--seed N]: the move button held; distance "
          "and speed towards where the opponent would stand",
          [](const std::vector<std::string>& args) {
            return runTool("walk", args, true, false, true, 10.0, runWalkLab);
          }};
}

LabTool labSwingTool() {
  return {"swing",
          "swing --fighter I [--arena A] [--seed N]: one primary punch held 0.5 s; peak spin of "
          "the striking parts and whether the arm came back",
          [](const std::vector<std::string>& args) {
            // With --seconds not accepted, the length stays at 3.0, the shortest that runSwingLab
            // runs.
            return runTool("swing", args, true, false, false, 3.0, runSwingLab);
          }};
}

}  // namespace ragbox::app
