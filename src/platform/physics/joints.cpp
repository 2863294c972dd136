/*
 * Turns joint settings, from template fields or setters, into the parameters of Bullet
 * constraints, and reads angles and speeds back from them. A change of anchor, axis, connection or
 * collision drops the constraint and leaves the world to build a new one, while limits, motor
 * values and iteration counts are written into the existing constraint. Setters store the value
 * before pushing it, so a setting made while there is no constraint stays in the members. Loading
 * rejects bad values with an error; most setters repair them instead. Angles are in degrees here
 * and in radians on Bullet's side.
 */
#include "platform/physics/joints.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/detail/physics_internal.h"
#include "platform/core/templates.h"

namespace rb {

using detail::fromBt;
using detail::toBt;

namespace {

float radians(float degrees) {
  return glm::radians(degrees);
}

// A soft limit is written either as its angle alone or as {"limit", "bounciness",
// "contactDistance"}.
void readSoftLimit(FieldReader& fields, const char* name, SoftJointLimit& out, float lo, float hi) {
  const Json* v = fields.raw(name);
  if (!v) return;
  // Work starts from the present value, so whatever the field leaves out is kept. With a high
  // twist of 70 and no bounce, {"bounciness": 0.5} gives limit 70 and bounciness 0.5, and a bare
  // 45 changes the limit alone.
  SoftJointLimit limit = out;
  auto number = [&](const Json& j, const char* what) {
    if (!j.is_number() || !std::isfinite(j.get<double>()))
      fields.fail(name, std::string("expected a number for ") + what);
    return j.get<float>();
  };
  if (v->is_number()) {
    limit.limit = number(*v, "the limit");
  } else if (v->is_object()) {
    for (auto it = v->begin(); it != v->end(); ++it) {
      if (it.key() == "limit") {
        limit.limit = number(*it, "limit");
      } else if (it.key() == "bounciness") {
        limit.bounciness = number(*it, "bounciness");
      } else if (it.key() == "contactDistance") {
        limit.contactDistance = number(*it, "contactDistance");
      } else {
        fields.fail(name, "unknown field '" + it.key() + "'");
      }
    }
  } else {
    fields.fail(name,
                "expected a limit in degrees or {\"limit\", \"bounciness\", \"contactDistance\"}");
  }
  // The merged value is tested, not just the keys that were given. Both ends are allowed, so a
  // swing of exactly 0 or 180 passes.
  if (limit.limit < lo || limit.limit > hi)
    fields.fail(name, fmt::format("expected a limit from {} to {} degrees", lo, hi));
  if (limit.bounciness < 0.0f || limit.bounciness > 1.0f)
    fields.fail(name, "expected a bounciness from 0 to 1");
  if (limit.contactDistance < 0.0f) fields.fail(name, "expected a contact distance of 0 or more");
  out = limit;
}

// The setters' counterpart to the checks above: it repairs a value instead of reporting it.
// Non-finite numbers must go first, because clamp lets NaN through and a NaN never equals itself,
// which would defeat the setters' "unchanged" test. An infinite limit therefore becomes 0, not the
// end of the range, while 200 with a range of 0 to 180 becomes 180.
SoftJointLimit clampLimit(SoftJointLimit limit, float lo, float hi) {
  if (!std::isfinite(limit.limit)) limit.limit = 0.0f;
  limit.limit = std::clamp(limit.limit, lo, hi);
  limit.bounciness =
      std::isfinite(limit.bounciness) ? std::clamp(limit.bounciness, 0.0f, 1.0f) : 0.0f;
  limit.contactDistance =
      std::isfinite(limit.contactDistance) ? std::max(limit.contactDistance, 0.0f) : 0.0f;
  return limit;
}

Json limitJson(const SoftJointLimit& l) {
  return {{"limit", l.limit}, {"bounciness", l.bounciness}, {"contactDistance", l.contactDistance}};
}

}  // namespace

// Joint

Joint::~Joint() {
  // The joint's record in the world points back to this object, so a joint destroyed while
  // registered has to be removed first.
  if (world_) world_->remove(*this);
}

void Joint::loadCommon(FieldReader& fields) {
  fields.readComponent("connectedBody", connected_);
  fields.read("anchor", anchor_);
  fields.read("axis", axis_);
  if (glm::length(axis_) < 1e-6f) fields.fail("axis", "expected a non-zero axis");
  fields.read("enableCollision", enableCollision_);
  // An absent field leaves the count as it was; reading into a local keeps an out-of-range number
  // out of the member.
  if (fields.raw("solverIterations")) {
    int iterations = 0;
    fields.read("solverIterations", iterations);
    if (iterations < 0 || iterations > 200)
      fields.fail("solverIterations",
                  "expected a whole number of solver iterations from 0 (the world's) to 200");
    else
      solverIterations_ = iterations;
  }
}

// Attaching again replaces any earlier rest pose with the objects' poses at that moment.
void Joint::onAttached() {
  // A template's joint rests in the pose the template was built in.
  captureRestPose();
  if (PhysicsWorld* world = engine().subsystem<PhysicsWorld>()) world->add(*this);
}

void Joint::onDetached() {
  if (world_) world_->remove(*this);
}

void Joint::setConnectedBody(RigidBody* body) {
  // The order matters: captureRestPose() picks its reference frame from connected_, so the new
  // body must be in place before the pose is taken.
  connected_ = body;
  captureRestPose();
  rebuild();
}

// Without a record there is nothing to drop, and the new setting just waits in the members. world_
// is used after testing record_ alone, so the two must be set and cleared together. Clearing both
// body pointers and raising jointsPending leaves the lookup and the build to the world, so several
// changes between two steps need only one build.
void Joint::rebuild() {
  if (!record_) return;
  detail::WorldImpl& w = world_->impl();
  w.dropConstraint(*record_);
  record_->broken = false;
  record_->own = nullptr;
  record_->connected = nullptr;
  w.jointsPending = true;
}

void Joint::setAnchor(const Vec3& anchor) {
  anchor_ = anchor;
  rebuild();
}

void Joint::setAxis(const Vec3& axis) {
  // A vector this short gives no usable direction, so the call is ignored and the old axis and
  // constraint stay.
  if (glm::length(axis) < 1e-6f) return;
  axis_ = axis;
  rebuild();
}

void Joint::setEnableCollision(bool enable) {
  enableCollision_ = enable;
  rebuild();
}

void Joint::setSolverIterations(int iterations) {
  solverIterations_ = std::clamp(iterations, 0, 200);
  // A count of 0 stands for the world's count here, which Bullet expects as -1. No rebuild is
  // needed, so the joint keeps its constraint.
  if (record_ && record_->constraint)
    record_->constraint->setOverrideNumSolverIterations(solverIterations_ > 0 ? solverIterations_
                                                                              : -1);
}

void Joint::captureRestPose() {
  const Vec3 p = object().position();
  const Quat q = object().rotation();
  if (connected_) {
    const Vec3 cp = connected_->object().position();
    const Quat inv = glm::inverse(connected_->object().rotation());
    // The offset is taken in the world and then turned back by the connected body's rotation. With
    // that body at (0, 1, 0), turned 90 degrees about y, and this object at (1, 1, 0), the offset
    // (1, 0, 0) is stored as (0, 0, 1).
    restPosition_ = inv * (p - cp);
    // Normalizing stops rounding in the product from leaving a rotation that is not of unit
    // length.
    restRotation_ = glm::normalize(inv * q);
  } else {
    restPosition_ = p;
    restRotation_ = q;
  }
  restCaptured_ = true;
}

bool Joint::simulated() const {
  return record_ && record_->inWorld;
}

// CharacterJoint

void CharacterJoint::load(FieldReader& fields) {
  loadCommon(fields);
  fields.read("swingAxis", swingAxis_);
  if (glm::length(swingAxis_) < 1e-6f) fields.fail("swingAxis", "expected a non-zero axis");
  readSoftLimit(fields, "lowTwistLimit", lowTwist_, -180.0f, 180.0f);
  readSoftLimit(fields, "highTwistLimit", highTwist_, -180.0f, 180.0f);
  readSoftLimit(fields, "swing1Limit", swing1_, 0.0f, 180.0f);
  readSoftLimit(fields, "swing2Limit", swing2_, 0.0f, 180.0f);
  // This runs after both limits are read, and also catches a template that gives only one: a low
  // limit of 80 fails against the default high of 70. The setters make no such check; pushLimits()
  // sorts the pair instead.
  if (lowTwist_.limit > highTwist_.limit)
    fields.fail("lowTwistLimit", "the low twist limit is above the high twist limit");
}

void CharacterJoint::setSwingAxis(const Vec3& axis) {
  if (glm::length(axis) < 1e-6f) return;
  swingAxis_ = axis;
  rebuild();
}

void CharacterJoint::dumpState(Json& out) const {
  out["CharacterJoint"] = {{"lowTwistLimit", limitJson(lowTwist_)},
                           {"highTwistLimit", limitJson(highTwist_)},
                           {"swing1Limit", limitJson(swing1_)},
                           {"swing2Limit", limitJson(swing2_)},
                           {"simulated", simulated()}};
}

void CharacterJoint::setLowTwistLimit(const SoftJointLimit& limit) {
  const SoftJointLimit l = clampLimit(limit, -180.0f, 180.0f);
  // The comparison uses the clamped value, so asking for 200 twice stores 180 once and the second
  // call returns without touching Bullet.
  if (l == lowTwist_) return;
  lowTwist_ = l;
  pushLimits();
}

void CharacterJoint::setHighTwistLimit(const SoftJointLimit& limit) {
  const SoftJointLimit l = clampLimit(limit, -180.0f, 180.0f);
  if (l == highTwist_) return;
  highTwist_ = l;
  pushLimits();
}

void CharacterJoint::setSwing1Limit(const SoftJointLimit& limit) {
  // A swing limit is half of a symmetric range, so it must not be negative: pushLimits() would
  // then give Bullet a low limit above the high one, which frees the axis.
  const SoftJointLimit l = clampLimit(limit, 0.0f, 180.0f);
  if (l == swing1_) return;
  swing1_ = l;
  pushLimits();
}

void CharacterJoint::setSwing2Limit(const SoftJointLimit& limit) {
  const SoftJointLimit l = clampLimit(limit, 0.0f, 180.0f);
  if (l == swing2_) return;
  swing2_ = l;
  pushLimits();
}

void CharacterJoint::pushLimits() {
  if (!record_ || !record_->constraint) return;
  btGeneric6DofSpring2Constraint* c = record_->sixDof();
  // Bullet frees an axis whose low limit is above its high one; the twist range here always
  // runs from the smaller to the larger limit, so equal limits lock it and nothing frees it.
  const float lo = std::min(lowTwist_.limit, highTwist_.limit);
  // With the defaults of -20 and 70, lo is -20 and hi is 70, and Bullet receives -70 to 20
  // degrees. Limits set the wrong way round, low 50 and high 30, still give -50 to -30.
  const float hi = std::max(lowTwist_.limit, highTwist_.limit);
  // Bullet measures minus this body's turn relative to the connected one (see angles()), so
  // the twist range is mirrored on the way in.
  c->setLimit(3, -radians(hi), -radians(lo));
  // Swing ranges are symmetric, so mirroring would not change them: 40 becomes -40 to 40. Bullet
  // numbers the three linear axes 0 to 2 and the angular ones 3 to 5.
  c->setLimit(4, -radians(swing1_.limit), radians(swing1_.limit));
  c->setLimit(5, -radians(swing2_.limit), radians(swing2_.limit));
  // These motors count from 0 over the angular axes alone, so motor 0 belongs to axis 3. It has
  // one bounce for both twist stops, and the larger of the two is used: 0.2 and 0.5 give 0.5.
  c->getRotationalLimitMotor(0)->m_bounce = std::max(lowTwist_.bounciness, highTwist_.bounciness);
  c->getRotationalLimitMotor(1)->m_bounce = swing1_.bounciness;
  c->getRotationalLimitMotor(2)->m_bounce = swing2_.bounciness;
}

Vec3 CharacterJoint::angles() const {
  // Zeros also mean that there is no constraint to measure; use simulated() to tell that from a
  // joint at rest.
  if (!record_ || !record_->constraint) return Vec3(0.0f);
  btGeneric6DofSpring2Constraint* c = record_->sixDof();
  // getAngle() returns values cached by this call, so without it the angles could belong to an
  // earlier pose of the bodies.
  c->calculateTransforms();
  // Bullet's angles are those of the connected body as seen from this one; ours are this
  // body's relative to the connected one.
  return -glm::degrees(Vec3(c->getAngle(0), c->getAngle(1), c->getAngle(2)));
}

// HingeJoint

void HingeJoint::load(FieldReader& fields) {
  loadCommon(fields);
  fields.read("useMotor", useMotor_);
  if (const Json* m = fields.raw("motor")) {
    if (!m->is_object())
      fields.fail("motor", "expected {\"targetVelocity\", \"force\", \"freeSpin\"}");
    // Unlike a soft limit, a motor starts from blank settings, so keys left out do not keep their
    // earlier values: {"force": 50} alone gives a target velocity of 0 and no free spin.
    JointMotor motor;
    for (auto it = m->begin(); it != m->end(); ++it) {
      if (it.key() == "targetVelocity" || it.key() == "force") {
        if (!it->is_number() || !std::isfinite(it->get<double>()))
          fields.fail("motor", "expected a number for " + it.key());
        (it.key() == "force" ? motor.force : motor.targetVelocity) = it->get<float>();
      } else if (it.key() == "freeSpin") {
        if (!it->is_boolean()) fields.fail("motor", "expected true or false for freeSpin");
        motor.freeSpin = it->get<bool>();
      } else {
        fields.fail("motor", "unknown field '" + it.key() + "'");
      }
    }
    if (motor.force < 0.0f) fields.fail("motor", "expected a force of 0 or more");
    motor_ = motor;
  }
  fields.read("useLimits", useLimits_);
  if (const Json* l = fields.raw("limits")) {
    if (!l->is_object()) fields.fail("limits", "expected {\"min\", \"max\"}");
    // This also starts from zeros, so {"max": 90} means 0 to 90, while {"min": 10} alone fails
    // because max is still 0.
    JointLimits limits;
    for (auto it = l->begin(); it != l->end(); ++it) {
      if (it.key() != "min" && it.key() != "max")
        fields.fail("limits", "unknown field '" + it.key() + "'");
      if (!it->is_number() || !std::isfinite(it->get<double>()))
        fields.fail("limits", "expected a number for " + it.key());
      (it.key() == "min" ? limits.min : limits.max) = it->get<float>();
    }
    // Three tests are enough for both ends: with min no larger than max and max no larger than
    // 180, min cannot pass 180 either.
    if (limits.min < -180.0f || limits.max > 180.0f || limits.min > limits.max)
      fields.fail("limits", "expected -180 <= min <= max <= 180 degrees");
    limits_ = limits;
  }
}

void HingeJoint::dumpState(Json& out) const {
  out["HingeJoint"] = {{"angle", angle()},
                       {"useMotor", useMotor_},
                       {"motor",
                        {{"targetVelocity", motor_.targetVelocity},
                         {"force", motor_.force},
                         {"freeSpin", motor_.freeSpin}}},
                       {"simulated", simulated()}};
}

void HingeJoint::setUseMotor(bool use) {
  if (use == useMotor_) return;
  useMotor_ = use;
  pushMotor();
}

void HingeJoint::setMotor(const JointMotor& motor) {
  JointMotor m = motor;
  // Repairs come before the comparison, since a NaN would make every call look like a change. A
  // negative torque becomes 0.
  if (!std::isfinite(m.targetVelocity)) m.targetVelocity = 0.0f;
  if (!std::isfinite(m.force) || m.force < 0.0f) m.force = 0.0f;
  if (m == motor_) return;
  motor_ = m;
  pushMotor();
}

void HingeJoint::setUseLimits(bool use) {
  if (use == useLimits_) return;
  useLimits_ = use;
  pushLimits();
}

void HingeJoint::setLimits(const JointLimits& limits) {
  JointLimits l = limits;
  l.min = std::isfinite(l.min) ? std::clamp(l.min, -180.0f, 180.0f) : 0.0f;
  l.max = std::isfinite(l.max) ? std::clamp(l.max, -180.0f, 180.0f) : 0.0f;
  // Replacing a non-finite end with 0 can reverse the pair, so the swap comes last: min 10 with an
  // infinite max becomes 10 and 0, then 0 to 10.
  if (l.min > l.max) std::swap(l.min, l.max);
  if (l == limits_) return;
  limits_ = l;
  pushLimits();
}

void HingeJoint::pushMotor() {
  if (!record_ || !record_->constraint) return;
  // Bullet takes the torque cap as an impulse per step.
  const double dt = world_->impl().stepSeconds;
  // A torque of 100 with a step of 0.02 seconds gives a cap of 2. The product fits only the step
  // length read in this call, so a different step length needs another push.
  record_->hingeConstraint()->enableAngularMotor(useMotor_, radians(motor_.targetVelocity),
                                                 static_cast<btScalar>(motor_.force * dt));
}

void HingeJoint::pushLimits() {
  if (!record_ || !record_->constraint) return;
  btHingeConstraint* h = record_->hingeConstraint();
  if (useLimits_) {
    // Loading and setLimits() keep min no larger than max, which matters here because a reversed
    // pair would switch the stops off.
    h->setLimit(radians(limits_.min), radians(limits_.max));
  } else {
    // A low stop above the high one means no stops at all.
    h->setLimit(1.0f, -1.0f);
  }
}

float HingeJoint::angle() const {
  if (!record_ || !record_->constraint) return 0.0f;
  // Bullet works this angle out from the bodies' present transforms, so no refresh is needed
  // first, unlike in CharacterJoint::angles().
  return glm::degrees(static_cast<float>(record_->hingeConstraint()->getHingeAngle()));
}

float HingeJoint::velocity() const {
  // The speed is computed from the bodies themselves, so the own body is needed as well as the
  // constraint.
  if (!record_ || !record_->constraint || !record_->own) return 0.0f;
  const btRigidBody& own = *record_->own->body;
  // The joint frame's z axis is the reversed hinge axis.
  const btVector3 axis =
      -(own.getWorldTransform().getBasis() * record_->frameInOwn.getBasis().getColumn(2));
  btVector3 relative = own.getAngularVelocity();
  // With no connected body the other side is a fixed point in the world, which does not turn, so
  // nothing is subtracted.
  if (record_->connected) relative -= record_->connected->body->getAngularVelocity();
  // The dot product keeps only the spin about the hinge. If this body turns at 3 radians per
  // second about the axis and the connected one at 1, the result is 2, or about 114.6 degrees per
  // second.
  return glm::degrees(static_cast<float>(relative.dot(axis)));
}

}  // namespace rb
