#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rb {

class PhysicsWorld;
namespace detail {
struct WorldImpl;
}

// Pushes the rigid body on its object with the same forces on every physics step until they
// are changed: `force` and `torque` in the world frame, `relativeForce` and `relativeTorque`
// in the body's frame. Forces are in newtons, torques in newton-metres.
class ConstantForce : public Component {
 public:
  ~ConstantForce() override;

  void load(FieldReader& fields) override;
  void dumpState(Json& out) const override;
  void onAttached() override;
  void onDetached() override;

  const Vec3& force() const { return force_; }
  void setForce(const Vec3& force) { force_ = force; }
  const Vec3& relativeForce() const { return relativeForce_; }
  void setRelativeForce(const Vec3& force) { relativeForce_ = force; }
  const Vec3& torque() const { return torque_; }
  void setTorque(const Vec3& torque) { torque_ = torque; }
  const Vec3& relativeTorque() const { return relativeTorque_; }
  void setRelativeTorque(const Vec3& torque) { relativeTorque_ = torque; }

 private:
  friend class PhysicsWorld;
  friend struct detail::WorldImpl;
  Vec3 force_{0.0f};
  Vec3 relativeForce_{0.0f};
  Vec3 torque_{0.0f};
  Vec3 relativeTorque_{0.0f};
  PhysicsWorld* world_ = nullptr;
};

}  // namespace rb
