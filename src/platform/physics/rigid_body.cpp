/*
 * Passes a component's settings and pushes on to its Bullet body, reached through record_. Setters
 * store their value first; with a record present, damping, velocity and pose go straight to
 * Bullet, while mass, gravity and kinematic changes only mark the record's shape as dirty. Forces
 * and torques are checked for finite input, then go through live(), which may join the body to the
 * world, and are scaled by mode. Without a record, velocities read as zero, poses come from the
 * scene object and pushes are dropped.
 */
#include "platform/physics/rigid_body.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/detail/physics_internal.h"
#include "platform/core/templates.h"

namespace rb {

using detail::fromBt;
using detail::toBt;

namespace {

// Built once on first use, as the fallback for bodies that have no world to ask.
const PhysicsSettings& defaults() {
  static const PhysicsSettings settings;
  return settings;
}

bool finiteVec(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A non-finite push would poison every body joined to this one; refuse it where it comes in.
bool acceptable(const Vec3& v, const RigidBody& body, const char* what) {
  if (finiteVec(v)) return true;
  log::error("{} on '{}' refused: not a finite vector", what, body.object().path());
  return false;
}

// Turns a wanted angular acceleration or velocity change into the torque that yields it,
// cancelling the inverse inertia Bullet multiplies by. With an inverse inertia of 2 on each axis,
// (3,0,0) becomes (1.5,0,0), which Bullet turns back into 3.
btVector3 inertiaTimes(const btRigidBody& b, const btVector3& v) {
  // The world inertia tensor is kept as its inverse; a body that cannot turn gets nothing.
  const btMatrix3x3& inv = b.getInvInertiaTensorWorld();
  if (std::fabs(inv.determinant()) < 1e-12f) return btVector3(0, 0, 0);
  return inv.inverse() * v;
}

}  // namespace

RigidBody::~RigidBody() {
  if (world_) world_->remove(*this);
}

void RigidBody::load(FieldReader& fields) {
  fields.read("mass", mass_);
  // Written as a negated comparison so that NaN is refused too; mass_ <= 0 would let it pass.
  if (!(mass_ > 0.0f)) fields.fail("mass", "expected a mass above 0");
  // The range is checked only when the field is present: an absent one leaves -1, which drag()
  // takes as unset and which would fail the check.
  if (fields.has("drag")) {
    fields.read("drag", drag_);
    if (drag_ < 0.0f || drag_ > 1.0f) fields.fail("drag", "expected a number from 0 to 1");
  }
  if (fields.has("angularDrag")) {
    fields.read("angularDrag", angularDrag_);
    if (angularDrag_ < 0.0f || angularDrag_ > 1.0f)
      fields.fail("angularDrag", "expected a number from 0 to 1");
  }
  fields.read("useGravity", useGravity_);
  fields.read("isKinematic", kinematic_);
  if (fields.has("maxAngularVelocity")) {
    fields.read("maxAngularVelocity", maxAngularVelocity_);
    if (!(maxAngularVelocity_ > 0.0f))
      fields.fail("maxAngularVelocity", "expected a speed above 0");
  }
}

void RigidBody::dumpState(Json& out) const {
  const Vec3 v = velocity();
  const Vec3 w = angularVelocity();
  out["RigidBody"] = {{"mass", mass_},
                      {"simulated", simulated()},
                      {"velocity", {v.x, v.y, v.z}},
                      {"angularVelocity", {w.x, w.y, w.z}}};
}

void RigidBody::onAttached() {
  if (PhysicsWorld* world = engine().subsystem<PhysicsWorld>()) world->add(*this);
}

void RigidBody::onDetached() {
  if (world_) world_->remove(*this);
}

void RigidBody::setMass(float mass) {
  // The comparison stops zero, negatives and NaN, and isfinite stops infinity; the old mass stays
  // in place.
  if (!(mass > 0.0f) || !std::isfinite(mass)) {
    log::error("mass {} of '{}' refused: it must be above 0", mass, object().path());
    return;
  }
  mass_ = mass;
  if (record_) record_->shapeDirty = true;
}

// The body's own value wins, then the world's, then the built-in default. Zero counts as a value
// of its own, so a body can have no drag at all.
float RigidBody::drag() const {
  if (drag_ >= 0.0f) return drag_;
  return world_ ? world_->settings().drag : defaults().drag;
}

void RigidBody::setDrag(float drag) {
  // 1.7 is stored as 1; NaN or infinity stores -1, which returns the body to the default.
  drag_ = std::isfinite(drag) ? std::clamp(drag, 0.0f, 1.0f) : -1.0f;
  if (record_) record_->body->setDamping(this->drag(), angularDrag());
}

float RigidBody::angularDrag() const {
  if (angularDrag_ >= 0.0f) return angularDrag_;
  return world_ ? world_->settings().angularDrag : defaults().angularDrag;
}

void RigidBody::setAngularDrag(float drag) {
  angularDrag_ = std::isfinite(drag) ? std::clamp(drag, 0.0f, 1.0f) : -1.0f;
  // Bullet takes both dampings in one call. The parameter hides the method of the same name, so
  // this->drag() is needed to fetch the linear value.
  if (record_) record_->body->setDamping(this->drag(), angularDrag());
}

void RigidBody::setUseGravity(bool use) {
  useGravity_ = use;
  if (record_) record_->shapeDirty = true;
}

// live() reads kinematic_ directly, so pushes are dropped from this call on, before the dirty
// record is dealt with.
void RigidBody::setKinematic(bool kinematic) {
  kinematic_ = kinematic;
  if (record_) record_->shapeDirty = true;
}

// Unlike drag, zero means unset here, so a cap of 0 cannot be expressed.
float RigidBody::maxAngularVelocity() const {
  if (maxAngularVelocity_ > 0.0f) return maxAngularVelocity_;
  return world_ ? world_->settings().maxAngularSpeed : defaults().maxAngularSpeed;
}

void RigidBody::setMaxAngularVelocity(float radiansPerSecond) {
  if (!(radiansPerSecond > 0.0f)) {
    log::error("angular speed cap {} of '{}' refused", radiansPerSecond, object().path());
    return;
  }
  maxAngularVelocity_ = radiansPerSecond;
}

Vec3 RigidBody::velocity() const {
  return record_ ? fromBt(record_->body->getLinearVelocity()) : Vec3(0.0f);
}

void RigidBody::setVelocity(const Vec3& velocity) {
  if (!record_ || !acceptable(velocity, *this, "velocity")) return;
  // A body made this frame joins now, so the velocity it is given is not reset when it does.
  if (!record_->inWorld && object().activeInHierarchy()) world_->joinNow(*this);
  // This does not go through live(), so a kinematic body's velocity is written as well.
  record_->body->setLinearVelocity(toBt(velocity));
}

Vec3 RigidBody::angularVelocity() const {
  return record_ ? fromBt(record_->body->getAngularVelocity()) : Vec3(0.0f);
}

void RigidBody::setAngularVelocity(const Vec3& velocity) {
  if (!record_ || !acceptable(velocity, *this, "angular velocity")) return;
  if (!record_->inWorld && object().activeInHierarchy()) world_->joinNow(*this);
  record_->body->setAngularVelocity(toBt(velocity));
}

Vec3 RigidBody::position() const {
  return record_ ? fromBt(record_->body->getWorldTransform().getOrigin()) : object().position();
}

Quat RigidBody::rotation() const {
  return record_ ? fromBt(record_->body->getWorldTransform().getRotation()) : object().rotation();
}

void RigidBody::setPosition(const Vec3& position) {
  if (!acceptable(position, *this, "position")) return;
  object().setPosition(position);
  if (!record_) return;
  // Starts from the body's current transform so that its rotation survives the move.
  btTransform t = record_->body->getWorldTransform();
  t.setOrigin(toBt(position));
  record_->body->setCenterOfMassTransform(t);
  // Object, body and synced copy now hold the same position.
  record_->syncedPosition = position;
}

void RigidBody::setRotation(const Quat& rotation) {
  // Normalizing comes before the check because NaN or infinite components come out as NaN and are
  // then caught. A quaternion of (w 2, 0, 0, 0) becomes (w 1, 0, 0, 0).
  const Quat q = glm::normalize(rotation);
  if (!std::isfinite(q.w) || !finiteVec(Vec3(q.x, q.y, q.z))) {
    log::error("rotation of '{}' refused: not finite", object().path());
    return;
  }
  object().setRotation(q);
  if (!record_) return;
  btTransform t = record_->body->getWorldTransform();
  t.setRotation(toBt(q));
  // Also recomputes the world inertia tensor, which depends on orientation and which
  // inertiaTimes() reads.
  record_->body->setCenterOfMassTransform(t);
  record_->syncedRotation = q;
}

bool RigidBody::simulated() const {
  return record_ && record_->inWorld;
}

// Null means the push is dropped without a message: no record, a kinematic body, an inactive
// object, or a join that did not bring the body in.
detail::BodyRecord* RigidBody::live() {
  if (!record_ || kinematic_) return nullptr;
  if (!record_->inWorld) {
    if (!object().activeInHierarchy()) return nullptr;
    world_->joinNow(*this);
    if (!record_ || !record_->inWorld) return nullptr;
  }
  return record_;
}

// For a mass of 2 and a push of 6, Force accelerates by 3 over the step and Impulse adds 3 to the
// velocity at once. Acceleration and VelocityChange multiply by the mass first, so the result is 6
// whatever the mass.
void RigidBody::addForce(const Vec3& force, ForceMode mode) {
  if (!acceptable(force, *this, "force")) return;
  detail::BodyRecord* r = live();
  if (!r) return;
  btRigidBody& b = *r->body;
  switch (mode) {
    case ForceMode::Force:
      b.applyCentralForce(toBt(force));
      break;
    case ForceMode::Acceleration:
      b.applyCentralForce(toBt(force * mass_));
      break;
    case ForceMode::Impulse:
      b.applyCentralImpulse(toBt(force));
      break;
    case ForceMode::VelocityChange:
      b.applyCentralImpulse(toBt(force * mass_));
      break;
  }
}

void RigidBody::addRelativeForce(const Vec3& force, ForceMode mode) {
  if (!acceptable(force, *this, "force")) return;
  detail::BodyRecord* r = live();
  if (!r) return;
  // The basis turns body axes into world axes: with the body turned 90 degrees about Y, (0,0,1)
  // pushes along (1,0,0).
  addForce(fromBt(r->body->getWorldTransform().getBasis() * toBt(force)), mode);
}

void RigidBody::addForceAtPosition(const Vec3& force, const Vec3& worldPoint, ForceMode mode) {
  if (!acceptable(force, *this, "force") || !acceptable(worldPoint, *this, "force point")) return;
  detail::BodyRecord* r = live();
  if (!r) return;
  btRigidBody& b = *r->body;
  // Bullet expects an offset from the centre of mass in world axes, not a point. A force of
  // (4,0,0) with an arm of (0,1,0) gives a torque of (0,0,-4).
  const btVector3 arm = toBt(worldPoint) - b.getWorldTransform().getOrigin();
  switch (mode) {
    case ForceMode::Force:
      b.applyForce(toBt(force), arm);
      break;
    case ForceMode::Acceleration:
      // Scaling by mass makes only the linear part independent of it; the spin still depends on
      // the body's inertia.
      b.applyForce(toBt(force * mass_), arm);
      break;
    case ForceMode::Impulse:
      b.applyImpulse(toBt(force), arm);
      break;
    case ForceMode::VelocityChange:
      b.applyImpulse(toBt(force * mass_), arm);
      break;
  }
}

void RigidBody::addTorque(const Vec3& torque, ForceMode mode) {
  if (!acceptable(torque, *this, "torque")) return;
  detail::BodyRecord* r = live();
  if (!r) return;
  btRigidBody& b = *r->body;
  switch (mode) {
    case ForceMode::Force:
      b.applyTorque(toBt(torque));
      break;
    case ForceMode::Acceleration:
      // Mass alone cannot cancel out here, as resistance to turning differs by axis, so the whole
      // inertia tensor is applied.
      b.applyTorque(inertiaTimes(b, toBt(torque)));
      break;
    case ForceMode::Impulse:
      b.applyTorqueImpulse(toBt(torque));
      break;
    case ForceMode::VelocityChange:
      b.applyTorqueImpulse(inertiaTimes(b, toBt(torque)));
      break;
  }
}

void RigidBody::addRelativeTorque(const Vec3& torque, ForceMode mode) {
  if (!acceptable(torque, *this, "torque")) return;
  detail::BodyRecord* r = live();
  if (!r) return;
  // Only the direction changes frame; the mode's scaling is left to addTorque(), so it is applied
  // once.
  addTorque(fromBt(r->body->getWorldTransform().getBasis() * toBt(torque)), mode);
}

}  // namespace rb
