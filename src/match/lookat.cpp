/*
 * Turns its object to face another one on each physics step, by building a rotation from the
 * direction between them and writing it straight to the body, or to the object when it has no
 * body.
 */
#include "match/lookat.h"
#include "platform/core/state_buffer.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"

namespace ragbox::match {

bool lookRotation(const rb::Vec3& direction, const rb::Vec3& up, rb::Quat& out) {
  const float length = glm::length(direction);
  // Written as a negated comparison so that a NaN length is refused too.
  if (!(length > 1e-6f)) return false;
  const rb::Vec3 z = direction / length;
  const rb::Vec3 side = glm::cross(up, z);
  const float sideLength = glm::length(side);
  // A direction straight along the up hint gives a zero cross product, which leaves no side axis
  // to build from; the caller then keeps its old rotation.
  if (!(sideLength > 1e-6f)) return false;
  const rb::Vec3 x = side / sideLength;
  const rb::Vec3 y = glm::cross(z, x);
  out = glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
  return true;
}

}  // namespace ragbox::match

void Lookat::load(rb::FieldReader& fields) {
  fields.readObject("sphere", sphere);
}

void Lookat::onPhysicsStep() {
  if (sphere != checked_) {
    checked_ = sphere;
    sphereId_ = sphere ? sphere->id() : 0;
  }
  // The id lookup comes before the pointer is followed. The error is logged once, not on every
  // step.
  if (!sphere || engine().objectById(sphereId_) != sphere) {
    if (!reportedMissing_) {
      reportedMissing_ = true;
      rb::log::error("Lookat on '{}' has no object to face", object().path());
    }
    return;
  }
  rb::Quat rotation;
  if (!ragbox::match::lookRotation(sphere->position() - object().position(), rb::Vec3(0, 1, 0),
                                   rotation))
    return;
  if (!bodyLooked_) {
    body_ = object().getComponent<rb::RigidBody>();
    bodyLooked_ = true;
  }
  if (rb::RigidBody* body = body_) {
    body->setRotation(rotation);
    body->setAngularVelocity(rb::Vec3(0.0f));
  } else {
    object().setRotation(rotation);
  }
}

void Lookat::saveState(rb::StateWriter& out) const { out.putAll(bodyLooked_, reportedMissing_); }
void Lookat::restoreState(rb::StateReader& in) { in.getAll(bodyLooked_, reportedMissing_); }
