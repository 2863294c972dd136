// What one physics step of a standing match costs through our layer, and what the same bodies
// and joints cost on Bullet alone, in the same binary.

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "match/lookat.h"
#include "match/match_components.h"
#include "match/template_rules.h"
#include "platform/physics/collider.h"
#include "platform/physics/constant_force.h"
#include "platform/core/engine.h"
#include "platform/physics/joints.h"
#include "platform/core/log.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/physics_components.h"
#include "platform/render/render_components.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"

#ifndef RAGBOX_SOURCE_ASSET_DIR
#define RAGBOX_SOURCE_ASSET_DIR "assets"
#endif

namespace {

std::string assetDir() {
  const char* env = std::getenv("RAGBOX_ASSETS");
  return env && *env ? env : RAGBOX_SOURCE_ASSET_DIR;
}

// Two fighters placed and linked as a match places them, standing in an arena with all their
// behaviours. The world is made before the engine so that it outlives the objects.
struct Match {
  Match() : library(registry) {
    rb::log::setLevel(rb::log::Level::Error);
    rb::registerPlatformComponents(registry);
    rb::registerRenderComponents(registry);
    ragbox::match::registerComponents(registry);
    ragbox::match::addTemplateRules(library);
    library.loadFolder(assetDir() + "/templates");
    std::string error;
    if (!rb::PhysicsSettings::loadFile(assetDir() + "/settings/physics.json", settings, error))
      rb::log::error("{}", error);
    world = std::make_unique<rb::PhysicsWorld>(settings);
    engine = std::make_unique<rb::Engine>();
    engine->addSubsystem(*world);
    engine->setTemplates(&library);
    arena = engine->instantiate("Arena0");
    one = place(0, false);
    two = place(5, true);
    if (!arena || !one || !two) return;
    one->child(0)->child(7)->getComponent<Lookat>()->sphere = two->child(0)->child(7);
    two->child(0)->child(7)->getComponent<Lookat>()->sphere = one->child(0)->child(7);
  }
  ~Match() {
    engine.reset();
    world.reset();
  }
  bool ok() const { return arena && one && two; }

  rb::SceneObject* place(int index, bool second) {
    rb::SceneObject* f = engine->instantiate("Fighter" + std::to_string(index));
    if (!f) return nullptr;
    f->setName(second ? "Player2" : "Player1");
    f->setLocalEulerAngles(rb::Vec3(0, second ? -90.0f : 90.0f, 0));
    f->setPosition(rb::Vec3(second ? ragbox::match::kFighterX : -ragbox::match::kFighterX,
                            ragbox::match::kFloorY, ragbox::match::kFighterZ));
    f->visit(true, [second](const rb::SceneObject& o) {
      const_cast<rb::SceneObject&>(o).setLayer(second ? 9 : 8);
      return true;
    });
    return f;
  }

  void startBout() {
    one->child(0)->setActive(true);
    two->child(0)->setActive(true);
  }

  rb::ComponentRegistry registry;
  rb::TemplateLibrary library;
  rb::PhysicsSettings settings;
  std::unique_ptr<rb::PhysicsWorld> world;
  std::unique_ptr<rb::Engine> engine;
  rb::SceneObject* arena = nullptr;
  rb::SceneObject* one = nullptr;
  rb::SceneObject* two = nullptr;
};

void BM_TwoFightersArena(benchmark::State& state) {
  Match match;
  if (!match.ok()) {
    state.SkipWithError("the fighter or arena templates do not build");
    return;
  }
  match.startBout();
  // Let the fighters settle into their stance first.
  for (int i = 0; i < 100; ++i) match.engine->tick(0.02);
  for (auto _ : state) match.engine->tick(0.02);
  state.counters["bodies"] = static_cast<double>(match.world->simulatedBodyCount());
  state.counters["constraints"] = static_cast<double>(match.world->constraintCount());
}
BENCHMARK(BM_TwoFightersArena)
    ->Name("physics_step/two_fighters_arena")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

btVector3 bt(const rb::Vec3& v) {
  return btVector3(v.x, v.y, v.z);
}
btQuaternion bt(const rb::Quat& q) {
  return btQuaternion(q.x, q.y, q.z, q.w);
}

// The same bodies, shapes, joints, limits, motors and constant forces as the match above, put
// straight into a Bullet world by plain code: no scene objects, no behaviours, no contact
// dispatch. It reads the match's objects only to copy their sizes and poses, then steps with
// the same solver settings, the same fixed step, the same constant forces and the same cap on
// the forearms' spin, and reads every body's pose back, as any game must.
struct Reference {
  explicit Reference(const Match& match) {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 1024;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
    configuration = std::make_unique<btDefaultCollisionConfiguration>(info);
    dispatcher = std::make_unique<btCollisionDispatcher>(configuration.get());
    broadphase = std::make_unique<btDbvtBroadphase>();
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(),
                                                      solver.get(), configuration.get());
    const rb::PhysicsSettings& s = match.settings;
    world->setGravity(bt(s.gravity));
    world->getSolverInfo().m_numIterations = s.solverIterations;
    world->getSolverInfo().m_splitImpulse = s.splitImpulse ? 1 : 0;

    // The arena: one static object per collider, triggers without contact response.
    match.arena->visit(true, [&](const rb::SceneObject& o) {
      for (const auto* c : o.getComponents<rb::Collider>()) {
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shape(*c, o.lossyScale()));
        object->setWorldTransform(
            btTransform(bt(o.rotation()), bt(o.position() + o.rotation() * c->center())));
        object->setFriction(s.friction);
        if (c->isTrigger())
          object->setCollisionFlags(object->getCollisionFlags() |
                                    btCollisionObject::CF_NO_CONTACT_RESPONSE);
        world->addCollisionObject(object.get(), 1 << o.layer(),
                                  static_cast<int>(s.collisionMasks[o.layer()]));
        statics.push_back(std::move(object));
      }
      return true;
    });

    for (const rb::SceneObject* fighter : {match.one, match.two}) {
      fighter->visit(true, [&](const rb::SceneObject& o) {
        if (const auto* body = o.getComponent<rb::RigidBody>()) addBody(o, *body, s);
        return true;
      });
      fighter->visit(true, [&](const rb::SceneObject& o) {
        for (const auto* j : o.getComponents<rb::CharacterJoint>()) addSixDof(*j, s);
        for (const auto* j : o.getComponents<rb::HingeJoint>()) addHinge(*j, s);
        for (const auto* f : o.getComponents<rb::ConstantForce>())
          forces.emplace_back(bodies.at(o.getComponent<rb::RigidBody>()), bt(f->force()));
        return true;
      });
    }
  }
  ~Reference() {
    for (auto& c : constraints) world->removeConstraint(c.get());
    for (auto& b : owned) world->removeRigidBody(b.get());
    for (auto& o : statics) world->removeCollisionObject(o.get());
  }

  btCollisionShape* shape(const rb::Collider& c, const rb::Vec3& scale) {
    std::unique_ptr<btCollisionShape> made;
    switch (c.shape()) {
      case rb::Collider::Shape::Box:
        made = std::make_unique<btBoxShape>(
            bt(static_cast<const rb::BoxCollider&>(c).size() * 0.5f * scale));
        break;
      case rb::Collider::Shape::Sphere:
        made = std::make_unique<btSphereShape>(static_cast<const rb::SphereCollider&>(c).radius() *
                                               scale.x);
        break;
      case rb::Collider::Shape::Capsule: {
        const auto& cap = static_cast<const rb::CapsuleCollider&>(c);
        made = std::make_unique<btCapsuleShape>(cap.radius(), cap.height() - 2.0f * cap.radius());
        break;
      }
    }
    shapes.push_back(std::move(made));
    return shapes.back().get();
  }

  void addBody(const rb::SceneObject& o, const rb::RigidBody& body, const rb::PhysicsSettings& s) {
    const auto colliders = o.getComponents<rb::Collider>();
    btCollisionShape* bodyShape = nullptr;
    if (colliders.size() == 1 && colliders[0]->center() == rb::Vec3(0.0f)) {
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
    btRigidBody::btRigidBodyConstructionInfo info(body.mass(), nullptr, bodyShape, inertia);
    info.m_startWorldTransform = btTransform(bt(o.rotation()), bt(o.position()));
    info.m_linearDamping = s.drag;
    info.m_angularDamping = s.angularDrag;
    info.m_friction = s.friction;
    auto made = std::make_unique<btRigidBody>(info);
    made->forceActivationState(DISABLE_DEACTIVATION);
    world->addRigidBody(made.get(), 1 << o.layer(), static_cast<int>(s.collisionMasks[o.layer()]));
    if (body.maxAngularVelocity() < s.maxAngularSpeed)
      capped.emplace_back(made.get(), body.maxAngularVelocity());
    bodies[&body] = made.get();
    poses.emplace_back();
    owned.push_back(std::move(made));
  }

  // The joint's frame on its own body, and the same frame seen from the connected body in
  // the pose the two were built in.
  void frames(const rb::Joint& j, const btMatrix3x3& basis, btTransform& own, btTransform& other) {
    const rb::SceneObject& o = j.object();
    const rb::SceneObject& c = j.connectedBody()->object();
    own = btTransform(basis, bt(j.anchor() * o.lossyScale()));
    const btTransform ownWorld(bt(o.rotation()), bt(o.position()));
    const btTransform otherWorld(bt(c.rotation()), bt(c.position()));
    other = otherWorld.inverse() * ownWorld * own;
  }

  void addSixDof(const rb::CharacterJoint& j, const rb::PhysicsSettings& s) {
    const btVector3 x = bt(j.axis()).normalized();
    const btVector3 y = (bt(j.swingAxis()) - x * x.dot(bt(j.swingAxis()))).normalized();
    const btVector3 z = x.cross(y);
    btTransform own, other;
    frames(j, btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z()), own,
           other);
    auto c = std::make_unique<btGeneric6DofSpring2Constraint>(
        *bodies.at(j.connectedBody()), *bodies.at(j.object().getComponent<rb::RigidBody>()), other,
        own, RO_XYZ);
    c->setLinearLowerLimit(btVector3(0, 0, 0));
    c->setLinearUpperLimit(btVector3(0, 0, 0));
    const float lo = btRadians(j.lowTwistLimit().limit), hi = btRadians(j.highTwistLimit().limit);
    c->setLimit(3, -hi, -lo);
    c->setLimit(4, -btRadians(j.swing1Limit().limit), btRadians(j.swing1Limit().limit));
    c->setLimit(5, -btRadians(j.swing2Limit().limit), btRadians(j.swing2Limit().limit));
    for (int axis = 0; axis < 6; ++axis) {
      c->setParam(BT_CONSTRAINT_STOP_ERP, s.jointStopErp, axis);
      c->setParam(BT_CONSTRAINT_STOP_CFM, s.jointStopCfm, axis);
    }
    world->addConstraint(c.get(), true);
    constraints.push_back(std::move(c));
  }

  void addHinge(const rb::HingeJoint& j, const rb::PhysicsSettings& s) {
    const btVector3 z = -bt(j.axis()).normalized();
    const btVector3 x = z.cross(btVector3(0, 1, 0)).length2() > 1e-6f
                            ? z.cross(btVector3(0, 1, 0)).normalized()
                            : z.cross(btVector3(1, 0, 0)).normalized();
    const btVector3 y = z.cross(x);
    btTransform own, other;
    frames(j, btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z()), own,
           other);
    auto c = std::make_unique<btHingeConstraint>(
        *bodies.at(j.connectedBody()), *bodies.at(j.object().getComponent<rb::RigidBody>()), other,
        own, false);
    c->setLimit(btRadians(j.limits().min), btRadians(j.limits().max));
    c->setParam(BT_CONSTRAINT_STOP_ERP, s.jointStopErp, 5);
    c->setParam(BT_CONSTRAINT_STOP_CFM, s.jointStopCfm, 5);
    // The arm drives hold the arms with their motors on from the first frame.
    c->enableAngularMotor(true, btRadians(j.motor().targetVelocity), j.motor().force * 0.02f);
    world->addConstraint(c.get(), true);
    constraints.push_back(std::move(c));
  }

  void step() {
    for (auto& [body, force] : forces) body->applyCentralForce(force);
    world->stepSimulation(0.02f, 0, 0.02f);
    for (auto& [body, cap] : capped) {
      const btVector3 w = body->getAngularVelocity();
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
  std::map<const rb::RigidBody*, btRigidBody*> bodies;
  std::vector<std::pair<btRigidBody*, btVector3>> forces;
  std::vector<std::pair<btRigidBody*, float>> capped;
  std::vector<btTransform> poses;
};

void BM_BulletReference(benchmark::State& state) {
  // The match is built, never stepped, only to copy its bodies in their starting pose.
  Match match;
  if (!match.ok()) {
    state.SkipWithError("the fighter or arena templates do not build");
    return;
  }
  Reference reference(match);
  for (int i = 0; i < 100; ++i) reference.step();
  for (auto _ : state) reference.step();
  state.counters["bodies"] = static_cast<double>(reference.owned.size());
  state.counters["constraints"] = static_cast<double>(reference.constraints.size());
}
BENCHMARK(BM_BulletReference)
    ->Name("physics_step/bullet_reference")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
