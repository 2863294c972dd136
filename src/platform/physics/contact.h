#pragma once

#include <vector>

#include "platform/core/math.h"

namespace rb {

class Collider;
class SceneObject;

struct ContactPoint {
  Vec3 point{0.0f};
  Vec3 normal{0.0f};
  float separation = 0.0f;
};

// What a behaviour receives when a contact between two colliders begins or ends. "This" side
// is the collider on the receiving behaviour's object.
struct Contact {
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
  SceneObject* otherObject = nullptr;
  std::vector<ContactPoint> points;
  Vec3 relativeVelocity{0.0f};
};

}  // namespace rb
