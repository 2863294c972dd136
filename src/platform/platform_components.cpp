/*
 * Adds a rigid body, three collider types, a constant force and two joints to the registry it is
 * given, each under a string that repeats its class name.
 */
#include "platform/platform_components.h"

#include "platform/collider.h"
#include "platform/constant_force.h"
#include "platform/joints.h"
#include "platform/rigid_body.h"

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
