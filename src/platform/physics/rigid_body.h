#pragma once

#include <limits>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rb {

class PhysicsWorld;
namespace detail {
struct BodyRecord;
struct WorldImpl;
}  // namespace detail

// How a force, torque or velocity change is applied.
enum class ForceMode {
  // Newtons, integrated over the physics step (continuous).
  Force,
  // Newton-seconds, applied at once.
  Impulse,
  // A change of velocity, whatever the mass.
  VelocityChange,
  // An acceleration, integrated over the step, whatever the mass.
  Acceleration,
};

// A simulated body. Its shape is made of the colliders on its object and on descendants that
// have no rigid body of their own; its centre of mass is the object's origin. The body is in
// the simulation only while its object is active in the hierarchy. Without a PhysicsWorld (for
// example in a template check) the component keeps its settings and does nothing.
class RigidBody : public Component {
 public:
  RigidBody() = default;
  ~RigidBody() override;

  void load(FieldReader& fields) override;
  void dumpState(Json& out) const override;
  void onAttached() override;
  void onDetached() override;

  float mass() const { return mass_; }
  void setMass(float mass);
  // Fraction of linear and angular velocity lost per second; negative means the world's
  // default.
  float drag() const;
  void setDrag(float drag);
  float angularDrag() const;
  void setAngularDrag(float drag);
  bool useGravity() const { return useGravity_; }
  void setUseGravity(bool use);
  // A kinematic body follows its scene object and pushes others without being pushed.
  bool isKinematic() const { return kinematic_; }
  void setKinematic(bool kinematic);
  // The largest angular speed in radians per second; faster spins are cut after each step.
  float maxAngularVelocity() const;
  void setMaxAngularVelocity(float radiansPerSecond);

  Vec3 velocity() const;
  void setVelocity(const Vec3& velocity);
  // Radians per second, world frame.
  Vec3 angularVelocity() const;
  void setAngularVelocity(const Vec3& velocity);
  // The body's pose in the simulation (equal to its object's after each step).
  Vec3 position() const;
  Quat rotation() const;
  // Moves the body and its object at once, keeping the velocities.
  void setPosition(const Vec3& position);
  void setRotation(const Quat& rotation);

  void addForce(const Vec3& force, ForceMode mode = ForceMode::Force);
  // A force in the body's own frame.
  void addRelativeForce(const Vec3& force, ForceMode mode = ForceMode::Force);
  void addForceAtPosition(const Vec3& force, const Vec3& worldPoint,
                          ForceMode mode = ForceMode::Force);
  void addTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);
  void addRelativeTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);

  // True while the body takes part in the simulation.
  bool simulated() const;
  PhysicsWorld* world() const { return world_; }

 private:
  friend struct detail::BodyRecord;
  friend class PhysicsWorld;
  friend struct detail::WorldImpl;
  // The Bullet body when it may be pushed now (joining the world first if needed), else null.
  detail::BodyRecord* live();

  float mass_ = 1.0f;
  float drag_ = -1.0f;
  float angularDrag_ = -1.0f;
  float maxAngularVelocity_ = -1.0f;
  bool useGravity_ = true;
  bool kinematic_ = false;
  PhysicsWorld* world_ = nullptr;
  detail::BodyRecord* record_ = nullptr;
};

}  // namespace rb
