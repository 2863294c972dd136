#pragma once

#include "platform/core/component.h"
#include "platform/physics/joints.h"

// What the two arm drives share: the two motorised hinges of one arm, driven out into the
// punch by Sit and back by Jump from the arm's own physics step.
class ArmDrive : public rb::Behaviour {
 public:
  void saveState(rb::StateWriter& out) const override;
  void restoreState(rb::StateReader& in) override;
  void load(rb::FieldReader& fields) override;
  void dumpState(rb::Json& out) const override;
  void onStart() override;
  void onPhysicsStep() override;

  virtual void Sit() = 0;
  virtual void Jump() = 0;

  rb::HingeJoint* shoulderHJ = nullptr;
  rb::HingeJoint* handHJ = nullptr;
  rb::JointMotor shoulderJM;
  rb::JointMotor handJM;
  // The arm's motor speed in degrees per second.
  float force = 500.0f;
  float limitLeg = 80.0f;
  bool punch = false;
  bool leave = false;
  float timeCheck = 0.0f;

 protected:
  // The motor torque this arm sets on its first frame.
  virtual float motorTorque() const = 0;
  // Writes both motor settings to their joints, upper joint first.
  void writeMotors();
};

class LeftPlayer : public ArmDrive {
 public:
  void Sit() override;
  void Jump() override;

 protected:
  float motorTorque() const override { return 1000.0f; }
};

class RightPlayer : public ArmDrive {
 public:
  void Sit() override;
  void Jump() override;

 protected:
  float motorTorque() const override { return 10000.0f; }
};
