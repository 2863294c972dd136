#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rb {

class PhysicsWorld;
class RigidBody;
namespace detail {
struct WorldImpl;
struct JointRecord;
}  // namespace detail

// One soft limit of a character joint: the limit angle in degrees, how much a joint that
// reaches it bounces back (0 to 1), and the distance at which the limit starts to act (kept for
// the data; the simulation's stops act at the limit itself).
struct SoftJointLimit {
  float limit = 0.0f;
  float bounciness = 0.0f;
  float contactDistance = 0.0f;
  bool operator==(const SoftJointLimit&) const = default;
};

// Settings of a hinge motor: the target speed in degrees per second, the largest torque it may
// use, and whether it only drives (free spin: it never brakes a joint already turning faster).
struct JointMotor {
  float targetVelocity = 0.0f;
  float force = 0.0f;
  bool freeSpin = false;
  bool operator==(const JointMotor&) const = default;
};

// Angle stops of a hinge in degrees, min no larger than max.
struct JointLimits {
  float min = 0.0f;
  float max = 0.0f;
  bool operator==(const JointLimits&) const = default;
};

// What both joints share: the body on this object is joined to `connectedBody` (or to a fixed
// point in the world when it has none) at `anchor`, in this object's frame. The joint's rest
// pose is the two bodies' relative pose when the connection is made (when the template is
// built, or when connectedBody is set from code).
class Joint : public Component {
 public:
  ~Joint() override;

  void onAttached() override;
  void onDetached() override;

  RigidBody* connectedBody() const { return connected_; }
  // Connects to a body (or to the world, for null) in the objects' present relative pose.
  void setConnectedBody(RigidBody* body);
  const Vec3& anchor() const { return anchor_; }
  const Vec3& axis() const { return axis_; }
  // Anchor, axes and collision changes rebuild the joint at the next step, keeping its rest
  // pose.
  void setAnchor(const Vec3& anchor);
  void setAxis(const Vec3& axis);
  void setEnableCollision(bool enable);
  // Whether the two joined bodies still collide with each other.
  bool enableCollision() const { return enableCollision_; }
  // Solver iterations for this joint alone (0: the world's count). The solver runs as many
  // iterations as the largest count in the world asks for; a joint stops after its own count
  // and contacts after the world's. A joint given fewer than the world's (a light arm) costs
  // less; one given more goes on pushing after the contacts have stopped: fighters whose legs
  // and back had twice the world's count fell or flew apart standing at health 130.
  int solverIterations() const { return solverIterations_; }
  // Takes effect at the next step; out-of-range counts are clamped to 0..200.
  void setSolverIterations(int iterations);
  // True while the joint acts in the simulation.
  bool simulated() const;
  virtual bool isHinge() const = 0;

 protected:
  void loadCommon(FieldReader& fields);
  // Captures the rest pose from the objects' current poses.
  void captureRestPose();
  // Drops the Bullet constraint so the world builds it again.
  void rebuild();

  Vec3 anchor_{0.0f};
  Vec3 axis_{1.0f, 0.0f, 0.0f};
  RigidBody* connected_ = nullptr;
  // The pose of this object in the connected body's frame (or in the world) at rest.
  Vec3 restPosition_{0.0f};
  Quat restRotation_ = kIdentityRotation;
  bool restCaptured_ = false;
  bool enableCollision_ = false;
  int solverIterations_ = 0;
  PhysicsWorld* world_ = nullptr;
  detail::JointRecord* record_ = nullptr;

 private:
  friend class PhysicsWorld;
  friend struct detail::WorldImpl;
};

// A ragdoll joint: twist about `axis` between the low and high twist limits, swing 1 about
// `swingAxis` and swing 2 about the third axis, each within plus or minus its limit. Angles are
// those of this object's body relative to the connected body. Limits may be changed on every
// step; the change takes effect at the next simulation step.
class CharacterJoint : public Joint {
 public:
  void load(FieldReader& fields) override;
  void dumpState(Json& out) const override;
  bool isHinge() const override { return false; }

  const Vec3& swingAxis() const { return swingAxis_; }
  void setSwingAxis(const Vec3& axis);
  const SoftJointLimit& lowTwistLimit() const { return lowTwist_; }
  const SoftJointLimit& highTwistLimit() const { return highTwist_; }
  const SoftJointLimit& swing1Limit() const { return swing1_; }
  const SoftJointLimit& swing2Limit() const { return swing2_; }
  // Twist limits are clamped to -180..180 and swings to 0..180 degrees.
  void setLowTwistLimit(const SoftJointLimit& limit);
  void setHighTwistLimit(const SoftJointLimit& limit);
  void setSwing1Limit(const SoftJointLimit& limit);
  void setSwing2Limit(const SoftJointLimit& limit);
  // The current twist, swing 1 and swing 2 angles in degrees.
  Vec3 angles() const;

 private:
  friend struct detail::WorldImpl;
  void pushLimits();

  Vec3 swingAxis_{0.0f, 1.0f, 0.0f};
  SoftJointLimit lowTwist_{-20.0f, 0.0f, 0.0f};
  SoftJointLimit highTwist_{70.0f, 0.0f, 0.0f};
  SoftJointLimit swing1_{40.0f, 0.0f, 0.0f};
  SoftJointLimit swing2_{40.0f, 0.0f, 0.0f};
};

// A one-axis joint about `axis`, with an optional motor and optional angle limits. The angle is
// that of this object's body relative to the connected body, right-handed about the axis; a
// motor with a positive target velocity turns it towards larger angles.
class HingeJoint : public Joint {
 public:
  void load(FieldReader& fields) override;
  void dumpState(Json& out) const override;
  bool isHinge() const override { return true; }

  bool useMotor() const { return useMotor_; }
  void setUseMotor(bool use);
  const JointMotor& motor() const { return motor_; }
  void setMotor(const JointMotor& motor);
  bool useLimits() const { return useLimits_; }
  void setUseLimits(bool use);
  const JointLimits& limits() const { return limits_; }
  void setLimits(const JointLimits& limits);
  // Degrees, and degrees per second.
  float angle() const;
  float velocity() const;

 private:
  friend struct detail::WorldImpl;
  void pushMotor();
  void pushLimits();

  bool useMotor_ = false;
  JointMotor motor_;
  bool useLimits_ = false;
  JointLimits limits_;
};

}  // namespace rb
