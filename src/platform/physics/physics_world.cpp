/*
 * Runs a Bullet world beside the scene and keeps the two in step. Adding a component makes a
 * record and sets pending flags; the real work waits for the next physics step. Each step brings
 * scene changes into Bullet, simulates once, writes poses back to the objects, gathers contacts
 * and last calls the game's handlers. Records hold raw pointers to one another, so removal cuts
 * those links before a record is freed. Serial numbers give bodies, contacts and hashes an order
 * that does not depend on memory addresses.
 */
#include "platform/physics/physics_world.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/log.h"
#include "platform/core/settings_reader.h"
#include "platform/physics/detail/physics_internal.h"

namespace rb {

// Settings

PhysicsSettings::PhysicsSettings() {
  // Every layer collides with every other until a settings file says which pairs do not: the
  // game's layer rules (which layers its fighters live on) belong to its physics.json alone.
  collisionMasks.fill(0xffffffffu);
}

// Only the row of `a` is read. That is enough because setLayersCollide writes both rows, so the
// table stays symmetric. A layer outside 0..31 collides with nothing, and the check also keeps the
// shift below the width of the mask.
bool PhysicsSettings::layersCollide(int a, int b) const {
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return ((collisionMasks[a] >> b) & 1u) != 0;
}

void PhysicsSettings::setLayersCollide(int a, int b, bool collide) {
  if (a < 0 || a > 31 || b < 0 || b > 31) {
    log::error("layer pair ({}, {}) is outside 0..31", a, b);
    return;
  }
  // Both halves of the pair are changed together. Turning off (2, 5) clears bit 5 of mask 2 and
  // bit 2 of mask 5; with only one of them cleared, the answer would depend on the order of the
  // arguments.
  const auto bitA = 1u << a;
  const auto bitB = 1u << b;
  if (collide) {
    collisionMasks[a] |= bitB;
    collisionMasks[b] |= bitA;
  } else {
    collisionMasks[a] &= ~bitB;
    collisionMasks[b] &= ~bitA;
  }
}

namespace {

// Reads the file's fields over `s`: every field is optional and keeps its default when left
// out.
void readSettings(SettingsReader& r, PhysicsSettings& s) {
  // A field that is absent, or whose value the reader does not accept, leaves `out` as it was, so
  // the default survives. `aboveLow` reads through numberAbove instead of number and is set for
  // maxAngularSpeed and jointStopErp.
  auto number = [&](const char* field, float& out, double lo, double hi, bool aboveLow = false) {
    if (!r.has(field)) return;
    const std::optional<double> v = aboveLow ? r.numberAbove(field, lo, hi) : r.number(field, lo, hi);
    if (v) out = static_cast<float>(*v);
  };
  if (r.has("gravity")) {
    const double inf = std::numeric_limits<double>::infinity();
    if (auto g = r.numbers("gravity", 3, 3, -inf, inf, "[x, y, z] of finite numbers"))
      s.gravity = Vec3(static_cast<float>((*g)[0]), static_cast<float>((*g)[1]),
                       static_cast<float>((*g)[2]));
  }
  if (r.has("solverIterations")) {
    if (auto v = r.integer("solverIterations", 1, 200)) s.solverIterations = static_cast<int>(*v);
  }
  number("residualThreshold", s.residualThreshold, 0.0, 1.0e6);
  if (r.has("splitImpulse")) {
    if (auto v = r.flag("splitImpulse")) s.splitImpulse = *v;
  }
  number("drag", s.drag, 0.0, 1.0);
  number("angularDrag", s.angularDrag, 0.0, 1.0);
  number("friction", s.friction, 0.0, 100.0);
  number("bounciness", s.bounciness, 0.0, 1.0);
  number("maxAngularSpeed", s.maxAngularSpeed, 0.0, 1.0e6, true);
  number("jointStopErp", s.jointStopErp, 0.0, 1.0, true);
  number("jointStopCfm", s.jointStopCfm, 0.0, 1.0);
  number("contactOffset", s.contactOffset, 0.0, 1.0);
  if (r.has("ignoreCollisions")) {
    // The list is the whole statement of which pairs do not collide.
    if (auto pairs = r.integerLists("ignoreCollisions", 2, 0, 31,
                                    "a [layer, layer] pair of layer numbers from 0 to 31")) {
      // The table goes back to all ones before the pairs are cleared, so nothing set earlier is
      // left beside the list. A list of just [2, 5] leaves mask 2 at 0xffffffdf and mask 5 at
      // 0xfffffffb. An empty list means that all layers collide.
      s.collisionMasks.fill(0xffffffffu);
      for (const std::vector<std::int64_t>& pair : *pairs)
        s.setLayersCollide(static_cast<int>(pair[0]), static_cast<int>(pair[1]), false);
    }
  }
}

// Values are read into a local copy, and `out` is assigned only once finish() has succeeded, so a
// bad file leaves the caller's settings untouched. finish() is asked even when loading failed,
// since its result is what leads to the error text being handed back.
bool readFile(SettingsReader& reader, PhysicsSettings& out, std::string& error) {
  PhysicsSettings s;
  if (reader.ok()) readSettings(reader, s);
  if (!reader.finish()) {
    error = reader.error();
    return false;
  }
  out = s;
  return true;
}

}  // namespace

bool PhysicsSettings::fromJson(const Json& json, const std::string& file, PhysicsSettings& out,
                               std::string& error) {
  SettingsReader reader;
  reader.loadJson(json, file);
  return readFile(reader, out, error);
}

bool PhysicsSettings::loadFile(const std::filesystem::path& file, PhysicsSettings& out,
                               std::string& error) {
  SettingsReader reader;
  reader.load(file);
  return readFile(reader, out, error);
}

namespace detail {

namespace {

// Two poses closer than this are the same pose: the difference is rounding between the
// simulation's pose and the scene's parent-relative copy of it, not a move by game code.
bool samePosition(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  // The tolerance grows with the distance from the origin, as float rounding does. At x = 9 the
  // scale is 10 and each axis may differ by 0.0002; at the origin it may differ by 0.00002.
  const float scale = 1.0f + std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
  const float tolerance = 2.0e-5f * scale;
  return std::fabs(d.x) <= tolerance && std::fabs(d.y) <= tolerance && std::fabs(d.z) <= tolerance;
}

// A quaternion and its negative are the same rotation, hence the absolute dot product and the
// second set of component tests with plus signs. In float the dot limit rounds to 1, so the
// component tests are what admit small rounding differences, up to 2e-6 in each component.
bool sameRotation(const Quat& a, const Quat& b) {
  return std::fabs(glm::dot(a, b)) >= 1.0f - 1.0e-9f ||
         (std::fabs(a.w - b.w) <= 2e-6f && std::fabs(a.x - b.x) <= 2e-6f &&
          std::fabs(a.y - b.y) <= 2e-6f && std::fabs(a.z - b.z) <= 2e-6f) ||
         (std::fabs(a.w + b.w) <= 2e-6f && std::fabs(a.x + b.x) <= 2e-6f &&
          std::fabs(a.y + b.y) <= 2e-6f && std::fabs(a.z + b.z) <= 2e-6f);
}

bool finite(const btVector3& v) {
  return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// Frames of the parent objects of the bodies, computed once per parent while poses are read
// or written in one pass; valid only while those parents do not move.
struct ParentFrames {
  const SceneObject* parent = nullptr;
  Mat4 matrix{1.0f};
  Mat4 inverse{1.0f};
  Quat rotation = kIdentityRotation;
  Quat inverseRotation = kIdentityRotation;
  bool haveInverse = false;

  // Bodies that follow one another under the same parent reuse its frame. A new parent clears
  // haveInverse, so the inverse is worked out again only if needInverse asks for it. Call use
  // before needInverse, which inverts whatever frame is current.
  void use(const SceneObject* p) {
    if (p == parent) return;
    parent = p;
    matrix = p->worldMatrix();
    rotation = p->rotation();
    haveInverse = false;
  }
  void needInverse() {
    if (haveInverse) return;
    inverse = glm::inverse(matrix);
    inverseRotation = glm::inverse(rotation);
    haveInverse = true;
  }
};

// Reads where the scene says the body is, in world space. Under a parent with no body above it the
// cached frame serves; with a body among the ancestors the pose is taken from the object itself,
// because a cached frame would go stale as soon as that ancestor moved.
void currentPose(const BodyRecord& r, ParentFrames& frames, Vec3& position, Quat& rotation) {
  const SceneObject* parent = r.object->parent();
  if (!parent) {
    position = r.object->localPosition();
    rotation = r.object->localRotation();
  } else if (r.ancestorIsBody) {
    worldPose(*r.object, position, rotation);
  } else {
    frames.use(parent);
    position = Vec3(frames.matrix * Vec4(r.object->localPosition(), 1.0f));
    rotation = frames.rotation * r.object->localRotation();
  }
}

}  // namespace

void worldPose(const SceneObject& object, Vec3& position, Quat& rotation) {
  position = object.position();
  rotation = object.rotation();
}

WorldImpl::WorldImpl(const PhysicsSettings& s) : settings(s) {
  // Pools sized for a few dozen bodies; Bullet falls back to the heap if a scene needs more.
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 1024;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
  configuration = std::make_unique<btDefaultCollisionConfiguration>(info);
  dispatcher = std::make_unique<CanonicalDispatcher>(configuration.get());
  // The dispatcher has to exist before this call, which registers collision algorithms on it, and
  // the broadphase has to exist before the world, which is built around a pointer to it.
  makeBroadphase();
  solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(),
                                                    solver.get(), configuration.get());
  world->setGravity(toBt(settings.gravity));
  btContactSolverInfo& solverInfo = world->getSolverInfo();
  solverInfo.m_numIterations = settings.solverIterations;
  solverInfo.m_splitImpulse = settings.splitImpulse ? 1 : 0;
  solverInfo.m_leastSquaresResidualThreshold = settings.residualThreshold;
}

// Swaps in a new broadphase, but only while the world holds no collision objects, because their
// proxies live in the old one. This is also the moment a changed canonicalWanted takes effect: on
// a filled world the new mode waits until the last object has gone. `old` stays alive until the
// function ends, after the world has been pointed at its replacement. Resetting the solver also
// puts its random seed back to the start.
void WorldImpl::freshBroadphaseWhenEmpty() {
  if (world->getNumCollisionObjects() != 0) return;
  auto old = std::move(broadphase);
  makeBroadphase();
  world->setBroadphase(broadphase.get());
  solver->reset();
}

// Constraints go first because they refer to bodies, then standalone colliders, then bodies.
// Clearing record_ and world_ makes a later remove() on such a component return early or find
// nothing.
WorldImpl::~WorldImpl() {
  // Components may outlive the world (a test that drops the world first); cut their links so
  // that they do nothing rather than reach into freed memory.
  for (auto& j : joints) {
    dropConstraint(*j);
    j->component->world_ = nullptr;
    j->component->record_ = nullptr;
  }
  for (auto& c : colliders) {
    dropStandalone(*c);
    c->component->world_ = nullptr;
    c->component->record_ = nullptr;
  }
  for (auto& b : bodies) {
    if (b->inWorld) world->removeRigidBody(b->body.get());
    b->component->world_ = nullptr;
    b->component->record_ = nullptr;
  }
  for (auto& f : forces) f.first->world_ = nullptr;
}

// Depth counts every ancestor object, with or without a body, while ancestorIsBody is set only by
// an ancestor whose body is registered. Equal depths fall back to the serial: depths 2, 0, 2 with
// serials 3, 5, 7 come out as serials 5, 3, 7. afterStep depends on this order when it writes
// nested bodies.
void WorldImpl::sortBodies() {
  for (auto& r : bodies) {
    r->depth = 0;
    r->ancestorIsBody = false;
    for (const SceneObject* p = r->object->parent(); p; p = p->parent()) {
      ++r->depth;
      if (const RigidBody* above = p->getComponent<RigidBody>(); above && above->record_)
        r->ancestorIsBody = true;
    }
  }
  // Parents first, so that a body's pose is written after the pose of any body above it.
  std::stable_sort(bodies.begin(), bodies.end(), [](const auto& a, const auto& b) {
    if (a->depth != b->depth) return a->depth < b->depth;
    return a->serial < b->serial;
  });
  orderDirty = false;
}

// Decides once for each collider where it belongs. A solid collider with a registered body becomes
// part of that body's shape; a trigger, or a collider without such a body, gets a collision object
// of its own. A collider is looked at again only after something clears `resolved`, as releaseBody
// does when its body goes.
void WorldImpl::resolveColliders() {
  for (auto& c : colliders) {
    if (c->resolved) continue;
    c->resolved = true;
    RigidBody* body = c->component->attachedRigidBody();
    BodyRecord* owner = body ? body->record_ : nullptr;
    if (owner && !c->component->isTrigger()) {
      c->body = owner;
      // The list is kept in serial order whatever order the colliders are resolved in. That order
      // fixes the child indices of the compound shape, and the front entry supplies the body's
      // friction and bounciness.
      auto& list = owner->colliders;
      list.insert(std::upper_bound(list.begin(), list.end(), c->component,
                                   [](const Collider* x, const Collider* y) {
                                     return x->serial() < y->serial();
                                   }),
                  c->component);
      owner->shapeDirty = true;
    } else {
      c->follows = owner;
      makeStandalone(*c);
    }
  }
  collidersPending = false;
}

// Bullet holds one friction and one restitution for a whole body, so the first collider's values
// stand for all of them. A negative value means unset and falls back to the settings: with -1 on
// the collider and 0.5 in the settings, the body gets 0.5.
void WorldImpl::applyMaterial(BodyRecord& r) {
  RigidBody& c = *r.component;
  btRigidBody& b = *r.body;
  const Collider* first = r.colliders.empty() ? nullptr : r.colliders.front();
  const float friction = first && first->friction() >= 0.0f ? first->friction() : settings.friction;
  const float bounce =
      first && first->bounciness() >= 0.0f ? first->bounciness() : settings.bounciness;
  b.setFriction(friction);
  b.setRestitution(bounce);
  b.setDamping(c.drag(), c.angularDrag());
  // Giving a body zero mass makes Bullet mark it static. Both bits are cleared here and the
  // kinematic one is set again where it applies, so a body that stops being kinematic does not
  // keep an old flag.
  int flags = b.getCollisionFlags() &
              ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  if (c.isKinematic()) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  b.setCollisionFlags(flags);
  // Sleeping bodies would not wake for a constant force, and a ragdoll held up by forces must
  // never sleep.
  b.forceActivationState(DISABLE_DEACTIVATION);
  if (c.useGravity()) {
    b.setFlags(b.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    b.setGravity(toBt(settings.gravity));
  } else {
    b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    b.setGravity(btVector3(0, 0, 0));
  }
}

// Rebuilds shape, mass and inertia together, since each depends on the one before. A body in the
// world is taken out first and put back at the end, so Bullet files it again with its new bounds
// and mass. Colliders are placed around the object's origin and never recentred, so the centre of
// mass stays at that origin wherever they lie.
void WorldImpl::rebuildShape(BodyRecord& r) {
  const bool wasIn = r.inWorld;
  if (wasIn) world->removeRigidBody(r.body.get());
  r.childShapes.clear();
  std::unique_ptr<btCollisionShape> shape;
  r.compound = false;
  Vec3 bodyPos;
  Quat bodyRot;
  worldPose(*r.object, bodyPos, bodyRot);
  if (r.colliders.empty()) {
    shape = std::make_unique<btEmptyShape>();
  } else if (r.colliders.size() == 1 && &r.colliders.front()->object() == r.object &&
             r.colliders.front()->center() == Vec3(0.0f)) {
    // The shape can be used directly only because the collider's frame and the body's are the same
    // here. A collider on a child object, or one with an offset centre, needs the compound below
    // to carry its local pose.
    shape = makeShape(*r.colliders.front(), r.object->lossyScale());
  } else {
    auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(r.colliders.size()));
    const Quat inverseBody = glm::inverse(bodyRot);
    for (Collider* c : r.colliders) {
      const SceneObject& o = c->object();
      const Vec3 scale = o.lossyScale();
      Vec3 p;
      Quat q;
      worldPose(o, p, q);
      // The centre is scaled, turned and moved into world space, then taken back into the body's
      // frame. With an unrotated body at (1, 0, 0) and a collider at (1, 2, 0) with centre (0, 1,
      // 0) and scale 2, the world centre is (1, 4, 0) and the local one (0, 4, 0).
      const Vec3 center = q * (c->center() * scale) + p;
      const Vec3 localPos = inverseBody * (center - bodyPos);
      const Quat localRot = inverseBody * q;
      // childShapes owns the shapes, while the compound holds plain pointers to them. They are
      // added in the order of r.colliders, so child i of the compound is r.colliders[i].
      r.childShapes.push_back(makeShape(*c, scale));
      compound->addChildShape(toBt(localPos, localRot), r.childShapes.back().get());
    }
    r.compound = true;
    shape = std::move(compound);
  }
  const float mass = r.component->isKinematic() ? 0.0f : r.component->mass();
  btVector3 inertia(0, 0, 0);
  if (mass > 0.0f) {
    if (r.colliders.empty()) {
      // No shape to take it from: a small solid sphere, so the body can still turn.
      const btScalar i = 0.4f * mass * 0.1f * 0.1f;
      // With a mass of 5 this gives 0.4 * 5 * 0.01 = 0.02 about each axis. An inertia of zero
      // would be read by Bullet as a body that cannot turn at all.
      inertia.setValue(i, i, i);
    } else {
      shape->calculateLocalInertia(mass, inertia);
    }
  }
  r.body->setCollisionShape(shape.get());
  r.shape = std::move(shape);
  r.body->setMassProps(mass, inertia);
  // Bullet keeps a separate world-space inertia. It has to be worked out again from the local one
  // just set, or the body would turn with the old values until Bullet next refreshed it.
  r.body->updateInertiaTensor();
  applyMaterial(r);
  r.shapeDirty = false;
  if (wasIn) world->addRigidBody(r.body.get(), groupOf(r.layer), maskOf(r.layer));
}

// Brings a body in at its object's present pose and at rest, so a body that left and comes back
// does not carry on with its old velocity. Colliders and shape are settled first, while inWorld is
// still false, so rebuildShape does not add the body a second time. Recording the synced pose
// stops the next syncBodies from taking this placement for a move by game code.
void WorldImpl::join(BodyRecord& r) {
  if (r.inWorld) return;
  if (collidersPending) resolveColliders();
  if (r.shapeDirty) rebuildShape(r);
  Vec3 p;
  Quat q;
  worldPose(*r.object, p, q);
  r.body->setCenterOfMassTransform(toBt(p, q));
  r.body->setLinearVelocity(btVector3(0, 0, 0));
  r.body->setAngularVelocity(btVector3(0, 0, 0));
  r.body->clearForces();
  r.layer = r.object->layer();
  r.syncedPosition = p;
  r.syncedRotation = q;
  world->addRigidBody(r.body.get(), groupOf(r.layer), maskOf(r.layer));
  applyMaterial(r);
  r.inWorld = true;
}

// Keeps the record, the shape and the velocities; join clears the velocities on the way back.
// Calling it for a body already outside does nothing.
void WorldImpl::leave(BodyRecord& r) {
  if (!r.inWorld) return;
  world->removeRigidBody(r.body.get());
  r.inWorld = false;
}

// Bullet takes the collision group and mask when an object is added, so a change of layer needs a
// removal and a fresh add. The caller has to set r.layer beforehand, and the body has to be in the
// world.
void WorldImpl::refilter(BodyRecord& r) {
  world->removeRigidBody(r.body.get());
  world->addRigidBody(r.body.get(), groupOf(r.layer), maskOf(r.layer));
  applyMaterial(r);
}

// Expects c.follows to be set already, because it decides the kind of object: kinematic when the
// collider follows a body, static otherwise. The object is only prepared here; syncColliders adds
// it to the world and gives it its first pose, which is why inWorld ends up false.
void WorldImpl::makeStandalone(ColliderRecord& c) {
  const SceneObject& o = *c.object;
  c.shape = makeShape(*c.component, o.lossyScale());
  c.collisionObject = std::make_unique<btCollisionObject>();
  c.collisionObject->setCollisionShape(c.shape.get());
  c.owner.kind = PhysicsOwner::Kind::Collider;
  c.owner.collider = &c;
  c.owner.body = nullptr;
  c.owner.object = c.object;
  c.collisionObject->setUserPointer(&c.owner);
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (c.follows) {
    flags = btCollisionObject::CF_KINEMATIC_OBJECT;
    c.collisionObject->forceActivationState(DISABLE_DEACTIVATION);
    // The trigger's pose in the followed body's frame, fixed from now on.
    Vec3 bp, p;
    Quat bq, q;
    worldPose(*c.follows->object, bp, bq);
    worldPose(o, p, q);
    // The offset is the trigger's centre and rotation seen from the body. For an unrotated body at
    // (0, 1, 0) and a trigger centre at (0, 3, 0) it is (0, 2, 0), which syncColliders multiplies
    // onto the body's transform at each step.
    const Vec3 center = q * (c.component->center() * o.lossyScale()) + p;
    const Quat inv = glm::inverse(bq);
    c.offset = toBt(inv * (center - bp), inv * q);
  }
  if (c.component->isTrigger()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  c.collisionObject->setCollisionFlags(flags);
  const float friction =
      c.component->friction() >= 0.0f ? c.component->friction() : settings.friction;
  const float bounce =
      c.component->bounciness() >= 0.0f ? c.component->bounciness() : settings.bounciness;
  c.collisionObject->setFriction(friction);
  c.collisionObject->setRestitution(bounce);
  c.inWorld = false;
}

// The collision object leaves the world before it is freed and is freed before the shape it points
// to. For a collider that is part of a body there is no object to remove, so the call does no more
// than clear fields.
void WorldImpl::dropStandalone(ColliderRecord& c) {
  if (c.collisionObject && c.inWorld) world->removeCollisionObject(c.collisionObject.get());
  c.inWorld = false;
  c.collisionObject.reset();
  c.shape.reset();
  c.follows = nullptr;
}

// These lists hold raw collider pointers, so entries naming a removed collider must not stay in
// them. As a result no end is reported for its contacts. `touching` needs no such care, because
// collectContacts clears it before filling it again.
void WorldImpl::forgetPairsOf(std::uint64_t serial) {
  auto drop = [serial](std::vector<TouchingPair>& list) {
    list.erase(
        std::remove_if(list.begin(), list.end(),
                       [serial](const TouchingPair& p) { return p.a == serial || p.b == serial; }),
        list.end());
  };
  drop(previous);
  drop(begun);
  drop(ended);
}

// Cuts every link to the body's record before the caller frees it: joints, constant forces, and
// colliders that are part of it or follow it. Those colliders become unresolved and are placed
// afresh, as standalone ones if no other body claims them. A joint that merely sits on this body
// is not marked broken, so it can be built again if the object gets a registered body later.
void WorldImpl::releaseBody(BodyRecord& r) {
  // Joints on or to this body lose it; a joint whose connected body goes stays inert until it
  // is given a new one, rather than silently holding on to the world.
  for (auto& j : joints) {
    if (j->own != &r && j->connected != &r) continue;
    dropConstraint(*j);
    if (j->connected == &r) {
      j->component->connected_ = nullptr;
      j->broken = true;
    }
    j->own = nullptr;
    j->connected = nullptr;
    jointsPending = true;
  }
  for (auto& f : forces)
    if (f.second == &r) f.second = nullptr;
  for (auto& c : colliders) {
    if (c->body == &r || c->follows == &r) {
      dropStandalone(*c);
      c->body = nullptr;
      c->resolved = false;
      collidersPending = true;
    }
  }
  leave(r);
}

// Leaves the joint in one of three states: built, broken, or neither. Neither means that a body it
// needs is not registered yet, and resolveJoints tries again at the next step. Broken joints are
// not tried again while the mark stands.
void WorldImpl::buildConstraint(JointRecord& j) {
  Joint& joint = *j.component;
  RigidBody* ownBody = joint.object().getComponent<RigidBody>();
  if (!ownBody || !ownBody->record_) {
    if (!ownBody) {
      log::error("joint on '{}' needs a rigid body on the same object", joint.object().path());
      j.broken = true;
    }
    return;
  }
  if (joint.connected_ && !joint.connected_->record_) return;
  // The rest pose is captured once and then kept, so a constraint that is dropped and rebuilt
  // measures its angles from the same pose as before.
  if (!joint.restCaptured_) joint.captureRestPose();
  j.own = ownBody->record_;
  j.connected = joint.connected_ ? joint.connected_->record_ : nullptr;
  if (j.connected == j.own) {
    log::error("joint on '{}' is connected to its own body", joint.object().path());
    j.broken = true;
    j.own = nullptr;
    j.connected = nullptr;
    return;
  }
  const Vec3 scale = joint.object().lossyScale();
  const Vec3 x = glm::length(joint.axis_) > 1e-6f ? glm::normalize(joint.axis_) : Vec3(1, 0, 0);
  Vec3 basisX, basisY, basisZ;
  // The trial axis is switched when v lies close to x, because the cross product of nearly
  // parallel vectors is too short to normalize well. For v = (1, 0, 0) the trial is (0, 1, 0) and
  // the result is (0, 0, 1).
  auto perpendicular = [](const Vec3& v) {
    const Vec3 trial = std::fabs(v.x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    return glm::normalize(glm::cross(v, trial));
  };
  if (j.hinge) {
    // Bullet's hinge angle is minus the own body's turn about the frame's z axis, so the frame
    // looks down the reversed axis: the angle, the motor and the stops then all read as a turn
    // of this body about `axis`.
    basisZ = -x;
    basisX = perpendicular(basisZ);
    basisY = glm::cross(basisZ, basisX);
  } else {
    const Vec3 swing = static_cast<CharacterJoint&>(joint).swingAxis();
    // Removes the part of the swing axis that lies along x, which leaves the two at right angles.
    // With x = (1, 0, 0), a swing axis of (1, 1, 0) becomes (0, 1, 0). If nothing is left, the two
    // were parallel and any perpendicular will do.
    Vec3 y = swing - x * glm::dot(x, swing);
    y = glm::length(y) > 1e-6f ? glm::normalize(y) : perpendicular(x);
    basisX = x;
    basisY = y;
    basisZ = glm::cross(x, y);
  }
  // Bullet's matrix constructor takes rows, so listing the x parts first, then y, then z, makes
  // the three basis vectors its columns.
  btMatrix3x3 basis(basisX.x, basisY.x, basisZ.x, basisX.y, basisY.y, basisZ.y, basisX.z, basisY.z,
                    basisZ.z);
  const btTransform frameOwn(basis, toBt(joint.anchor_ * scale));
  const btTransform rest = toBt(joint.restPosition_, joint.restRotation_);
  // The rest pose carries the joint frame from the own body into the connected one, or into the
  // world when there is none. Both frames therefore coincide in the rest pose, and that pose is
  // the zero of the joint's angles.
  const btTransform frameConnected = rest * frameOwn;
  btRigidBody& a = j.connected ? *j.connected->body : btTypedConstraint::getFixedBody();
  btRigidBody& b = *j.own->body;
  j.frameInOwn = frameOwn;
  // The connected body is the constraint's first body, so the angles Bullet reports are those
  // of the joint's own body relative to the connected one.
  if (j.hinge) {
    auto hinge = std::make_unique<btHingeConstraint>(a, b, frameConnected, frameOwn, false);
    hinge->setParam(BT_CONSTRAINT_STOP_ERP, settings.jointStopErp, 5);
    hinge->setParam(BT_CONSTRAINT_STOP_CFM, settings.jointStopCfm, 5);
    j.constraint = std::move(hinge);
  } else {
    auto sixDof =
        std::make_unique<btGeneric6DofSpring2Constraint>(a, b, frameConnected, frameOwn, RO_XYZ);
    // Equal lower and upper limits lock an axis, so the two anchors are held together and only
    // rotation is left to the character joint's limits.
    sixDof->setLinearLowerLimit(btVector3(0, 0, 0));
    sixDof->setLinearUpperLimit(btVector3(0, 0, 0));
    // Bullet ignores these without an explicit axis.
    for (int axis = 0; axis < 6; ++axis) {
      sixDof->setParam(BT_CONSTRAINT_STOP_ERP, settings.jointStopErp, axis);
      sixDof->setParam(BT_CONSTRAINT_STOP_CFM, settings.jointStopCfm, axis);
    }
    j.constraint = std::move(sixDof);
  }
  j.constraint->setUserConstraintPtr(&j);
  // Bullet's -1 stands for the world's count.
  j.constraint->setOverrideNumSolverIterations(joint.solverIterations_ > 0 ? joint.solverIterations_
                                                                           : -1);
  if (j.hinge) {
    auto& h = static_cast<HingeJoint&>(joint);
    h.pushLimits();
    h.pushMotor();
  } else {
    static_cast<CharacterJoint&>(joint).pushLimits();
  }
}

// Takes the constraint out of the world before freeing it, as the world holds only a pointer. The
// record and its `broken` mark stay, so resolveJoints may build the joint again.
void WorldImpl::dropConstraint(JointRecord& j) {
  if (j.constraint && j.inWorld) world->removeConstraint(j.constraint.get());
  j.inWorld = false;
  j.constraint.reset();
}

// One joint still waiting for a body keeps jointsPending set, so the attempt is repeated at each
// step. Joints already built or broken are skipped and do not hold the flag up.
void WorldImpl::resolveJoints() {
  bool all = true;
  for (auto& j : joints) {
    if (j->constraint || j->broken) continue;
    buildConstraint(*j);
    if (!j->constraint && !j->broken) all = false;
  }
  jointsPending = !all;
}

// Settles for each body whether it is in the world, then its layer, then its pose. A kinematic
// body takes the object's pose at every step. For a dynamic body the simulation is the source, and
// the object's pose counts only if it differs from the one last written to it.
void WorldImpl::syncBodies() {
  ParentFrames frames;
  for (auto& rp : bodies) {
    BodyRecord& r = *rp;
    if (r.shapeDirty && !collidersPending) rebuildShape(r);
    const bool want = r.object->activeInHierarchy() && !r.object->pendingDestroy();
    if (want && !r.inWorld) {
      join(r);
      continue;
    }
    if (!want) {
      leave(r);
      continue;
    }
    if (r.object->layer() != r.layer) {
      r.layer = r.object->layer();
      refilter(r);
    }
    Vec3 p;
    Quat q;
    currentPose(r, frames, p, q);
    if (r.component->isKinematic()) {
      btTransform t = toBt(p, q);
      r.body->setWorldTransform(t);
      r.body->setInterpolationWorldTransform(t);
      r.syncedPosition = p;
      r.syncedRotation = q;
      continue;
    }
    const bool moved = !samePosition(p, r.syncedPosition);
    const bool turned = !sameRotation(q, r.syncedRotation);
    if (!moved && !turned) continue;
    // Game code placed the object: move the body there, keeping its velocities.
    btTransform t = r.body->getWorldTransform();
    // Position and rotation are carried over separately. When game code changes just the position,
    // the body keeps its own rotation rather than a copy rounded on its way through the scene.
    if (moved) t.setOrigin(toBt(p));
    if (turned) t.setRotation(toBt(glm::normalize(q)));
    r.body->setCenterOfMassTransform(t);
    if (moved) r.syncedPosition = p;
    if (turned) r.syncedRotation = q;
  }
}

// Runs after syncBodies because a following trigger needs its body's final transform and inWorld
// flag for this step. A trigger whose body is out of the world is taken out as well.
void WorldImpl::syncColliders() {
  for (auto& cp : colliders) {
    ColliderRecord& c = *cp;
    if (!c.collisionObject) continue;
    const bool want = c.object->activeInHierarchy() && !c.object->pendingDestroy() &&
                      (!c.follows || c.follows->inWorld);
    if (!want) {
      if (c.inWorld) world->removeCollisionObject(c.collisionObject.get());
      c.inWorld = false;
      continue;
    }
    if (c.follows) {
      c.collisionObject->setWorldTransform(c.follows->body->getWorldTransform() * c.offset);
    } else {
      Vec3 p;
      Quat q;
      worldPose(*c.object, p, q);
      // A static collider is placed on joining and later only when its object has moved, so an
      // unmoved one costs just the comparison. The remembered pose is the object's, not the centre
      // given to Bullet, because the object's pose is what the next comparison reads.
      if (!c.inWorld || !samePosition(p, c.syncedPosition) || !sameRotation(q, c.syncedRotation)) {
        const Vec3 center = q * (c.component->center() * c.object->lossyScale()) + p;
        c.collisionObject->setWorldTransform(toBt(center, q));
        c.syncedPosition = p;
        c.syncedRotation = q;
        if (c.inWorld) world->updateSingleAabb(c.collisionObject.get());
      }
    }
    if (!c.inWorld) {
      c.layer = c.object->layer();
      world->addCollisionObject(c.collisionObject.get(), groupOf(c.layer), maskOf(c.layer));
      // A still collider rests, as Bullet lets a still body rest, so two of them (a ring post
      // and the floor) are never tested against each other; a moving body wakes nothing here,
      // it is never allowed to sleep.
      if (!c.follows) c.collisionObject->setActivationState(ISLAND_SLEEPING);
      c.inWorld = true;
    } else if (c.object->layer() != c.layer) {
      c.layer = c.object->layer();
      world->removeCollisionObject(c.collisionObject.get());
      world->addCollisionObject(c.collisionObject.get(), groupOf(c.layer), maskOf(c.layer));
    }
  }
}

// A constraint is in the world only while its own body, and the connected one if there is one, are
// in it too. This is why it runs after syncBodies.
void WorldImpl::syncJoints() {
  for (auto& jp : joints) {
    JointRecord& j = *jp;
    if (!j.constraint) continue;
    const bool want = j.component->object().activeInHierarchy() && j.own && j.own->inWorld &&
                      (!j.connected || j.connected->inWorld);
    if (want != j.inWorld) {
      if (want) {
        // Bullet's second argument asks to disable collisions between the linked bodies, the
        // opposite of enableCollision_, hence the negation.
        world->addConstraint(j.constraint.get(), !j.component->enableCollision_);
      } else {
        world->removeConstraint(j.constraint.get());
      }
      j.inWorld = want;
    }
    if (!j.inWorld || !j.hinge) continue;
    auto& hinge = static_cast<HingeJoint&>(*j.component);
    if (!hinge.useMotor_ || !hinge.motor_.freeSpin) continue;
    // Free spin: the motor only drives. While the joint already turns at least as fast as the
    // target in the target's direction, the motor lets it run instead of braking it.
    const float target = hinge.motor_.targetVelocity;
    const float speed = hinge.velocity();
    // With a target of 5, the motor drives at speed 3 and is off at speed 7. With a target of -5
    // it drives at -3 and is off at -7. A target of 0 never drives, so a free-spinning joint is
    // not held still.
    const bool drive = (target > 0.0f && speed < target) || (target < 0.0f && speed > target);
    j.hingeConstraint()->enableMotor(drive);
  }
}

// Runs before every step because Bullet clears the accumulated forces at the end of each one. The
// body found for a force is stored in the list and looked up again after releaseBody has reset it
// to null.
void WorldImpl::applyConstantForces() {
  for (auto& [force, body] : forces) {
    const SceneObject& o = force->object();
    if (!o.activeInHierarchy()) continue;
    if (!body) {
      RigidBody* rb = o.getComponent<RigidBody>();
      body = rb ? rb->record_ : nullptr;
      if (!body) continue;
    }
    if (!body->inWorld || body->component->isKinematic()) continue;
    btRigidBody& b = *body->body;
    const btMatrix3x3& basis = b.getWorldTransform().getBasis();
    const Vec3& f = force->force();
    const Vec3& rf = force->relativeForce();
    const Vec3& t = force->torque();
    const Vec3& rt = force->relativeTorque();
    if (f != Vec3(0.0f)) b.applyCentralForce(toBt(f));
    // The relative force and torque are given in the body's own axes, so the body's rotation turns
    // them into world space, which is what Bullet expects.
    if (rf != Vec3(0.0f)) b.applyCentralForce(basis * toBt(rf));
    if (t != Vec3(0.0f)) b.applyTorque(toBt(t));
    if (rt != Vec3(0.0f)) b.applyTorque(basis * toBt(rt));
  }
}

// The order matters. Colliders are resolved before bodies so that shapes are complete when bodies
// join; bodies come before the colliders that follow them and before the joints that need both
// ends in the world; forces come last, once it is known which bodies take part.
void WorldImpl::prepare() {
  if (orderDirty) sortBodies();
  if (collidersPending) resolveColliders();
  syncBodies();
  syncColliders();
  if (jointsPending) resolveJoints();
  syncJoints();
  applyConstantForces();
}

// Copies the simulated poses to the objects, ancestors before descendants. Kinematic bodies are
// skipped because their pose comes from the object. The pose written is remembered as synced,
// which lets the next syncBodies tell a move by game code from the simulation's own result.
void WorldImpl::afterStep() {
  ParentFrames frames;
  for (auto& rp : bodies) {
    BodyRecord& r = *rp;
    if (!r.inWorld || r.component->isKinematic()) continue;
    btRigidBody& b = *r.body;
    const btTransform& t = b.getWorldTransform();
    if (!finite(t.getOrigin()) || !finite(b.getLinearVelocity()) ||
        !finite(b.getAngularVelocity()) || !std::isfinite(t.getRotation().w())) {
      if (!r.nonFinite) {
        r.nonFinite = true;
        ++nonFiniteBodies;
        log::error("body of '{}' left the finite numbers; its object keeps its last pose",
                   r.object->path());
      }
      // The object's pose and the synced pose are left alone, so the bad numbers do not reach the
      // scene. The flag makes the log line and the count happen once for the body rather than at
      // each step.
      continue;
    }
    // Motors and solver pushes can spin a light part faster than damping could stop it, so
    // the cap is applied after the step.
    const float cap = r.component->maxAngularVelocity();
    const btVector3 w = b.getAngularVelocity();
    const btScalar speed = w.length();
    // The axis of spin is kept and only its speed cut: at speed 20 with a cap of 7 the vector is
    // multiplied by 0.35. This step's pose was already computed with the faster spin.
    if (speed > cap) b.setAngularVelocity(w * (cap / speed));

    const Vec3 p = fromBt(t.getOrigin());
    const Quat q = fromBt(t.getRotation());
    SceneObject& o = *r.object;
    const SceneObject* parent = o.parent();
    if (!parent) {
      o.setLocalPosition(p);
      o.setLocalRotation(q);
    } else if (r.ancestorIsBody) {
      // The body above was written earlier in this same loop, so the parent's frame has just
      // changed. Going through the object uses its new pose, where a cached frame could still hold
      // the old one.
      o.setWorldPose(p, q);
    } else {
      frames.use(parent);
      frames.needInverse();
      o.setLocalPosition(Vec3(frames.inverse * Vec4(p, 1.0f)));
      o.setLocalRotation(frames.inverseRotation * q);
    }
    r.syncedPosition = p;
    r.syncedRotation = q;
  }
}

// Turns Bullet's manifolds into one sorted list of touching collider pairs, each with a range in
// `points`. Contacts are sorted out by collider, not by body, so one pair of bodies can give
// several touching pairs.
void WorldImpl::collectContacts() {
  rawPoints.clear();
  const float offset = settings.contactOffset;
  const int manifolds = dispatcher->getNumManifolds();
  for (int i = 0; i < manifolds; ++i) {
    const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    const int count = m->getNumContacts();
    if (count == 0) continue;
    const auto* o0 = static_cast<const PhysicsOwner*>(m->getBody0()->getUserPointer());
    const auto* o1 = static_cast<const PhysicsOwner*>(m->getBody1()->getUserPointer());
    if (!o0 || !o1) continue;
    for (int k = 0; k < count; ++k) {
      const btManifoldPoint& pt = m->getContactPoint(k);
      // Bullet keeps points for shapes that are close but still apart, with a positive distance.
      // With an offset of 0.01, a point at 0.015 is dropped, while one at -0.002, already
      // overlapping, is kept.
      if (pt.getDistance() > offset) continue;
      Collider* c0 = o0->kind == PhysicsOwner::Kind::Body ? o0->body->colliderAt(pt.m_index0)
                                                          : o0->collider->component;
      Collider* c1 = o1->kind == PhysicsOwner::Kind::Body ? o1->body->colliderAt(pt.m_index1)
                                                          : o1->collider->component;
      if (!c0 || !c1 || c0 == c1) continue;
      ContactPoint cp;
      cp.point = fromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * btScalar(0.5));
      // Bullet's normal points from the second object to the first.
      cp.normal = fromBt(pt.m_normalWorldOnB);
      cp.separation = pt.getDistance();
      // The collider with the lower serial is stored as `a`, so a pair looks the same whichever
      // way round Bullet holds it. The normal is turned to match and points from b towards a in
      // both branches.
      if (c0->serial() < c1->serial()) {
        rawPoints.push_back({c0->serial(), c1->serial(), c0, c1, cp});
      } else {
        cp.normal = -cp.normal;
        rawPoints.push_back({c1->serial(), c0->serial(), c1, c0, cp});
      }
    }
  }
  // Bullet's manifold order is deterministic but says nothing to game code; sort by the
  // colliders' registration order so callbacks come in an order a designer can reason about.
  std::stable_sort(rawPoints.begin(), rawPoints.end(), [](const RawPoint& x, const RawPoint& y) {
    return x.a != y.a ? x.a < y.a : x.b < y.b;
  });
  touching.clear();
  points.clear();
  for (const RawPoint& raw : rawPoints) {
    // The points are sorted, so those of one pair stand together and a change of key starts a new
    // pair. Raw keys (3,7), (3,7), (3,9) give two pairs, the first with points 0 and 1, the second
    // with point 2.
    if (touching.empty() || touching.back().a != raw.a || touching.back().b != raw.b) {
      TouchingPair pair;
      pair.a = raw.a;
      pair.b = raw.b;
      pair.colliderA = raw.colliderA;
      pair.colliderB = raw.colliderB;
      pair.trigger = raw.colliderA->isTrigger() || raw.colliderB->isTrigger();
      // An index stays valid while `points` grows. It also survives the removal of trigger-only
      // pairs below, because their points stay in the list and nothing after them shifts.
      pair.firstPoint = static_cast<std::uint32_t>(points.size());
      touching.push_back(pair);
    }
    points.push_back(raw.point);
    ++touching.back().pointCount;
  }
  // Two triggers report nothing to each other.
  touching.erase(std::remove_if(touching.begin(), touching.end(),
                                [](const TouchingPair& p) {
                                  return p.colliderA->isTrigger() && p.colliderB->isTrigger();
                                }),
                 touching.end());
}

namespace {

// Tells one side of a pair about the other. The receivers are the behaviours on the collider's own
// object and, if the body sits on a different object, those on the body's object too. `flip`
// reverses the normals, so each side sees them pointing towards itself. Trigger pairs get no
// Contact and have a callback for the begin only.
void deliver(WorldImpl& w, Collider& self, Collider& other, bool begin, bool trigger,
             const std::vector<ContactPoint>& points, bool flip) {
  const std::uint64_t selfSerial = self.serial();
  auto alive = [&] {
    return w.liveColliders.count(selfSerial) != 0 && w.liveColliders.count(other.serial()) != 0;
  };
  Contact contact;
  if (!trigger) {
    contact.thisCollider = &self;
    contact.otherCollider = &other;
    contact.otherObject = &other.object();
    contact.points = points;
    if (flip)
      for (auto& p : contact.points) p.normal = -p.normal;
    RigidBody* mine = self.attachedRigidBody();
    RigidBody* theirs = other.attachedRigidBody();
    // The velocity of this side as seen from the other, read after the step, so it already
    // includes the solver's response to the contact. A side without a body counts as standing
    // still.
    contact.relativeVelocity =
        (mine ? mine->velocity() : Vec3(0.0f)) - (theirs ? theirs->velocity() : Vec3(0.0f));
  }
  SceneObject* targets[2] = {&self.object(), nullptr};
  if (RigidBody* body = self.attachedRigidBody(); body && &body->object() != &self.object())
    targets[1] = &body->object();
  std::vector<Behaviour*> receivers;
  for (SceneObject* target : targets) {
    if (!target) continue;
    receivers.clear();
    // Receivers are gathered before the first call, so a callback that adds a component does not
    // disturb the loop over the object's component list.
    for (const auto& c : target->components())
      if (auto* b = dynamic_cast<Behaviour*>(c.get())) receivers.push_back(b);
    for (Behaviour* b : receivers) {
      // A callback may destroy either side outright (tests do); stop as soon as one is gone.
      if (!alive()) return;
      if (!b->created() || !b->isActiveAndEnabled()) continue;
      if (trigger) {
        if (begin) b->onTriggerEnter(other);
      } else if (begin) {
        b->onContactBegin(contact);
      } else {
        b->onContactEnd(contact);
      }
    }
  }
}

}  // namespace

// Compares this step's pairs with the last step's and reports the difference. A pair present in
// both is silent, so a lasting contact gives one begin and, later, one end.
void WorldImpl::dispatchContacts() {
  begun.clear();
  ended.clear();
  auto less = [](const TouchingPair& x, const TouchingPair& y) {
    return x.a != y.a ? x.a < y.a : x.b < y.b;
  };
  std::size_t i = 0, k = 0;
  // Walks both lists once, which works because each is sorted by (a, b). With previous (1,2),
  // (3,4) and touching (3,4), (5,6), the pair (1,2) has ended, (5,6) has begun, and (3,4) moves
  // both indices on.
  while (i < previous.size() || k < touching.size()) {
    if (k == touching.size() || (i < previous.size() && less(previous[i], touching[k]))) {
      ended.push_back(previous[i++]);
    } else if (i == previous.size() || less(touching[k], previous[i])) {
      begun.push_back(touching[k++]);
    } else {
      ++i;
      ++k;
    }
  }
  // The swap comes before any callback, so `previous` already describes this step while handlers
  // run, and the point ranges of the begun pairs now refer to previousPoints.
  previous.swap(touching);
  std::swap(previousPoints, points);
  if (begun.empty() && ended.empty()) return;
  // Ends go first, so that a part that leaves one surface and lands on another within a step
  // is left touching.
  std::vector<ContactPoint> scratch;
  // The loops run over copies because a handler that removes a collider reaches forgetPairsOf,
  // which erases from `begun` and `ended`. The copies still hold pointers to such colliders, so
  // each delivery first looks both serials up in liveColliders.
  const std::vector<TouchingPair> endedNow = ended;
  const std::vector<TouchingPair> begunNow = begun;
  for (const TouchingPair& p : endedNow) {
    if (!liveColliders.count(p.a) || !liveColliders.count(p.b)) continue;
    scratch.clear();
    deliver(*this, *p.colliderA, *p.colliderB, false, p.trigger, scratch, false);
    if (!liveColliders.count(p.a) || !liveColliders.count(p.b)) continue;
    deliver(*this, *p.colliderB, *p.colliderA, false, p.trigger, scratch, true);
  }
  for (const TouchingPair& p : begunNow) {
    if (!liveColliders.count(p.a) || !liveColliders.count(p.b)) continue;
    // forgetPairsOf drops pairs but leaves previousPoints alone, so these ranges hold even after
    // an earlier handler has removed a collider. Ended pairs are delivered without points.
    scratch.assign(previousPoints.begin() + p.firstPoint,
                   previousPoints.begin() + p.firstPoint + p.pointCount);
    deliver(*this, *p.colliderA, *p.colliderB, true, p.trigger, scratch, false);
    if (!liveColliders.count(p.a) || !liveColliders.count(p.b)) continue;
    deliver(*this, *p.colliderB, *p.colliderA, true, p.trigger, scratch, true);
  }
}

}  // namespace detail

// PhysicsWorld

using detail::BodyRecord;
using detail::ColliderRecord;
using detail::JointRecord;

PhysicsWorld::PhysicsWorld(PhysicsSettings settings)
    : impl_(std::make_unique<detail::WorldImpl>(settings)) {}

PhysicsWorld::~PhysicsWorld() = default;

const PhysicsSettings& PhysicsWorld::settings() const {
  return impl_->settings;
}

// The remembered layer -1 differs from every layer in 0..31, so the next sync sees a change and
// adds each object again with masks taken from the new table.
void PhysicsWorld::setLayersCollide(int a, int b, bool collide) {
  impl_->settings.setLayersCollide(a, b, collide);
  // Refilter every body and collider at the next step.
  for (auto& r : impl_->bodies) r->layer = -1;
  for (auto& c : impl_->colliders) c->layer = -1;
}

// Everything up to collectContacts works on records that no handler can change meanwhile. Handlers
// come last because they may add or remove bodies and colliders, and such changes then wait for
// the next prepare.
void PhysicsWorld::onPhysicsStep(Engine& engine, double stepSeconds) {
  (void)engine;
  detail::WorldImpl& w = *impl_;
  const auto started = std::chrono::steady_clock::now();
  w.stepSeconds = stepSeconds;
  w.prepare();
  // One fixed step with no internal substeps, so the simulation advances exactly as the
  // engine's clock does.
  const auto simulating = std::chrono::steady_clock::now();
  w.world->stepSimulation(static_cast<btScalar>(stepSeconds), 0,
                          static_cast<btScalar>(stepSeconds));
  w.solverWallSeconds +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - simulating).count();
  ++w.steps;
  w.afterStep();
  w.collectContacts();
  // The figure is the simulation's own cost; the game's contact handlers run after it.
  w.stepWallSeconds +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  w.dispatchContacts();
}

void PhysicsWorld::dumpState(Json& root) const {
  Json& out = root["physics"];
  out["bodies"] = bodyCount();
  out["simulatedBodies"] = simulatedBodyCount();
  out["constraints"] = constraintCount();
  out["touchingPairs"] = touchingPairCount();
  out["steps"] = stepCount();
  // Rounds to one decimal: 12.345 becomes 123.45, then 123, then 12.3. The hash below is written
  // as 16 hex digits because a JSON number read as a double cannot hold all 64 bits.
  out["meanStepMicros"] = std::round(meanStepMicros() * 10.0) / 10.0;
  out["meanSolverMicros"] = std::round(meanSolverMicros() * 10.0) / 10.0;
  out["nonFiniteBodies"] = nonFiniteBodyCount();
  out["stateHash"] = fmt::format("{:016x}", stateHash());
}

namespace {

struct RayCallback : btCollisionWorld::ClosestRayResultCallback {
  RayCallback(const btVector3& from, const btVector3& to)
      : btCollisionWorld::ClosestRayResultCallback(from, to) {}
  int childIndex = -1;
  // Triggers carry CF_NO_CONTACT_RESPONSE, so rays pass through them and can hit what lies behind.
  // The group and mask test is left to the base class.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (object && (object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE))
      return false;
    return btCollisionWorld::ClosestRayResultCallback::needsCollision(proxy);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorld) override {
    // For a compound shape, Bullet passes the child's index in the triangle field. Bullet reports
    // only hits nearer than the best so far, so the last index stored belongs to the closest hit.
    // It stays -1 for a plain shape.
    childIndex = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
    return btCollisionWorld::ClosestRayResultCallback::addSingleResult(result, normalInWorld);
  }
};

}  // namespace

std::optional<RaycastHit> PhysicsWorld::raycast(const Vec3& origin, const Vec3& direction,
                                                float maxDistance, std::uint32_t layerMask) const {
  // The second test is written as a negation so that a NaN distance is refused along with zero and
  // negative ones.
  if (glm::length(direction) < 1e-9f || !(maxDistance > 0.0f)) return std::nullopt;
  const Vec3 to = origin + glm::normalize(direction) * maxDistance;
  RayCallback cb(detail::toBt(origin), detail::toBt(to));
  // All group bits are set, so an object's own mask does not turn the ray away unless that mask is
  // empty. The caller's layerMask then chooses by the object's group.
  cb.m_collisionFilterGroup = -1;
  cb.m_collisionFilterMask = static_cast<int>(layerMask);
  impl_->world->rayTest(cb.m_rayFromWorld, cb.m_rayToWorld, cb);
  if (!cb.hasHit()) return std::nullopt;
  const auto* owner =
      static_cast<const detail::PhysicsOwner*>(cb.m_collisionObject->getUserPointer());
  if (!owner) return std::nullopt;
  RaycastHit hit;
  if (owner->kind == detail::PhysicsOwner::Kind::Body) {
    hit.rigidBody = owner->body->component;
    hit.collider = owner->body->colliderAt(cb.childIndex);
  } else {
    hit.collider = owner->collider->component;
    hit.rigidBody = hit.collider->attachedRigidBody();
  }
  hit.object = hit.collider ? &hit.collider->object() : owner->object;
  hit.point = detail::fromBt(cb.m_hitPointWorld);
  hit.normal = detail::fromBt(cb.m_hitNormalWorld);
  // The hit fraction runs from 0 at the origin to 1 at the far end, so 0.25 on a ray of length 40
  // gives a distance of 10, whatever the length of `direction`.
  hit.distance = cb.m_closestHitFraction * maxDistance;
  return hit;
}

std::size_t PhysicsWorld::bodyCount() const {
  return impl_->bodies.size();
}

std::size_t PhysicsWorld::simulatedBodyCount() const {
  return static_cast<std::size_t>(std::count_if(impl_->bodies.begin(), impl_->bodies.end(),
                                                [](const auto& b) { return b->inWorld; }));
}

std::size_t PhysicsWorld::constraintCount() const {
  return static_cast<std::size_t>(impl_->world->getNumConstraints());
}

std::size_t PhysicsWorld::touchingPairCount() const {
  return impl_->previous.size();
}

// Covers the whole stepSimulation call, collision detection included, and not just the constraint
// solver. Before the first step the result is 0, which avoids a division by zero.
double PhysicsWorld::meanSolverMicros() const {
  const detail::WorldImpl& w = *impl_;
  return w.steps == 0 ? 0.0 : w.solverWallSeconds * 1e6 / static_cast<double>(w.steps);
}

double PhysicsWorld::meanStepMicros() const {
  const detail::WorldImpl& w = *impl_;
  return w.steps == 0 ? 0.0 : w.stepWallSeconds * 1e6 / static_cast<double>(w.steps);
}

std::uint64_t PhysicsWorld::stepCount() const {
  return impl_->steps;
}

std::size_t PhysicsWorld::nonFiniteBodyCount() const {
  return impl_->nonFiniteBodies;
}

namespace {

// FNV-1a over the bit patterns of a body's pose and velocities, so any difference at all shows.
void mixBody(std::uint64_t& h, const BodyRecord& b) {
  auto mix = [&h](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      h ^= bytes[i];
      h *= 1099511628211ull;
    }
  };
  const btTransform& t = b.body->getWorldTransform();
  const btQuaternion q = t.getRotation();
  const btScalar values[] = {t.getOrigin().x(),
                             t.getOrigin().y(),
                             t.getOrigin().z(),
                             q.x(),
                             q.y(),
                             q.z(),
                             q.w(),
                             b.body->getLinearVelocity().x(),
                             b.body->getLinearVelocity().y(),
                             b.body->getLinearVelocity().z(),
                             b.body->getAngularVelocity().x(),
                             b.body->getAngularVelocity().y(),
                             b.body->getAngularVelocity().z()};
  mix(values, sizeof(values));
  // The flag is hashed too, so a body that leaves the world changes the hash even if its pose and
  // velocities stay the same.
  const unsigned char in = b.inWorld ? 1 : 0;
  mix(&in, 1);
}

constexpr std::uint64_t kFnvOffset = 1469598103934665603ull;

}  // namespace

// sortBodies reorders the list by depth in the scene, so the bodies are hashed in serial order
// instead. Moving an object in the hierarchy does not by itself change the order in which they are
// mixed.
std::uint64_t PhysicsWorld::stateHash() const {
  std::vector<const BodyRecord*> ordered;
  for (const auto& b : impl_->bodies) ordered.push_back(b.get());
  std::sort(ordered.begin(), ordered.end(),
            [](const BodyRecord* a, const BodyRecord* b) { return a->serial < b->serial; });
  std::uint64_t h = kFnvOffset;
  for (const BodyRecord* b : ordered) mixBody(h, *b);
  return h;
}

std::vector<PhysicsWorld::BodyHash> PhysicsWorld::bodyHashes() const {
  std::vector<const BodyRecord*> ordered;
  for (const auto& b : impl_->bodies) ordered.push_back(b.get());
  std::sort(ordered.begin(), ordered.end(),
            [](const BodyRecord* a, const BodyRecord* b) { return a->serial < b->serial; });
  std::vector<BodyHash> out;
  out.reserve(ordered.size());
  for (const BodyRecord* b : ordered) {
    BodyHash entry;
    // Climbs from the body's object to the root and puts each name in front: "hand", then
    // "arm/hand", then "torso/arm/hand".
    for (const SceneObject* o = b->object; o; o = o->parent())
      entry.path = entry.path.empty() ? o->name() : o->name() + "/" + entry.path;
    // Each entry starts from the same value instead of carrying on from the body before it, so a
    // difference in one body shows in that entry alone.
    entry.hash = kFnvOffset;
    mixBody(entry.hash, *b);
    out.push_back(std::move(entry));
  }
  return out;
}

// Builds the record with an empty shape and leaves the body outside the world; the next prepare,
// or joinNow, gives it its colliders and adds it. No motion state is passed, because syncBodies
// and afterStep carry the poses themselves. Adding a registered body again does nothing.
void PhysicsWorld::add(RigidBody& body) {
  detail::WorldImpl& w = *impl_;
  if (body.record_) return;
  auto record = std::make_unique<BodyRecord>();
  BodyRecord& r = *record;
  r.component = &body;
  r.object = &body.object();
  // Bodies and colliders draw from the same counter, so a serial names one object among both
  // kinds.
  r.serial = w.nextSerial++;
  r.owner.kind = detail::PhysicsOwner::Kind::Body;
  r.owner.body = &r;
  r.owner.object = r.object;
  r.shape = std::make_unique<btEmptyShape>();
  btRigidBody::btRigidBodyConstructionInfo info(body.isKinematic() ? 0.0f : body.mass(), nullptr,
                                                r.shape.get(), btVector3(0, 0, 0));
  r.body = std::make_unique<btRigidBody>(info);
  r.body->setUserPointer(&r.owner);
  Vec3 p;
  Quat q;
  detail::worldPose(*r.object, p, q);
  r.body->setCenterOfMassTransform(detail::toBt(p, q));
  r.syncedPosition = p;
  r.syncedRotation = q;
  body.world_ = this;
  body.record_ = &r;
  // Colliders registered before this body that belong to it were taken for static ones; give
  // them to the body instead.
  for (auto& c : w.colliders) {
    if (!c->resolved || c->body || c->component->attachedRigidBody() != &body) continue;
    w.dropStandalone(*c);
    c->resolved = false;
    w.collidersPending = true;
  }
  w.bodies.push_back(std::move(record));
  w.orderDirty = true;
  w.collidersPending = true;
  w.jointsPending = true;
}

// releaseBody has to run while the record still exists, since joints, forces and colliders point
// at it. If this was the last object in the world, the broadphase is replaced as well.
void PhysicsWorld::remove(RigidBody& body) {
  detail::WorldImpl& w = *impl_;
  BodyRecord* r = body.record_;
  if (!r) return;
  w.releaseBody(*r);
  body.record_ = nullptr;
  body.world_ = nullptr;
  w.bodies.erase(
      std::find_if(w.bodies.begin(), w.bodies.end(), [r](const auto& b) { return b.get() == r; }));
  w.freshBroadphaseWhenEmpty();
}

// Only registers the collider. The serial given here fixes its place in its body's shape and in
// the order of contact callbacks, and the entry in liveColliders is what lets a delivery find out
// that a collider has gone.
void PhysicsWorld::add(Collider& collider) {
  detail::WorldImpl& w = *impl_;
  if (collider.record_) return;
  auto record = std::make_unique<ColliderRecord>();
  record->component = &collider;
  record->object = &collider.object();
  record->serial = w.nextSerial++;
  collider.serial_ = record->serial;
  collider.world_ = this;
  collider.record_ = record.get();
  w.liveColliders[record->serial] = &collider;
  w.colliders.push_back(std::move(record));
  w.collidersPending = true;
}

void PhysicsWorld::remove(Collider& collider) {
  detail::WorldImpl& w = *impl_;
  ColliderRecord* c = collider.record_;
  if (!c) return;
  w.forgetPairsOf(c->serial);
  w.liveColliders.erase(c->serial);
  // A collider that is part of a body has no object of its own to remove. It is taken off the
  // body's list, and shapeDirty makes a later sync rebuild the shape, mass properties and material
  // without it.
  if (c->body) {
    auto& list = c->body->colliders;
    list.erase(std::remove(list.begin(), list.end(), &collider), list.end());
    c->body->shapeDirty = true;
  }
  w.dropStandalone(*c);
  collider.record_ = nullptr;
  collider.world_ = nullptr;
  w.colliders.erase(std::find_if(w.colliders.begin(), w.colliders.end(),
                                 [c](const auto& x) { return x.get() == c; }));
  w.freshBroadphaseWhenEmpty();
}

void PhysicsWorld::add(Joint& joint) {
  detail::WorldImpl& w = *impl_;
  if (joint.record_) return;
  auto record = std::make_unique<JointRecord>();
  record->component = &joint;
  record->hinge = joint.isHinge();
  joint.record_ = record.get();
  joint.world_ = this;
  w.joints.push_back(std::move(record));
  w.jointsPending = true;
}

// The constraint is dropped before the record is erased, because it carries a pointer back to that
// record.
void PhysicsWorld::remove(Joint& joint) {
  detail::WorldImpl& w = *impl_;
  JointRecord* j = joint.record_;
  if (!j) return;
  w.dropConstraint(*j);
  w.joints.erase(
      std::find_if(w.joints.begin(), w.joints.end(), [j](const auto& x) { return x.get() == j; }));
  joint.record_ = nullptr;
  joint.world_ = nullptr;
}

// A force that is already listed is not added twice, which would apply it twice in every step. Its
// body starts as null and is looked up when the force is first applied, so the two can be
// registered in either order.
void PhysicsWorld::add(ConstantForce& force) {
  auto& list = impl_->forces;
  if (std::find_if(list.begin(), list.end(), [&](const auto& f) { return f.first == &force; }) ==
      list.end())
    list.emplace_back(&force, nullptr);
  force.world_ = this;
}

void PhysicsWorld::remove(ConstantForce& force) {
  auto& list = impl_->forces;
  list.erase(
      std::remove_if(list.begin(), list.end(), [&](const auto& f) { return f.first == &force; }),
      list.end());
  force.world_ = nullptr;
}

// Does at once what the next syncBodies would do, under the same conditions: the object must be
// active and not about to be destroyed. join settles the pending colliders itself, so the body
// comes in with its full shape.
void PhysicsWorld::joinNow(RigidBody& body) {
  BodyRecord* r = body.record_;
  if (!r || r->inWorld) return;
  if (!r->object->activeInHierarchy() || r->object->pendingDestroy()) return;
  if (impl_->orderDirty) impl_->sortBodies();
  impl_->join(*r);
}

}  // namespace rb
