#pragma once

// Private to the physics sources of the platform layer: the Bullet side of the physics
// components. Nothing outside src/platform/physics_*.cpp and the physics components includes
// this header, so game code never sees a Bullet type.

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/physics/collider.h"
#include "platform/physics/constant_force.h"
#include "platform/physics/contact.h"
#include "platform/physics/joints.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/scene_object.h"

namespace rb::detail {

inline btVector3 toBt(const Vec3& v) {
  return btVector3(v.x, v.y, v.z);
}
inline Vec3 fromBt(const btVector3& v) {
  return Vec3(v.x(), v.y(), v.z());
}
inline btQuaternion toBt(const Quat& q) {
  return btQuaternion(q.x, q.y, q.z, q.w);
}
inline Quat fromBt(const btQuaternion& q) {
  return Quat(q.w(), q.x(), q.y(), q.z());
}
inline btTransform toBt(const Vec3& p, const Quat& q) {
  return btTransform(toBt(q), toBt(p));
}

struct BodyRecord;
struct ColliderRecord;

// The typed back-pointer that every Bullet collision object carries as its user pointer: a
// body (with its colliders) or one standalone collider (static or trigger).
struct PhysicsOwner {
  enum class Kind : std::uint8_t { Body, Collider };
  Kind kind = Kind::Body;
  BodyRecord* body = nullptr;
  ColliderRecord* collider = nullptr;
  SceneObject* object = nullptr;
};

struct BodyRecord {
  RigidBody* component = nullptr;
  SceneObject* object = nullptr;
  PhysicsOwner owner;
  std::unique_ptr<btRigidBody> body;
  // The shape given to the body: one collider's own shape, or a compound of several.
  std::unique_ptr<btCollisionShape> shape;
  std::vector<std::unique_ptr<btCollisionShape>> childShapes;
  // The non-trigger colliders that make up the shape, in compound child order.
  std::vector<Collider*> colliders;
  bool compound = false;
  bool inWorld = false;
  bool shapeDirty = true;
  // When an ancestor object carries a body its pose changes while poses are written back, so
  // the parent's frame cannot be reused between bodies.
  bool ancestorIsBody = false;
  bool nonFinite = false;
  int layer = 0;
  int depth = 0;
  std::uint64_t serial = 0;
  // The world pose that physics last gave the object, to tell a pose written by game code.
  Vec3 syncedPosition{0.0f};
  Quat syncedRotation = kIdentityRotation;

  Collider* colliderAt(int childIndex) const {
    if (colliders.empty()) return nullptr;
    if (!compound || childIndex < 0 || childIndex >= static_cast<int>(colliders.size()))
      return colliders.front();
    return colliders[static_cast<std::size_t>(childIndex)];
  }
};

struct ColliderRecord {
  Collider* component = nullptr;
  SceneObject* object = nullptr;
  std::uint64_t serial = 0;
  bool resolved = false;
  // Part of a body's shape.
  BodyRecord* body = nullptr;
  // A standalone collision object: a static collider, or a trigger (which follows `follows`
  // when it sits on a body).
  PhysicsOwner owner;
  std::unique_ptr<btCollisionObject> collisionObject;
  std::unique_ptr<btCollisionShape> shape;
  BodyRecord* follows = nullptr;
  // The trigger's pose in the frame of the body it follows.
  btTransform offset = btTransform::getIdentity();
  bool inWorld = false;
  int layer = 0;
  Vec3 syncedPosition{0.0f};
  Quat syncedRotation = kIdentityRotation;
};

struct JointRecord {
  Joint* component = nullptr;
  bool hinge = false;
  std::unique_ptr<btTypedConstraint> constraint;
  // The body on the joint's object, and the connected one (null: a fixed point in the world).
  BodyRecord* own = nullptr;
  BodyRecord* connected = nullptr;
  bool inWorld = false;
  bool broken = false;
  // The joint frame in the own body's frame, for reading hinge speeds.
  btTransform frameInOwn = btTransform::getIdentity();

  btGeneric6DofSpring2Constraint* sixDof() const {
    return hinge ? nullptr : static_cast<btGeneric6DofSpring2Constraint*>(constraint.get());
  }
  btHingeConstraint* hingeConstraint() const {
    return hinge ? static_cast<btHingeConstraint*>(constraint.get()) : nullptr;
  }
};

// A contact between two colliders, with the smaller serial first. Normals point from b to a.
struct TouchingPair {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  Collider* colliderA = nullptr;
  Collider* colliderB = nullptr;
  bool trigger = false;
  std::uint32_t firstPoint = 0;
  std::uint32_t pointCount = 0;
};

// The collision dispatcher of every world. In the canonical mode of online matches it puts
// the contact manifolds in an order that depends only on the pairs and their shapes' children
// after each step's narrow phase, instead of the order they were made in, so a world restored
// from a saved step solves its contacts in the same order as the world that never left it.
class CanonicalDispatcher : public btCollisionDispatcher {
 public:
  explicit CanonicalDispatcher(btCollisionConfiguration* configuration)
      : btCollisionDispatcher(configuration) {}
  bool canonical = false;
  void dispatchAllCollisionPairs(btOverlappingPairCache* pairs, const btDispatcherInfo& info,
                                 btDispatcher* dispatcher) override;
  // Puts the manifolds in pair order, and within a pair in the order of the compound children
  // they belong to.
  void sortManifolds(btOverlappingPairCache& pairs);
  // Frees every collision algorithm (down to compound children) that carries no contact
  // point, with its empty manifolds. The island builder hands every manifold, empty or not, to
  // an unstable sort, so the order the solver meets the real contacts in depends on which
  // empty manifolds exist; which do depends on where the bodies have been (a restore cannot
  // know), so in the canonical mode none is kept from one step to the next.
  void dropEmptyAlgorithms(btOverlappingPairCache& pairs);
};

struct WorldImpl {
  explicit WorldImpl(const PhysicsSettings& s);
  ~WorldImpl();
  // Once the last object has left the world, a new broadphase and a reset solver put it back
  // as it was when made: the broadphase numbers its objects from a counter that only grows,
  // and the order of the pairs it finds follows those numbers, so without this a scene loaded
  // after another would not step the same as the same scene in a new world.
  void freshBroadphaseWhenEmpty();

  PhysicsSettings settings;
  std::unique_ptr<btDefaultCollisionConfiguration> configuration;
  std::unique_ptr<CanonicalDispatcher> dispatcher;
  std::unique_ptr<btBroadphaseInterface> broadphase;
  // The canonical collision mode (see PhysicsWorld::setCanonicalCollisions): whether the world
  // runs in it, and whether it should from the next time it is empty.
  bool canonical = false;
  bool canonicalWanted = false;
  // Makes the broadphase (and the dispatcher's mode) the one the wanted mode uses.
  void makeBroadphase();
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;

  std::vector<std::unique_ptr<BodyRecord>> bodies;
  std::vector<std::unique_ptr<ColliderRecord>> colliders;
  std::vector<std::unique_ptr<JointRecord>> joints;
  // Each constant force with the body it pushes, found at its first step.
  std::vector<std::pair<ConstantForce*, BodyRecord*>> forces;
  std::unordered_map<std::uint64_t, Collider*> liveColliders;
  std::uint64_t nextSerial = 1;
  bool orderDirty = false;
  bool collidersPending = false;
  bool jointsPending = false;
  double stepSeconds = 0.02;
  std::uint64_t steps = 0;
  // Wall-clock time spent simulating steps (up to, not including, the contact handlers).
  double stepWallSeconds = 0.0;
  // The part of it spent inside Bullet's own step (collision detection and the solver).
  double solverWallSeconds = 0.0;
  std::size_t nonFiniteBodies = 0;

  // Contacts of the last step and scratch space for the next.
  struct RawPoint {
    std::uint64_t a, b;
    Collider* colliderA;
    Collider* colliderB;
    ContactPoint point;
  };
  std::vector<RawPoint> rawPoints;
  std::vector<TouchingPair> touching;
  std::vector<TouchingPair> previous;
  std::vector<ContactPoint> points;
  std::vector<ContactPoint> previousPoints;
  std::vector<TouchingPair> begun;
  std::vector<TouchingPair> ended;

  int groupOf(int layer) const { return static_cast<int>(1u << layer); }
  int maskOf(int layer) const { return static_cast<int>(settings.collisionMasks[layer]); }

  BodyRecord* findBody(const RigidBody* body) const;
  void sortBodies();
  void resolveColliders();
  void resolveJoints();
  void rebuildShape(BodyRecord& record);
  void applyMaterial(BodyRecord& record);
  void join(BodyRecord& record);
  void leave(BodyRecord& record);
  void refilter(BodyRecord& record);
  void makeStandalone(ColliderRecord& record);
  void dropStandalone(ColliderRecord& record);
  void buildConstraint(JointRecord& record);
  void dropConstraint(JointRecord& record);
  void releaseBody(BodyRecord& record);
  void forgetPairsOf(std::uint64_t serial);

  void prepare();
  void syncBodies();
  void syncColliders();
  void syncJoints();
  void applyConstantForces();
  void afterStep();
  void collectContacts();
  void dispatchContacts();
};

// World-space pose of an object, with its scale, as the physics sees it.
void worldPose(const SceneObject& object, Vec3& position, Quat& rotation);
// The Bullet shape of one collider, sized with the given scale.
std::unique_ptr<btCollisionShape> makeShape(const Collider& collider, const Vec3& scale);

}  // namespace rb::detail
