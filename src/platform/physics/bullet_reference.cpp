/*
 * Copies scene objects into a bare Bullet world once, at construction, then steps that copy
 * without looking at the objects again. World does the work: its constructor builds the static
 * colliders first, then for each fighter the rigid bodies, and after them the joints and constant
 * forces, which find their bodies through a map keyed by the source component. Each step pushes
 * the stored forces, advances Bullet once, caps the spin and reads the poses back. World's
 * containers own the Bullet objects while Bullet holds plain pointers, so teardown has to follow
 * an order.
 */
#include "platform/physics/bullet_reference.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/scene_object.h"
#include "platform/physics/collider.h"
#include "platform/physics/constant_force.h"
#include "platform/physics/joints.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"

namespace rb {
namespace {

btVector3 bt(const Vec3& v) {
  return btVector3(v.x, v.y, v.z);
}
// Bullet's constructor takes w last.
btQuaternion bt(const Quat& q) {
  return btQuaternion(q.x, q.y, q.z, q.w);
}

}  // namespace

// Defined here so that users of the header need no Bullet headers. The source addresses in
// `bodies` are looked up only during construction, so the scene objects may go away afterwards.
struct BulletReference::World {
  World(const PhysicsSettings& s, const SceneObject& arena,
        const std::vector<const SceneObject*>& fighters)
      : iterations(s.solverIterations) {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 1024;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
    configuration = std::make_unique<btDefaultCollisionConfiguration>(info);
    dispatcher = std::make_unique<btCollisionDispatcher>(configuration.get());
    broadphase = std::make_unique<btDbvtBroadphase>();
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(),
                                                      solver.get(), configuration.get());
    world->setGravity(bt(s.gravity));
    world->getSolverInfo().m_splitImpulse = s.splitImpulse ? 1 : 0;

    // The arena: one static object per collider, triggers without contact response.
    arena.visit(true, [&](const SceneObject& o) {
      for (const auto* c : o.getComponents<Collider>()) {
        auto object = std::make_unique<btCollisionObject>();
        // The scale goes into the shape itself, because a Bullet object's transform is meant to
        // carry only rotation and position.
        object->setCollisionShape(shape(*c, o.lossyScale()));
        object->setWorldTransform(
            btTransform(bt(o.rotation()), bt(o.position() + o.rotation() * c->center())));
        object->setFriction(s.friction);
        if (c->isTrigger())
          object->setCollisionFlags(object->getCollisionFlags() |
                                    btCollisionObject::CF_NO_CONTACT_RESPONSE);
        // A layer becomes one bit of the collision group, so layer 3 gives 1 << 3 = 8. By default
        // Bullet lets two objects meet only when each one's group is in the other's mask.
        world->addCollisionObject(object.get(), 1 << o.layer(),
                                  static_cast<int>(s.collisionMasks[o.layer()]));
        // Bullet keeps just the raw pointer; moving the unique_ptr into the vector leaves the
        // object at the same address.
        statics.push_back(std::move(object));
      }
      return true;
    });

    for (const SceneObject* fighter : fighters) {
      // Bodies get a pass of their own because a joint may name a body that sits later in the
      // tree, and the lookups in the next pass throw std::out_of_range for one not yet added. A
      // joint can therefore reach bodies of its own fighter or of earlier ones, but not of later
      // ones.
      fighter->visit(true, [&](const SceneObject& o) {
        if (const auto* body = o.getComponent<RigidBody>()) addBody(o, *body, s);
        return true;
      });
      fighter->visit(true, [&](const SceneObject& o) {
        for (const auto* j : o.getComponents<CharacterJoint>()) addSixDof(*j, s);
        for (const auto* j : o.getComponents<HingeJoint>()) addHinge(*j, s);
        // The force is read once here, so a later change to the component does not reach this
        // world. The component needs a rigid body on the same object, or at() throws.
        for (const auto* f : o.getComponents<ConstantForce>())
          forces.emplace_back(bodies.at(o.getComponent<RigidBody>()), bt(f->force()));
        return true;
      });
    }
    // One count for everything, the largest the game uses (see the header).
    world->getSolverInfo().m_numIterations = iterations;
  }
  // Runs before the members are destroyed, while Bullet can still follow its pointers. Constraints
  // go first because removing one also updates the two bodies it links. The members then die in
  // reverse order of declaration: constraints, bodies, statics and shapes before the world, and
  // the world before the solver, broadphase, dispatcher and configuration it uses.
  ~World() {
    for (auto& c : constraints) world->removeConstraint(c.get());
    for (auto& b : owned) world->removeRigidBody(b.get());
    for (auto& o : statics) world->removeCollisionObject(o.get());
  }

  // Keeps each shape in `shapes`, as neither Bullet's objects nor its compounds own theirs. The
  // returned pointer stays good as long as this World, since a growing vector moves the
  // unique_ptrs and not the shapes.
  btCollisionShape* shape(const Collider& c, const Vec3& scale) {
    std::unique_ptr<btCollisionShape> made;
    switch (c.shape()) {
      case Collider::Shape::Box:
        // Bullet wants half sizes: a size of 2 with a scale of 3 gives 2 * 0.5 * 3 = 3.
        made = std::make_unique<btBoxShape>(
            bt(static_cast<const BoxCollider&>(c).size() * 0.5f * scale));
        break;
      case Collider::Shape::Sphere:
        made = std::make_unique<btSphereShape>(static_cast<const SphereCollider&>(c).radius() *
                                               scale.x);
        break;
      case Collider::Shape::Capsule: {
        const auto& cap = static_cast<const CapsuleCollider&>(c);
        // Bullet's capsule height leaves out the two caps: a height of 2 with a radius of 0.5
        // gives a straight part of 1.
        made = std::make_unique<btCapsuleShape>(cap.radius(), cap.height() - 2.0f * cap.radius());
        break;
      }
    }
    shapes.push_back(std::move(made));
    return shapes.back().get();
  }

  void addBody(const SceneObject& o, const RigidBody& body, const PhysicsSettings& s) {
    const auto colliders = o.getComponents<Collider>();
    btCollisionShape* bodyShape = nullptr;
    // One centred collider can be the body's shape directly. An offset one, or several, need a
    // compound, whose children carry their own offsets.
    if (colliders.size() == 1 && colliders[0]->center() == Vec3(0.0f)) {
      bodyShape = shape(*colliders[0], o.lossyScale());
    } else {
      auto compound = std::make_unique<btCompoundShape>();
      for (const auto* c : colliders)
        compound->addChildShape(btTransform(btQuaternion::getIdentity(), bt(c->center())),
                                shape(*c, o.lossyScale()));
      bodyShape = compound.get();
      shapes.push_back(std::move(compound));
    }
    btVector3 inertia;
    bodyShape->calculateLocalInertia(body.mass(), inertia);
    // With no motion state, the body takes its start pose from m_startWorldTransform, and step()
    // reads later poses from the body itself.
    btRigidBody::btRigidBodyConstructionInfo info(body.mass(), nullptr, bodyShape, inertia);
    info.m_startWorldTransform = btTransform(bt(o.rotation()), bt(o.position()));
    info.m_linearDamping = s.drag;
    info.m_angularDamping = s.angularDrag;
    info.m_friction = s.friction;
    auto made = std::make_unique<btRigidBody>(info);
    // The bodies never fall asleep, so a step does not get cheaper once they settle.
    made->forceActivationState(DISABLE_DEACTIVATION);
    world->addRigidBody(made.get(), 1 << o.layer(), static_cast<int>(s.collisionMasks[o.layer()]));
    // Only a body with a cap below the general limit is listed, which spares the others the check
    // after each step.
    if (body.maxAngularVelocity() < s.maxAngularSpeed)
      capped.emplace_back(made.get(), body.maxAngularVelocity());
    bodies[&body] = made.get();
    // Adds one slot per body, at the same index as in `owned`; step() relies on that. It holds no
    // usable pose before the first step.
    poses.emplace_back();
    owned.push_back(std::move(made));
  }

  // The joint's frame on its own body, and the same frame seen from the connected body in
  // the pose the two were built in.
  void frames(const Joint& j, const btMatrix3x3& basis, btTransform& own, btTransform& other) {
    const SceneObject& o = j.object();
    const SceneObject& c = j.connectedBody()->object();
    // Bullet bodies have no scale, so the anchor is scaled here.
    own = btTransform(basis, bt(j.anchor() * o.lossyScale()));
    const btTransform ownWorld(bt(o.rotation()), bt(o.position()));
    const btTransform otherWorld(bt(c.rotation()), bt(c.position()));
    // Goes from the joint to its own body, to the world, then into the connected body. Unrotated,
    // with bodies at y = 2 and y = 1 and an anchor at y = -0.5, the joint is at 1.5 in the world
    // and at 0.5 in the connected body.
    other = otherWorld.inverse() * ownWorld * own;
  }

  // Starting from the settings' count, a joint can only raise it: 6 with joints asking for 10 and
  // 4 ends at 10.
  void countIterations(const Joint& j) { iterations = std::max(iterations, j.solverIterations()); }

  void addSixDof(const CharacterJoint& j, const PhysicsSettings& s) {
    countIterations(j);
    const btVector3 x = bt(j.axis()).normalized();
    // Takes out the part of the swing axis that lies along x, so the two are square to each other:
    // x = (1,0,0) and a swing axis of (1,1,0) give y = (0,1,0). The two axes must not be parallel,
    // or nothing is left to normalize.
    const btVector3 y = (bt(j.swingAxis()) - x * x.dot(bt(j.swingAxis()))).normalized();
    const btVector3 z = x.cross(y);
    btTransform own, other;
    // The matrix is filled row by row, which makes x, y and z its columns.
    frames(j, btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z()), own,
           other);
    auto c = std::make_unique<btGeneric6DofSpring2Constraint>(
        *bodies.at(j.connectedBody()), *bodies.at(j.object().getComponent<RigidBody>()), other, own,
        RO_XYZ);
    // Equal lower and upper limits lock an axis, so the anchors stay together.
    c->setLinearLowerLimit(btVector3(0, 0, 0));
    c->setLinearUpperLimit(btVector3(0, 0, 0));
    const float lo = btRadians(j.lowTwistLimit().limit), hi = btRadians(j.highTwistLimit().limit);
    // Axes 3 to 5 are the rotations. Twist changes sign here, so the limits also swap places to
    // keep the lower one below: -20 to 70 becomes -70 to 20.
    c->setLimit(3, -hi, -lo);
    c->setLimit(4, -btRadians(j.swing1Limit().limit), btRadians(j.swing1Limit().limit));
    c->setLimit(5, -btRadians(j.swing2Limit().limit), btRadians(j.swing2Limit().limit));
    for (int axis = 0; axis < 6; ++axis) {
      c->setParam(BT_CONSTRAINT_STOP_ERP, s.jointStopErp, axis);
      c->setParam(BT_CONSTRAINT_STOP_CFM, s.jointStopCfm, axis);
    }
    // The flag turns off collisions between the two linked bodies.
    world->addConstraint(c.get(), true);
    constraints.push_back(std::move(c));
  }

  // Bullet's hinge turns about the z axis of its frame. The axis is negated, which reverses the
  // sense of the angle, so the limits go in unswapped. The motor's strength is given to Bullet as
  // an impulse per step: a force of 100 becomes 100 * 0.02 = 2.
  void addHinge(const HingeJoint& j, const PhysicsSettings& s) {
    countIterations(j);
    const btVector3 z = -bt(j.axis()).normalized();
    // Any direction across the hinge will do for x, since both bodies get the same frame in the
    // pose they are built in. A hinge along y makes the first cross product vanish, so the x axis
    // is used instead.
    const btVector3 x = z.cross(btVector3(0, 1, 0)).length2() > 1e-6f
                            ? z.cross(btVector3(0, 1, 0)).normalized()
                            : z.cross(btVector3(1, 0, 0)).normalized();
    const btVector3 y = z.cross(x);
    btTransform own, other;
    frames(j, btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z()), own,
           other);
    auto c = std::make_unique<btHingeConstraint>(*bodies.at(j.connectedBody()),
                                                 *bodies.at(j.object().getComponent<RigidBody>()),
                                                 other, own, false);
    c->setLimit(btRadians(j.limits().min), btRadians(j.limits().max));
    c->setParam(BT_CONSTRAINT_STOP_ERP, s.jointStopErp, 5);
    c->setParam(BT_CONSTRAINT_STOP_CFM, s.jointStopCfm, 5);
    // The arm drives hold the arms with their motors on from the first frame.
    c->enableAngularMotor(true, btRadians(j.motor().targetVelocity), j.motor().force * 0.02f);
    world->addConstraint(c.get(), true);
    constraints.push_back(std::move(c));
  }

  void step() {
    // Bullet clears forces at the end of a step, so a constant force has to be applied again
    // before each one.
    for (auto& [body, force] : forces) body->applyCentralForce(force);
    // With zero substeps allowed, Bullet takes the given time as a single step, with no leftover
    // time carried into the next call.
    world->stepSimulation(0.02f, 0, 0.02f);
    for (auto& [body, cap] : capped) {
      const btVector3 w = body->getAngularVelocity();
      // Scaling keeps the axis of the spin and changes only its speed: a length of 14 with a cap
      // of 7 is halved.
      if (w.length() > cap) body->setAngularVelocity(w * (cap / w.length()));
    }
    for (std::size_t i = 0; i < owned.size(); ++i) poses[i] = owned[i]->getWorldTransform();
  }

  std::unique_ptr<btDefaultCollisionConfiguration> configuration;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> statics;
  std::vector<std::unique_ptr<btRigidBody>> owned;
  std::vector<std::unique_ptr<btTypedConstraint>> constraints;
  std::map<const RigidBody*, btRigidBody*> bodies;
  std::vector<std::pair<btRigidBody*, btVector3>> forces;
  std::vector<std::pair<btRigidBody*, float>> capped;
  std::vector<btTransform> poses;
  int iterations = 0;
};

BulletReference::BulletReference(const PhysicsSettings& settings, const SceneObject& statics,
                                 const std::vector<const SceneObject*>& bodies)
    : world_(std::make_unique<World>(settings, statics, bodies)) {}

BulletReference::~BulletReference() = default;

void BulletReference::step() {
  world_->step();
}

// Counts the fighters' rigid bodies only; the arena's static objects are not included.
std::size_t BulletReference::bodyCount() const {
  return world_->owned.size();
}

std::size_t BulletReference::constraintCount() const {
  return world_->constraints.size();
}

}  // namespace rb
