/*
 * Ties each physics component type to the string it is registered under. A type without a line
 * here is not added to the registry, and changing a string breaks data that uses the old one.
 */
#include "platform/physics/physics_components.h"

#include "platform/physics/collider.h"
#include "platform/physics/constant_force.h"
#include "platform/physics/joints.h"
#include "platform/physics/rigid_body.h"

namespace rb {

void registerPlatformComponents(ComponentRegistry& registry) {
  registry.add<RigidBody>("RigidBody");
  registry.add<BoxCollider>("BoxCollider");
  registry.add<SphereCollider>("SphereCollider");
  registry.add<CapsuleCollider>("CapsuleCollider");
  registry.add<ConstantForce>("ConstantForce");
  registry.add<CharacterJoint>("CharacterJoint");
  registry.add<HingeJoint>("HingeJoint");
}

}  // namespace rb
