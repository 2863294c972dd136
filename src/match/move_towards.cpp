#include "match/move_towards.h"
#include "platform/core/state_buffer.h"

#include <algorithm>
#include <cmath>

#include "match/balance.h"
#include "match/controls.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/constant_force.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"

void moveTowards::load(rb::FieldReader& fields) {
  fields.readComponent("rbLeft", rbLeft);
  fields.readComponent("rbRight", rbRight);
  fields.read("value", value);
  fields.readComponent("BodyBalance", BodyBalance);
}

void moveTowards::dumpState(rb::Json& out) const {
  out["moveTowards"] = {{"leftShift", leftShift},
                        {"stepStarted", stepStarted},
                        {"moveForward", moveForward},
                        {"moveBackward", moveBackward}};
}

void moveTowards::PunchedForward() {
  stepStarted = true;
}

void moveTowards::beginStep() {
  leftShift = !leftShift;
  if (rb::RigidBody* foot = measured()) stepStartPos = foot->object().localPosition();
}

void moveTowards::PunchedBackWard() {
  beginStep();
  if (rb::RigidBody* foot = measured()) backStartWorld_ = foot->position();
  moveBackward = true;
  backwardStartedAt_ = engine().time();
}

float moveTowards::liftBudget() {
  if (fighterMass_ < 0.0f) {
    fighterMass_ = 0.0f;
    for (const rb::RigidBody* body : object().getComponentsInChildren<rb::RigidBody>(true))
      fighterMass_ += body->mass();
  }
  float gravity = 9.81f;
  if (const auto* world = engine().subsystem<rb::PhysicsWorld>())
    gravity = -world->settings().gravity.y;
  float load = fighterMass_ * gravity;
  // The balancing forces hold the fighter up with some and press its feet down with others;
  // what they add up to changes with its health.
  if (BodyBalance)
    for (const rb::ConstantForce* f : BodyBalance->Forced)
      if (f) load -= f->force().y;
  return std::max(0.0f, load - liftUsed_);
}

void moveTowards::lift(rb::RigidBody& foot, float newtons) {
  // A forward and a backward step in the same physics step lift the same foot. Lifting it is
  // one act, so the foot gets the larger of the two lifts, not their sum: added together they
  // shot the foot a metre into the air and the fighter, left on one leg, went over.
  float& done = &foot == rbLeft ? liftedLeft_ : liftedRight_;
  const float extra = newtons - done;
  if (extra <= 0.0f) return;
  done = newtons;
  newtons = extra;
  rb::Vec3 force = foot.object().transformDirection(rb::Vec3(0, newtons, 0));
  if (force.y > 0.0f) {
    const float budget = liftBudget();
    if (force.y > budget) force *= budget / force.y;
    liftUsed_ += force.y;
  }
  foot.addForce(force, rb::ForceMode::Force);
}

bool moveTowards::awayFromOpponent(rb::Vec3& direction) const {
  const Controls* controls = object().getComponent<Controls>();
  if (!controls || !controls->Chest || !controls->OpponentChest) return false;
  rb::Vec3 away = controls->Chest->position() - controls->OpponentChest->position();
  away.y = 0.0f;
  const float length = glm::length(away);
  if (!(length > 1e-4f)) return false;
  direction = away / length;
  return true;
}

void moveTowards::onPhysicsStep() {
  liftUsed_ = 0.0f;
  liftedLeft_ = liftedRight_ = 0.0f;
  // A step that has not covered its distance within kStepSeconds never will: the foot is held
  // by the opponent's body or by the other step pushing it back. Pushing on would keep one
  // foot lifted for as long as the round lasts, and a fighter left on one leg falls by itself.
  const double now = engine().time();
  if (stepStarted) {
    stepStarted = false;
    beginStep();
    moveForward = true;
    forwardStartedAt_ = now;
    TakeStepForward();
  } else if (moveForward) {
    if (now - forwardStartedAt_ > kStepSeconds)
      moveForward = false;
    else
      TakeStepForward();
  }
  if (moveBackward && now - backwardStartedAt_ > kStepSeconds) moveBackward = false;
  if (moveBackward) TakeStepBackward();
}

void moveTowards::TakeStepForward() {
  if (rb::RigidBody* foot = measured()) {
    FollowTargetWithRotation(foot->object(), nullptr, rb::Vec3(0, 0, 1), 0.5f, value);
  } else {
    reportMissingFeet();
  }
}

void moveTowards::TakeStepBackward() {
  rb::RigidBody* down = measured();
  rb::RigidBody* up = lifted();
  if (!down || !up) {
    reportMissingFeet();
    return;
  }
  rb::Vec3 away;
  if (!awayFromOpponent(away)) {
    FollowTargetWithRotation(down->object(), nullptr, rb::Vec3(0, 0, -1), 2.0f, value * 1.5f);
    return;
  }
  // Backward means away from the opponent along the line between the two. Pushing along the
  // feet's own backward axis, as a forward step does, walked a fighter sideways into the zone
  // whenever its feet had turned a little.
  const float speed = value * 1.5f;
  if (std::fabs(glm::dot(down->position() - backStartWorld_, away)) < 2.0f) {
    if (BodyBalance && BodyBalance->IsFlying) return;
    lift(*up, 2.0f * speed + 300.0f);
    down->addForce(-away * speed * 0.5f, rb::ForceMode::Force);
    up->addForce(away * speed, rb::ForceMode::Force);
  } else {
    moveForward = false;
    moveBackward = false;
  }
}

void moveTowards::reportMissingFeet() {
  if (reportedMissing_) return;
  reportedMissing_ = true;
  rb::log::error("moveTowards on '{}' has no feet to step with", object().path());
}

void moveTowards::FollowTargetWithRotation(rb::SceneObject& subject, rb::SceneObject* target,
                                           const rb::Vec3& direction, float distanceToStop,
                                           float speed) {
  (void)target;
  // The step's travel is measured along the ground in any direction. Along z alone, a fighter
  // that had turned across the line it started on could never finish a step, and the step
  // went on pushing one lifted foot long after the walk had stopped.
  const rb::Vec3 moved = subject.localPosition() - stepStartPos;
  if (std::sqrt(moved.x * moved.x + moved.z * moved.z) < distanceToStop) {
    if (BodyBalance && BodyBalance->IsFlying) return;
    rb::RigidBody* up = lifted();
    rb::RigidBody* down = measured();
    if (!up || !down) {
      reportMissingFeet();
      return;
    }
    lift(*up, 2.0f * speed + 300.0f);
    down->addRelativeForce(-direction * speed * 0.5f, rb::ForceMode::Force);
    up->addRelativeForce(direction * speed, rb::ForceMode::Force);
  } else {
    moveForward = false;
    moveBackward = false;
  }
}

void moveTowards::saveState(rb::StateWriter& out) const { out.putAll(value, leftShift, stepStarted, moveForward, moveBackward, stepStartPos, reportedMissing_, liftUsed_, fighterMass_, backStartWorld_, forwardStartedAt_, backwardStartedAt_, liftedLeft_, liftedRight_); }
void moveTowards::restoreState(rb::StateReader& in) { in.getAll(value, leftShift, stepStarted, moveForward, moveBackward, stepStartPos, reportedMissing_, liftUsed_, fighterMass_, backStartWorld_, forwardStartedAt_, backwardStartedAt_, liftedLeft_, liftedRight_); }
