#pragma once

#include "platform/core/templates.h"

namespace rb {

// Registers the component types of the platform layer that data files may name: the physics
// components (RigidBody, BoxCollider, SphereCollider, CapsuleCollider, ConstantForce,
// CharacterJoint, HingeJoint).
void registerPlatformComponents(ComponentRegistry& registry);

}  // namespace rb
