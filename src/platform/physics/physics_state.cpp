// Saving and restoring a physics world between steps, and the canonical collision mode that
// makes a restored world step exactly as the one that never went back.

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/core/state_buffer.h"
#include "platform/physics/detail/physics_internal.h"

namespace rb {

namespace detail {

namespace {

// A pair cache that can be put in order of its proxies' ids without losing the collision
// algorithms (and so the manifolds) of its pairs, which Bullet's own sort destroys.
class SortedPairCache : public btHashedOverlappingPairCache {
 public:
  void sortInPlace() {
    btBroadphasePairArray& pairs = getOverlappingPairArray();
    if (pairs.size() < 2) return;
    pairs.quickSort(btBroadphasePairSortPredicate());
    // The hash chains index the array, so they are rebuilt for the new order, as Bullet does
    // when it grows the table.
    const int capacity = pairs.capacity();
    m_hashTable.resize(capacity);
    m_next.resize(capacity);
    for (int i = 0; i < capacity; ++i) {
      m_hashTable[i] = BT_NULL_PAIR;
      m_next[i] = BT_NULL_PAIR;
    }
    for (int i = 0; i < pairs.size(); ++i) {
      const unsigned a = static_cast<unsigned>(pairs[i].m_pProxy0->getUid());
      const unsigned b = static_cast<unsigned>(pairs[i].m_pProxy1->getUid());
      const int slot = static_cast<int>(hash(a, b) & static_cast<unsigned>(capacity - 1));
      m_next[i] = m_hashTable[slot];
      m_hashTable[slot] = i;
    }
  }

 private:
  // The same hash as the cache's own lookups use (Thomas Wang's), which it keeps private.
  static unsigned hash(unsigned proxyId1, unsigned proxyId2) {
    unsigned key = proxyId1 | (proxyId2 << 16);
    key += ~(key << 15);
    key ^= (key >> 10);
    key += (key << 3);
    key ^= (key >> 6);
    key += ~(key << 11);
    key ^= (key >> 16);
    return key;
  }
};

// Tests every pair of boxes each step, against the boxes of this step only, so the pairs
// depend on where the bodies are and not on where they have been; then sorts them.
class CanonicalBroadphase : public btSimpleBroadphase {
 public:
  // Each proxy is an object of the scene; a match has a few dozen.
  static constexpr int kMaxProxies = 2048;
  CanonicalBroadphase()
      : btSimpleBroadphase(kMaxProxies, new (btAlignedAlloc(sizeof(SortedPairCache), 16))
                                            SortedPairCache()),
        cache_(static_cast<SortedPairCache*>(getOverlappingPairCache())) {}
  ~CanonicalBroadphase() override {
    cache_->~SortedPairCache();
    btAlignedFree(cache_);
  }
  void calculateOverlappingPairs(btDispatcher* dispatcher) override {
    btSimpleBroadphase::calculateOverlappingPairs(dispatcher);
    cache_->sortInPlace();
  }
  SortedPairCache& cache() { return *cache_; }

 private:
  SortedPairCache* cache_;
};

// The number of child slots of a compound algorithm, which it keeps to itself.
struct CompoundChildren : btCompoundCollisionAlgorithm {
  static int count(const btCompoundCollisionAlgorithm& algorithm) {
    return static_cast<const CompoundChildren&>(algorithm).m_childCollisionAlgorithms.size();
  }
  static btCollisionAlgorithm*& slot(btCompoundCollisionAlgorithm& algorithm, int index) {
    return static_cast<CompoundChildren&>(algorithm).m_childCollisionAlgorithms[index];
  }
  static bool swapped(const btCompoundCollisionAlgorithm& algorithm) {
    return static_cast<const CompoundChildren&>(algorithm).m_isSwapped;
  }
};

// Makes the child algorithms along a saved manifold's path exist, as the step that saved it
// had them: a child whose box no longer meets the other body's in the compound's own tree is
// not met again by a fresh pass, yet its algorithm lives on (and its points are refreshed and
// solved) while the world boxes still touch.
void ensurePath(btCollisionAlgorithm* algorithm, const btCollisionObjectWrapper& w0,
                const btCollisionObjectWrapper& w1, const std::vector<std::int16_t>& path,
                std::size_t depth, btDispatcher& dispatcher, const btDispatcherInfo& info) {
  if (!algorithm) return;
  if (depth == path.size()) {
    btManifoldArray manifolds;
    algorithm->getAllContactManifolds(manifolds);
    if (manifolds.size() == 0) {
      // The manifold of a convex pair is made at its first pass.
      btManifoldResult result(&w0, &w1);
      algorithm->processCollision(&w0, &w1, info, &result);
    }
    return;
  }
  auto* compound = dynamic_cast<btCompoundCollisionAlgorithm*>(algorithm);
  if (!compound) return;
  const int index = path[depth];
  if (index < 0 || index >= CompoundChildren::count(*compound)) return;
  const bool swapped = CompoundChildren::swapped(*compound);
  const btCollisionObjectWrapper& compoundWrap = swapped ? w1 : w0;
  const btCollisionObjectWrapper& otherWrap = swapped ? w0 : w1;
  const auto* shape = static_cast<const btCompoundShape*>(compoundWrap.getCollisionShape());
  if (index >= shape->getNumChildShapes()) return;
  const btTransform childWorld = compoundWrap.getWorldTransform() * shape->getChildTransform(index);
  btCollisionObjectWrapper childWrap(&compoundWrap, shape->getChildShape(index),
                                     compoundWrap.getCollisionObject(), childWorld, -1, index);
  btCollisionAlgorithm*& child = CompoundChildren::slot(*compound, index);
  if (!child) child = dispatcher.findAlgorithm(&childWrap, &otherWrap, nullptr, BT_CONTACT_POINT_ALGORITHMS);
  ensurePath(child, childWrap, otherWrap, path, depth + 1, dispatcher, info);
}

// Walks the manifolds of one pair's algorithm in child order, giving each the path of
// compound children that leads to it.
template <typename Visit>
void walkManifolds(btCollisionAlgorithm* algorithm, std::vector<std::int16_t>& path, Visit&& visit) {
  if (!algorithm) return;
  if (auto* compound = dynamic_cast<btCompoundCollisionAlgorithm*>(algorithm)) {
    // Compound against compound is kept on this algorithm in the canonical mode, so every
    // child algorithm is reachable by its index.
    const int children = CompoundChildren::count(*compound);
    for (int i = 0; i < children; ++i) {
      path.push_back(static_cast<std::int16_t>(i));
      walkManifolds(compound->getChildAlgorithm(i), path, visit);
      path.pop_back();
    }
    return;
  }
  btManifoldArray manifolds;
  algorithm->getAllContactManifolds(manifolds);
  for (int i = 0; i < manifolds.size(); ++i) visit(manifolds[i], path, i);
}

// Frees the algorithm if nothing under it holds a contact point; says whether anything does.
bool dropIfEmpty(btCollisionAlgorithm*& algorithm, btDispatcher& dispatcher) {
  if (!algorithm) return false;
  bool holds = false;
  if (auto* compound = dynamic_cast<btCompoundCollisionAlgorithm*>(algorithm)) {
    const int children = CompoundChildren::count(*compound);
    for (int i = 0; i < children; ++i)
      holds = dropIfEmpty(CompoundChildren::slot(*compound, i), dispatcher) || holds;
  } else {
    btManifoldArray manifolds;
    algorithm->getAllContactManifolds(manifolds);
    for (int i = 0; i < manifolds.size() && !holds; ++i) holds = manifolds[i]->getNumContacts() > 0;
  }
  if (!holds) {
    // As the pair cache frees a pair's algorithm: the destructor gives back its manifolds.
    algorithm->~btCollisionAlgorithm();
    dispatcher.freeCollisionAlgorithm(algorithm);
    algorithm = nullptr;
  }
  return holds;
}

}  // namespace

void CanonicalDispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* pairs,
                                                    const btDispatcherInfo& info,
                                                    btDispatcher* dispatcher) {
  btCollisionDispatcher::dispatchAllCollisionPairs(pairs, info, dispatcher);
  if (canonical && pairs) {
    dropEmptyAlgorithms(*pairs);
    sortManifolds(*pairs);
  }
}

void CanonicalDispatcher::dropEmptyAlgorithms(btOverlappingPairCache& pairs) {
  btBroadphasePairArray& array = pairs.getOverlappingPairArray();
  for (int i = 0; i < array.size(); ++i) dropIfEmpty(array[i].m_algorithm, *this);
}

void CanonicalDispatcher::sortManifolds(btOverlappingPairCache& pairs) {
  btAlignedObjectArray<btPersistentManifold*> ordered;
  ordered.reserve(m_manifoldsPtr.size());
  for (int i = 0; i < m_manifoldsPtr.size(); ++i) m_manifoldsPtr[i]->m_index1a = -1;
  btBroadphasePairArray& array = pairs.getOverlappingPairArray();
  std::vector<std::int16_t> path;
  for (int i = 0; i < array.size(); ++i) {
    walkManifolds(array[i].m_algorithm, path,
                  [&](btPersistentManifold* m, const std::vector<std::int16_t>&, int) {
                    if (m->m_index1a != -1) return;
                    m->m_index1a = ordered.size();
                    ordered.push_back(m);
                  });
  }
  // A manifold no pair leads to (none is expected) keeps its place after the others.
  for (int i = 0; i < m_manifoldsPtr.size(); ++i) {
    btPersistentManifold* m = m_manifoldsPtr[i];
    if (m->m_index1a != -1) continue;
    m->m_index1a = ordered.size();
    ordered.push_back(m);
  }
  m_manifoldsPtr.copyFromArray(ordered);
}

void WorldImpl::makeBroadphase() {
  canonical = canonicalWanted;
  dispatcher->canonical = canonical;
  if (canonical) {
    broadphase = std::make_unique<CanonicalBroadphase>();
    // Bullet's compound-against-compound algorithm keeps its child pairs in a cache of its
    // own, in the order they were met; the general compound algorithm meets them child by
    // child in index order, which a restore can rebuild.
    static btCompoundCollisionAlgorithm::CreateFunc childByChild;
    dispatcher->registerCollisionCreateFunc(COMPOUND_SHAPE_PROXYTYPE, COMPOUND_SHAPE_PROXYTYPE,
                                            &childByChild);
  } else {
    broadphase = std::make_unique<btDbvtBroadphase>();
    dispatcher->registerCollisionCreateFunc(
        COMPOUND_SHAPE_PROXYTYPE, COMPOUND_SHAPE_PROXYTYPE,
        configuration->getCollisionAlgorithmCreateFunc(COMPOUND_SHAPE_PROXYTYPE,
                                                       COMPOUND_SHAPE_PROXYTYPE));
  }
}

}  // namespace detail

using detail::BodyRecord;
using detail::ColliderRecord;
using detail::JointRecord;
using detail::PhysicsOwner;

void PhysicsWorld::setCanonicalCollisions(bool on) {
  impl_->canonicalWanted = on;
  impl_->freshBroadphaseWhenEmpty();
}

bool PhysicsWorld::canonicalCollisions() const {
  return impl_->canonical;
}

bool PhysicsWorld::membershipChangePending() const {
  const detail::WorldImpl& w = *impl_;
  if (w.orderDirty || w.collidersPending || w.jointsPending) return true;
  for (const auto& r : w.bodies) {
    const bool want = r->object->activeInHierarchy() && !r->object->pendingDestroy();
    if (want != r->inWorld) return true;
  }
  for (const auto& c : w.colliders) {
    if (!c->collisionObject) continue;
    const bool want = c->object->activeInHierarchy() && !c->object->pendingDestroy() &&
                      (!c->follows || c->follows->inWorld);
    if (want != c->inWorld) return true;
  }
  return false;
}

namespace {

constexpr std::uint32_t kStateMagic = 0x53505242u;  // "BRPS"

std::uint64_t serialOf(const btCollisionObject* object) {
  const auto* owner = static_cast<const PhysicsOwner*>(object->getUserPointer());
  if (!owner) return 0;
  return owner->kind == PhysicsOwner::Kind::Body ? owner->body->serial : owner->collider->serial;
}

struct BodyState {
  std::uint64_t serial;
  btTransform transform, interpolation;
  btVector3 linear, angular, interpolationLinear, interpolationAngular;
  btVector3 force, torque, push, turn;
  btScalar deactivationTime, hitFraction;
  int activation;
  Vec3 syncedPosition;
  Quat syncedRotation;
  float mass, drag, angularDrag, maxAngular;
  bool useGravity, kinematic, inWorld, nonFinite;
};

struct ColliderState {
  std::uint64_t serial;
  Vec3 syncedPosition;
  Quat syncedRotation;
  bool inWorld;
};

struct JointState {
  btScalar appliedImpulse;
  bool enabled, inWorld, broken, useMotor, useLimits;
  JointMotor motor;
  JointLimits limits;
  SoftJointLimit lowTwist, highTwist, swing1, swing2;
};

struct ForceState {
  Vec3 force, relativeForce, torque, relativeTorque;
};

struct ManifoldHead {
  std::uint64_t serial0, serial1;
  std::uint32_t pathLength;
  std::int32_t slot;
  std::int32_t points;
};

struct PairKey {
  std::uint64_t a, b;
  bool operator<(const PairKey& o) const { return std::tie(a, b) < std::tie(o.a, o.b); }
};

}  // namespace



bool PhysicsWorld::saveState(std::vector<std::uint8_t>& out, std::string& error) const {
  const detail::WorldImpl& w = *impl_;
  if (!w.canonical) {
    error = "the physics world is not in its canonical collision mode";
    return false;
  }
  if (w.orderDirty || w.collidersPending || w.jointsPending) {
    error = "the physics world has bodies, colliders or joints waiting to join";
    return false;
  }
  out.clear();
  StateWriter s(out);
  s.put(kStateMagic);
  s.put(w.steps);
  s.put(static_cast<std::uint32_t>(w.bodies.size()));
  for (const auto& rp : w.bodies) {
    const BodyRecord& r = *rp;
    const btRigidBody& b = *r.body;
    BodyState st{};
    st.serial = r.serial;
    st.transform = b.getWorldTransform();
    st.interpolation = b.getInterpolationWorldTransform();
    st.linear = b.getLinearVelocity();
    st.angular = b.getAngularVelocity();
    st.interpolationLinear = b.getInterpolationLinearVelocity();
    st.interpolationAngular = b.getInterpolationAngularVelocity();
    st.force = b.getTotalForce();
    st.torque = b.getTotalTorque();
    st.push = b.getPushVelocity();
    st.turn = b.getTurnVelocity();
    st.deactivationTime = b.getDeactivationTime();
    st.hitFraction = b.getHitFraction();
    st.activation = b.getActivationState();
    st.syncedPosition = r.syncedPosition;
    st.syncedRotation = r.syncedRotation;
    const RigidBody& c = *r.component;
    st.mass = c.mass_;
    st.drag = c.drag_;
    st.angularDrag = c.angularDrag_;
    st.maxAngular = c.maxAngularVelocity_;
    st.useGravity = c.useGravity_;
    st.kinematic = c.kinematic_;
    st.inWorld = r.inWorld;
    st.nonFinite = r.nonFinite;
    s.put(st);
  }
  s.put(static_cast<std::uint32_t>(w.colliders.size()));
  for (const auto& cp : w.colliders) {
    s.put(ColliderState{cp->serial, cp->syncedPosition, cp->syncedRotation, cp->inWorld});
  }
  s.put(static_cast<std::uint32_t>(w.joints.size()));
  for (const auto& jp : w.joints) {
    const JointRecord& j = *jp;
    JointState st{};
    st.appliedImpulse = j.constraint ? j.constraint->getAppliedImpulse() : 0.0f;
    st.enabled = j.constraint && j.constraint->isEnabled();
    st.inWorld = j.inWorld;
    st.broken = j.broken;
    if (const auto* h = dynamic_cast<const HingeJoint*>(j.component)) {
      st.useMotor = h->useMotor();
      st.useLimits = h->useLimits();
      st.motor = h->motor();
      st.limits = h->limits();
    } else if (const auto* c = dynamic_cast<const CharacterJoint*>(j.component)) {
      st.lowTwist = c->lowTwistLimit();
      st.highTwist = c->highTwistLimit();
      st.swing1 = c->swing1Limit();
      st.swing2 = c->swing2Limit();
    }
    s.put(st);
  }
  s.put(static_cast<std::uint32_t>(w.forces.size()));
  for (const auto& f : w.forces) {
    const ConstantForce& c = *f.first;
    s.put(ForceState{c.force_, c.relativeForce_, c.torque_, c.relativeTorque_});
  }
  // The contacts carried into the next step: every manifold that holds points, named by its
  // pair and its path through compound children.
  std::uint32_t manifolds = 0;
  const std::size_t countAt = s.size();
  s.put(manifolds);
  btBroadphasePairArray& pairs =
      w.broadphase->getOverlappingPairCache()->getOverlappingPairArray();
  std::vector<std::int16_t> path;
  for (int i = 0; i < pairs.size(); ++i) {
    const auto* o0 = static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
    detail::walkManifolds(
        pairs[i].m_algorithm, path,
        [&](btPersistentManifold* m, const std::vector<std::int16_t>& at, int slot) {
          if (m->getNumContacts() == 0) return;
          s.put(ManifoldHead{serialOf(o0), serialOf(o1), static_cast<std::uint32_t>(at.size()),
                             slot, m->getNumContacts()});
          for (std::int16_t step : at) s.put(step);
          for (int k = 0; k < m->getNumContacts(); ++k) s.put(m->getContactPoint(k));
          ++manifolds;
        });
  }
  std::memcpy(out.data() + countAt, &manifolds, sizeof(manifolds));
  // The contacts the game was last told of, so the next step reports begins and ends against
  // them as it did the first time.
  s.put(static_cast<std::uint32_t>(w.previous.size()));
  for (const detail::TouchingPair& p : w.previous) s.put(p);
  s.putVector(w.previousPoints);
  return true;
}

bool PhysicsWorld::restoreState(const std::vector<std::uint8_t>& in, std::string& error) {
  detail::WorldImpl& w = *impl_;
  if (!w.canonical) {
    error = "the physics world is not in its canonical collision mode";
    return false;
  }
  StateReader s(in);
  // Everything is read and checked before the world is touched.
  std::uint64_t steps = 0;
  std::vector<BodyState> bodies;
  std::vector<ColliderState> colliders;
  std::vector<JointState> joints;
  std::vector<ForceState> forces;
  bool mismatch = false;
  auto readList = [&s, &mismatch](auto& list, std::size_t expected) {
    const auto n = s.take<std::uint32_t>();
    if (s.failed()) return false;
    if (n != expected) {
      mismatch = true;
      return false;
    }
    list.resize(n);
    for (auto& item : list) s.get(item);
    return !s.failed();
  };
  if (s.take<std::uint32_t>() != kStateMagic || !s.get(steps)) {
    error = "not a saved physics state";
    return false;
  }
  if (!readList(bodies, w.bodies.size()) || !readList(colliders, w.colliders.size()) ||
      !readList(joints, w.joints.size()) || !readList(forces, w.forces.size())) {
    error = !mismatch ? "the saved physics state is damaged"
                                     : "the saved physics state has other bodies, colliders, "
                                       "joints or forces than the world";
    return false;
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (bodies[i].serial != w.bodies[i]->serial || bodies[i].inWorld != w.bodies[i]->inWorld) {
      error = "a body joined or left the world since the state was saved";
      return false;
    }
  }
  for (std::size_t i = 0; i < colliders.size(); ++i) {
    if (colliders[i].serial != w.colliders[i]->serial ||
        colliders[i].inWorld != w.colliders[i]->inWorld) {
      error = "a collider joined or left the world since the state was saved";
      return false;
    }
  }
  for (std::size_t i = 0; i < joints.size(); ++i) {
    if (joints[i].inWorld != w.joints[i]->inWorld || joints[i].broken != w.joints[i]->broken) {
      error = "a joint joined, left or broke since the state was saved";
      return false;
    }
  }
  struct SavedManifold {
    ManifoldHead head;
    std::vector<std::int16_t> path;
    std::vector<btManifoldPoint> points;
  };
  std::vector<SavedManifold> manifolds(s.take<std::uint32_t>());
  for (SavedManifold& m : manifolds) {
    if (!s.get(m.head) || m.head.pathLength > 64 || m.head.points < 0 ||
        m.head.points > MANIFOLD_CACHE_SIZE) {
      error = "the saved contacts are damaged";
      return false;
    }
    m.path.resize(m.head.pathLength);
    for (auto& step : m.path) s.get(step);
    m.points.resize(static_cast<std::size_t>(m.head.points));
    for (btManifoldPoint& p : m.points) s.get(p);
  }
  std::vector<detail::TouchingPair> previous(s.take<std::uint32_t>());
  for (auto& p : previous) s.get(p);
  std::vector<ContactPoint> previousPoints;
  s.getVector(previousPoints);
  if (s.failed() || !s.atEnd()) {
    error = "the saved physics state is damaged";
    return false;
  }
  std::map<std::uint64_t, btCollisionObject*> objects;
  for (auto& r : w.bodies)
    if (r->inWorld) objects[r->serial] = r->body.get();
  for (auto& c : w.colliders)
    if (c->inWorld && c->collisionObject) objects[c->serial] = c->collisionObject.get();
  for (const SavedManifold& m : manifolds) {
    if (!objects.count(m.head.serial0) || !objects.count(m.head.serial1)) {
      error = "the saved contacts name an object that is not in the world";
      return false;
    }
  }

  // Bodies, and the settings game code gave them, their joints and their forces.
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    BodyRecord& r = *w.bodies[i];
    const BodyState& st = bodies[i];
    RigidBody& c = *r.component;
    if (c.mass_ != st.mass) c.setMass(st.mass);
    if (c.drag_ != st.drag) c.setDrag(st.drag);
    if (c.angularDrag_ != st.angularDrag) c.setAngularDrag(st.angularDrag);
    if (c.maxAngularVelocity_ != st.maxAngular) c.setMaxAngularVelocity(st.maxAngular);
    if (c.useGravity_ != st.useGravity) c.setUseGravity(st.useGravity);
    if (c.kinematic_ != st.kinematic) c.setKinematic(st.kinematic);
    btRigidBody& b = *r.body;
    b.setWorldTransform(st.transform);
    // The world inertia follows the orientation only when Bullet moves the body itself.
    b.updateInertiaTensor();
    b.setInterpolationWorldTransform(st.interpolation);
    b.setLinearVelocity(st.linear);
    b.setAngularVelocity(st.angular);
    b.setInterpolationLinearVelocity(st.interpolationLinear);
    b.setInterpolationAngularVelocity(st.interpolationAngular);
    b.clearForces();
    // Bodies are never given linear or angular factors, so the totals go back as they were.
    b.applyCentralForce(st.force);
    b.applyTorque(st.torque);
    b.setPushVelocity(st.push);
    b.setTurnVelocity(st.turn);
    b.forceActivationState(st.activation);
    b.setDeactivationTime(st.deactivationTime);
    b.setHitFraction(st.hitFraction);
    r.syncedPosition = st.syncedPosition;
    r.syncedRotation = st.syncedRotation;
    if (st.nonFinite != r.nonFinite) {
      r.nonFinite = st.nonFinite;
      if (st.nonFinite)
        ++w.nonFiniteBodies;
      else if (w.nonFiniteBodies > 0)
        --w.nonFiniteBodies;
    }
  }
  // The objects' poses are left to the engine's own restore, which puts back the poses game
  // code may have written after the step as well as those physics gave.
  for (std::size_t i = 0; i < colliders.size(); ++i) {
    w.colliders[i]->syncedPosition = colliders[i].syncedPosition;
    w.colliders[i]->syncedRotation = colliders[i].syncedRotation;
  }
  for (std::size_t i = 0; i < joints.size(); ++i) {
    JointRecord& j = *w.joints[i];
    const JointState& st = joints[i];
    if (auto* h = dynamic_cast<HingeJoint*>(j.component)) {
      h->setUseMotor(st.useMotor);
      h->setMotor(st.motor);
      h->setUseLimits(st.useLimits);
      h->setLimits(st.limits);
    } else if (auto* c = dynamic_cast<CharacterJoint*>(j.component)) {
      c->setLowTwistLimit(st.lowTwist);
      c->setHighTwistLimit(st.highTwist);
      c->setSwing1Limit(st.swing1);
      c->setSwing2Limit(st.swing2);
    }
    if (j.constraint) {
      j.constraint->internalSetAppliedImpulse(st.appliedImpulse);
      j.constraint->setEnabled(st.enabled);
    }
  }
  for (std::size_t i = 0; i < forces.size(); ++i) {
    ConstantForce& c = *w.forces[i].first;
    c.force_ = forces[i].force;
    c.relativeForce_ = forces[i].relativeForce;
    c.torque_ = forces[i].torque;
    c.relativeTorque_ = forces[i].relativeTorque;
  }
  for (auto& r : w.bodies)
    if (r->inWorld) w.world->updateSingleAabb(r->body.get());

  // Contacts. Every manifold is emptied, which is what a contact the saved step did not have
  // amounts to; the pairs (and compound children) that carried points get their algorithm
  // back where it is gone, and their saved points.
  auto& cache = static_cast<detail::CanonicalBroadphase&>(*w.broadphase).cache();
  btBroadphasePairArray& pairs = cache.getOverlappingPairArray();
  std::map<PairKey, std::vector<const SavedManifold*>> byPair;
  for (const SavedManifold& m : manifolds)
    byPair[PairKey{m.head.serial0, m.head.serial1}].push_back(&m);
  std::vector<std::int16_t> path;
  for (int i = 0; i < pairs.size(); ++i)
    detail::walkManifolds(pairs[i].m_algorithm, path,
                          [](btPersistentManifold* m, const std::vector<std::int16_t>&, int) {
                            m->setNumContacts(0);
                          });
  for (const auto& entry : byPair) {
    // A plain reference rather than a structured binding: the browser's compiler does not let
    // the lambda below capture a binding.
    const auto& key = entry.first;
    const auto& saved = entry.second;
    btCollisionObject* o0 = objects[key.a];
    btCollisionObject* o1 = objects[key.b];
    btBroadphaseProxy* p0 = o0->getBroadphaseHandle();
    btBroadphaseProxy* p1 = o1->getBroadphaseHandle();
    if (!p0 || !p1) continue;
    btBroadphasePair* pair = cache.findPair(p0, p1);
    if (!pair) pair = cache.addOverlappingPair(p0, p1);
    if (!pair) continue;
    // The pair keeps its proxies in id order; the wrappers follow it as the narrow phase does.
    const auto* first = static_cast<const btCollisionObject*>(pair->m_pProxy0->m_clientObject);
    const auto* second = static_cast<const btCollisionObject*>(pair->m_pProxy1->m_clientObject);
    btCollisionObjectWrapper w0(nullptr, first->getCollisionShape(), first,
                                first->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper w1(nullptr, second->getCollisionShape(), second,
                                second->getWorldTransform(), -1, -1);
    if (!pair->m_algorithm) {
      pair->m_algorithm =
          w.dispatcher->findAlgorithm(&w0, &w1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
      if (!pair->m_algorithm) continue;
    }
    for (const SavedManifold* m : saved)
      detail::ensurePath(pair->m_algorithm, w0, w1, m->path, 0, *w.dispatcher,
                         w.world->getDispatchInfo());
    detail::walkManifolds(pair->m_algorithm, path,
                          [&](btPersistentManifold* m, const std::vector<std::int16_t>& at,
                              int slot) {
                            const SavedManifold* match = nullptr;
                            for (const SavedManifold* candidate : saved)
                              if (candidate->path == at && candidate->head.slot == slot)
                                match = candidate;
                            m->setNumContacts(0);
                            if (!match) return;
                            m->setNumContacts(match->head.points);
                            for (int k = 0; k < match->head.points; ++k)
                              m->getContactPoint(k) = match->points[static_cast<std::size_t>(k)];
                          });
  }
  // The empty manifolds the wrong turn left (and those just made on the way to a saved one)
  // go, as every step's own dispatch leaves none.
  w.dispatcher->dropEmptyAlgorithms(cache);
  cache.sortInPlace();
  w.dispatcher->sortManifolds(cache);

  w.previous = std::move(previous);
  w.previousPoints = std::move(previousPoints);
  w.steps = steps;
  return true;
}

}  // namespace rb
