#include "platform/core/math.h"

namespace rb {

Quat quatFromEulerDegrees(const Vec3& degrees) {
  const Vec3 r = glm::radians(degrees);
  const Quat qx = glm::angleAxis(r.x, Vec3(1, 0, 0));
  const Quat qy = glm::angleAxis(r.y, Vec3(0, 1, 0));
  const Quat qz = glm::angleAxis(r.z, Vec3(0, 0, 1));
  // Roll first, then pitch, then yaw: q = yaw * pitch * roll.
  return glm::normalize(qy * qx * qz);
}

Vec3 eulerDegreesFromQuat(const Quat& q) {
  // The inverse of quatFromEulerDegrees for the rotation matrix R = Ry * Rx * Rz.
  const Mat4 m = glm::mat4_cast(glm::normalize(q));
  // m[col][row]; R[1][2] (row 1, col 2) = -sin(x).
  const float sinX = -m[2][1];
  float x, y, z;
  if (sinX > 0.99999f || sinX < -0.99999f) {
    // Gimbal lock: pitch at +-90 degrees, so yaw and roll share one axis; put it all in yaw.
    x = sinX > 0 ? glm::half_pi<float>() : -glm::half_pi<float>();
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0.0f;
  } else {
    x = std::asin(sinX);
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  }
  Vec3 deg = glm::degrees(Vec3(x, y, z));
  // Report angles in [0, 360) as a scene editor would show them.
  for (int i = 0; i < 3; ++i) {
    if (deg[i] < 0.0f) deg[i] += 360.0f;
    if (deg[i] >= 360.0f) deg[i] -= 360.0f;
  }
  return deg;
}

}  // namespace rb
