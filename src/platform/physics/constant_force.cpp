/*
 * Reads the force and torque vectors from a template's fields and keeps the component registered
 * with the physics world while it is attached; the world, not this code, applies the pushes.
 */
#include "platform/physics/constant_force.h"

#include "platform/core/engine.h"
#include "platform/physics/physics_world.h"
#include "platform/core/templates.h"

namespace rb {

ConstantForce::~ConstantForce() {
  // The world lists forces by plain pointer, so a component destroyed while registered must be
  // taken out first.
  if (world_) world_->remove(*this);
}

void ConstantForce::load(FieldReader& fields) {
  fields.read("force", force_);
  fields.read("relativeForce", relativeForce_);
  fields.read("torque", torque_);
  fields.read("relativeTorque", relativeTorque_);
}

void ConstantForce::dumpState(Json& out) const {
  out["ConstantForce"] = {
      {"force", {force_.x, force_.y, force_.z}},
      {"relativeForce", {relativeForce_.x, relativeForce_.y, relativeForce_.z}}};
}

void ConstantForce::onAttached() {
  if (PhysicsWorld* world = engine().subsystem<PhysicsWorld>()) world->add(*this);
}

void ConstantForce::onDetached() {
  if (world_) world_->remove(*this);
}

}  // namespace rb
