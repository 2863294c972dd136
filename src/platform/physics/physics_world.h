#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/json.h"
#include "platform/core/math.h"

namespace rb {

class Collider;
class RigidBody;
class Joint;
class ConstantForce;

namespace detail {
struct WorldImpl;
}

// How the physics world is set up: read from the game's physics settings file, with these
// defaults when a field is absent.
struct PhysicsSettings {
  Vec3 gravity{0.0f, -9.81f, 0.0f};
  // Sequential-impulse solver iterations per step, for contacts and for joints that do not set
  // their own count (a joint's solverIterations). A ragdoll held up by constant forces shakes
  // visibly below about 20.
  int solverIterations = 20;
  // The solver stops before its last iteration once no row changed its relative velocity by
  // more than the square root of this (units or radians per second, squared) in one
  // iteration; 0 runs every iteration. A fight keeps its rows busy, so even 0.01 saves little.
  float residualThreshold = 0.0f;
  // Split impulse keeps penetration recovery out of the bodies' velocities, so resting contacts
  // do not add energy.
  bool splitImpulse = true;
  // Defaults for rigid bodies and colliders that do not set their own.
  float drag = 0.05f;
  float angularDrag = 0.5f;
  float friction = 1.0f;
  float bounciness = 0.0f;
  float maxAngularSpeed = 50.0f;
  // How firmly joints are pushed back inside their limits (error reduction per step) and how
  // soft the limit is (constraint force mixing).
  float jointStopErp = 0.2f;
  float jointStopCfm = 0.0f;
  // Two colliders closer than this count as touching for contact begin and end.
  float contactOffset = 0.01f;
  // collisionMasks[a] has bit b set when layer a collides with layer b. Kept symmetric.
  std::array<std::uint32_t, 32> collisionMasks{};

  // Every layer collides with every other; a settings file's "ignoreCollisions" says which
  // pairs do not.
  PhysicsSettings();
  bool layersCollide(int a, int b) const;
  void setLayersCollide(int a, int b, bool collide);

  // Reads settings from JSON. Unknown fields, wrong types and out-of-range values are refused
  // with a message naming the file and the field; on failure `out` is left untouched.
  static bool fromJson(const Json& json, const std::string& file, PhysicsSettings& out,
                       std::string& error);
  static bool loadFile(const std::filesystem::path& file, PhysicsSettings& out, std::string& error);
};

struct RaycastHit {
  Collider* collider = nullptr;
  RigidBody* rigidBody = nullptr;
  SceneObject* object = nullptr;
  Vec3 point{0.0f};
  Vec3 normal{0.0f};
  float distance = 0.0f;
};

// The rigid-body simulation of the scene. Physics components find it through the engine and
// register with it; it steps once per engine physics step with the fixed step and no substeps,
// so the same inputs always give the same body states.
//
// Each step: bodies of objects that became active join (inactive ones leave), poses that game
// code wrote to scene objects are pushed to their bodies, constant forces are applied, the
// simulation steps, angular speeds are capped, body poses are written back to the scene
// objects parents first, and the contacts that began or ended are dispatched to the
// behaviours of both objects in a stable order.
//
// Contacts are kept per pair of colliders closer than the settings' contact offset. Within a
// step the ends come first, then the begins, each in the order the pair's colliders were
// registered (which for a template is their order in the file); each event goes first to the
// side whose collider was registered first. Triggers report entries only. A body that leaves
// the simulation ends its contacts; a collider that is destroyed outright reports nothing.
class PhysicsWorld : public Subsystem {
 public:
  explicit PhysicsWorld(PhysicsSettings settings = PhysicsSettings());
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  const PhysicsSettings& settings() const;
  // Changes one pair of the layer matrix; bodies already in the world follow at the next step.
  void setLayersCollide(int a, int b, bool collide);

  void onPhysicsStep(Engine& engine, double stepSeconds) override;
  void dumpState(Json& root) const override;

  // The nearest non-trigger collider hit by a ray, among the layers in the mask.
  std::optional<RaycastHit> raycast(const Vec3& origin, const Vec3& direction, float maxDistance,
                                    std::uint32_t layerMask = 0xffffffffu) const;

  std::size_t bodyCount() const;
  std::size_t simulatedBodyCount() const;
  std::size_t constraintCount() const;
  std::size_t touchingPairCount() const;
  std::uint64_t stepCount() const;
  // Mean wall-clock time of one step's simulation so far, in microseconds (0 before the
  // first); the game's contact handlers are not counted.
  double meanStepMicros() const;
  // The part of it spent inside Bullet's own step, in microseconds.
  double meanSolverMicros() const;
  // Bodies whose state stopped being finite at some step (counted once per body).
  std::size_t nonFiniteBodyCount() const;
  // A hash of every registered body's pose and velocities, in registration order. Two runs
  // with the same seed and inputs give the same hash.
  std::uint64_t stateHash() const;
  // The same, body by body, in the same order, each with the path of its object from its
  // root ("Player1/Body/Chest"), so a divergence can be pinned on a body.
  struct BodyHash {
    std::string path;
    std::uint64_t hash = 0;
  };
  std::vector<BodyHash> bodyHashes() const;

  // The canonical collision mode of online matches. A world that can be put back to a saved
  // step and re-run must step the same from the restored state as it did the first time, and
  // the default broadphase and pair cache keep an order that depends on their whole history.
  // In this mode the broadphase tests every pair of bounding boxes afresh each step (a few
  // dozen objects make that cheap), the pairs are kept sorted, compound shapes meet child by
  // child, and the manifolds are sorted after each narrow phase. It steps slightly differently
  // from the default, so the offline game keeps the default. It takes effect once the world
  // is empty (at once when it already is), as a scene load leaves it.
  void setCanonicalCollisions(bool on);
  bool canonicalCollisions() const;
  // Whether the next step changes which bodies, colliders or joints are simulated (an object
  // switched on or off since the last step): a saved state cannot be restored across that.
  bool membershipChangePending() const;
  // Everything the next step depends on: each body's pose, velocities, pending forces and
  // activation, the joints' and constant forces' settings, the contacts carried into the next
  // step (their warm-start impulses), and the contacts the game was last told of. Only in the
  // canonical mode; false (with the reason) otherwise.
  bool saveState(std::vector<std::uint8_t>& out, std::string& error) const;
  // Puts back a saved step; the scene objects' poses are the engine's state and are put back
  // by its restore. Refused, with the reason and nothing changed, when the saved
  // bodies, colliders or joints are not the ones in the world now (a body joined or left in
  // between) or the bytes are not a saved state of this world.
  bool restoreState(const std::vector<std::uint8_t>& in, std::string& error);

  // Registration, used by the physics components from onAttached and onDetached.
  void add(RigidBody& body);
  void remove(RigidBody& body);
  void add(Collider& collider);
  void remove(Collider& collider);
  void add(Joint& joint);
  void remove(Joint& joint);
  void add(ConstantForce& force);
  void remove(ConstantForce& force);
  // Brings a body of an active object into the simulation now rather than at the next step,
  // so a force given to it in the same physics step is not lost.
  void joinNow(RigidBody& body);

  detail::WorldImpl& impl() { return *impl_; }

 private:
  std::unique_ptr<detail::WorldImpl> impl_;
};

}  // namespace rb
