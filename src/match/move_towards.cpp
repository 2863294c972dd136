#include "match/move_towards.h"

#include <cmath>

#include "match/balance.h"
#include "platform/core/log.h"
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
  moveBackward = true;
}

void moveTowards::onPhysicsStep() {
  if (stepStarted) {
    stepStarted = false;
    beginStep();
    moveForward = true;
    TakeStepForward();
  } else if (moveForward) {
    TakeStepForward();
  }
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
  if (rb::RigidBody* foot = measured()) {
    FollowTargetWithRotation(foot->object(), nullptr, rb::Vec3(0, 0, -1), 2.0f, value * 1.5f);
  } else {
    reportMissingFeet();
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
  if (std::fabs(subject.localPosition().z - stepStartPos.z) < distanceToStop) {
    if (BodyBalance && BodyBalance->IsFlying) return;
    rb::RigidBody* up = lifted();
    rb::RigidBody* down = measured();
    if (!up || !down) {
      reportMissingFeet();
      return;
    }
    up->addRelativeForce(rb::Vec3(0, 1, 0) * (2.0f * speed + 300.0f), rb::ForceMode::Force);
    down->addRelativeForce(-direction * speed * 0.5f, rb::ForceMode::Force);
    up->addRelativeForce(direction * speed, rb::ForceMode::Force);
  } else {
    moveForward = false;
    moveBackward = false;
  }
}
