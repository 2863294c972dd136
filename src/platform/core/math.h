#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

namespace rb {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

inline constexpr Quat kIdentityRotation{1.0f, 0.0f, 0.0f, 0.0f};

// Euler angles are in degrees and applied in the order z, then x, then y (roll, pitch, yaw),
// which is the usual order for a y-up world and the one scene files are written in.
Quat quatFromEulerDegrees(const Vec3& degrees);
Vec3 eulerDegreesFromQuat(const Quat& rotation);

}  // namespace rb
