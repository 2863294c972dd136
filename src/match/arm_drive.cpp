/*
 * Drives one arm's two hinge motors from a pair of request flags. Code elsewhere sets punch or
 * leave; the next physics step clears the flag and calls Sit or Jump, which choose target speeds
 * from force and pass them to the joints through writeMotors. The two subclasses differ in signs,
 * torque and angle stops.
 */
#include "match/arm_drive.h"
#include "platform/core/state_buffer.h"

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"

void ArmDrive::load(rb::FieldReader& fields) {
  fields.readComponent("shoulderHJ", shoulderHJ);
  fields.readComponent("handHJ", handHJ);
  fields.read("force", force);
  fields.read("limitLeg", limitLeg);
}

void ArmDrive::dumpState(rb::Json& out) const {
  out["ArmDrive"] = {{"punch", punch},
                     {"leave", leave},
                     {"timeCheck", timeCheck},
                     {"shoulderTarget", shoulderJM.targetVelocity},
                     {"handTarget", handJM.targetVelocity}};
}

void ArmDrive::onStart() {
  shoulderJM = rb::JointMotor{0.0f, 0.0f, false};
  handJM = rb::JointMotor{0.0f, 0.0f, false};
  // Sit and Jump change only the target speeds, so this torque goes along with each write they
  // make.
  shoulderJM.force = motorTorque();
  handJM.force = motorTorque();
  // The motors come on now with the template's settings; the ones above reach the joints with
  // the first Sit or Jump.
  if (shoulderHJ) shoulderHJ->setUseMotor(true);
  if (handHJ) handHJ->setUseMotor(true);
}

void ArmDrive::onPhysicsStep() {
  const float now = static_cast<float>(engine().time());
  if (now - timeCheck > 0.01f) {
    // Only a pull-back restarts the 0.01 s wait; a punch does not. With both flags set, Sit runs
    // first and Jump then overwrites its speeds, so the arm goes back.
    if (punch) {
      punch = false;
      Sit();
    }
    if (leave) {
      timeCheck = now;
      leave = false;
      Jump();
    }
  } else {
    // Requests within 0.01 s of the last pull-back are dropped, not delayed.
    punch = false;
    leave = false;
  }
}

void ArmDrive::writeMotors() {
  if (shoulderHJ) shoulderHJ->setMotor(shoulderJM);
  if (handHJ) handHJ->setMotor(handJM);
}

void LeftPlayer::Sit() {
  shoulderJM.targetVelocity = -0.5f * force;
  handJM.targetVelocity = -force;
  writeMotors();
}

void LeftPlayer::Jump() {
  shoulderJM.targetVelocity = 0.5f * force;
  handJM.targetVelocity = force;
  writeMotors();
}

void RightPlayer::Sit() {
  shoulderJM.targetVelocity = -0.5f * force;
  // The angle is tested once per request, not while the arm moves. With force 500 and limitLeg 80,
  // an angle of -75 gives the shoulder -250 and -85 gives it 0; the hand gets 500 either way.
  if (shoulderHJ && shoulderHJ->angle() < -limitLeg) shoulderJM.targetVelocity = 0.0f;
  handJM.targetVelocity = force;
  writeMotors();
}

void RightPlayer::Jump() {
  shoulderJM.targetVelocity = 0.5f * force;
  if (shoulderHJ && shoulderHJ->angle() > 0.0f) shoulderJM.targetVelocity = 0.0f;
  handJM.targetVelocity = -force;
  writeMotors();
}

void ArmDrive::saveState(rb::StateWriter& out) const { out.putAll(shoulderJM, handJM, force, limitLeg, punch, leave, timeCheck); }
void ArmDrive::restoreState(rb::StateReader& in) { in.getAll(shoulderJM, handJM, force, limitLeg, punch, leave, timeCheck); }
