#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rb {
class RigidBody;
}
class Balance;

// On the fighter's root: shuffles the fighter forward or back by pushing its feet with
// alternating forces, one step at a time.
class moveTowards : public rb::Behaviour {
 public:
  void saveState(rb::StateWriter& out) const override;
  void restoreState(rb::StateReader& in) override;
  void load(rb::FieldReader& fields) override;
  void dumpState(rb::Json& out) const override;
  void onPhysicsStep() override;

  // Requests a forward step for the next physics step; several requests count as one.
  void PunchedForward();
  // Begins a backward step at once; its forces follow from the next physics step on.
  void PunchedBackWard();
  // Ends a backward step where it is, for a short hop back.
  void StopStepBackward() { moveBackward = false; }

  void TakeStepForward();
  void TakeStepBackward();
  // The step rule: pushes the feet until the measured foot has moved distanceToStop along z
  // from where the step began. `target` is not used.
  void FollowTargetWithRotation(rb::SceneObject& subject, rb::SceneObject* target,
                                const rb::Vec3& direction, float distanceToStop, float speed);

  rb::RigidBody* rbLeft = nullptr;
  rb::RigidBody* rbRight = nullptr;
  float value = 200.0f;
  Balance* BodyBalance = nullptr;
  // While true the right foot is lifted and the left foot measured; while false the reverse.
  bool leftShift = true;
  bool stepStarted = false;
  bool moveForward = false;
  bool moveBackward = false;
  rb::Vec3 stepStartPos{0.0f};
  // The most a step may lift, in newtons straight up, this physics step: what the fighter's
  // weight and its own downward balancing forces hold on the floor. More than that and the
  // step would carry the whole fighter up instead of one foot.
  float liftBudget();

 private:
  rb::RigidBody* lifted() const { return leftShift ? rbRight : rbLeft; }
  rb::RigidBody* measured() const { return leftShift ? rbLeft : rbRight; }
  void beginStep();
  void reportMissingFeet();
  // The lifted foot's upward force, held within what is left of this step's lift budget.
  void lift(rb::RigidBody& foot, float newtons);
  // Away from the opponent along the ground, or false when there is no line to follow.
  bool awayFromOpponent(rb::Vec3& direction) const;
  bool reportedMissing_ = false;
  // The longest a single step pushes its feet, in game seconds.
  static constexpr double kStepSeconds = 1.0;
  float liftUsed_ = 0.0f;
  // Game times at which the present forward and backward steps began.
  double forwardStartedAt_ = 0.0, backwardStartedAt_ = 0.0;
  // What each foot has been lifted by this physics step.
  float liftedLeft_ = 0.0f, liftedRight_ = 0.0f;
  float fighterMass_ = -1.0f;
  // Where the measured foot stood in the world when the backward step began.
  rb::Vec3 backStartWorld_{0.0f};
};
