#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/physics/joints.h"
#include "platform/core/math.h"

namespace rb {
class ConstantForce;
}

// On the fighter's root: holds the ragdoll up with its balancing forces, scaled by health,
// stiffens every joint while the fighter punches and restores the joints otherwise, and ends
// the round once the fighter has been declared dead.
class Balance : public rb::Behaviour {
 public:
  void saveState(rb::StateWriter& out) const override;
  void restoreState(rb::StateReader& in) override;
  void load(rb::FieldReader& fields) override;
  void dumpState(rb::Json& out) const override;
  void onStart() override;
  void onPhysicsStep() override;

  // Lowers the health by h (a negative h raises it): below 90 it drops to 0, and it never
  // goes above 130.
  void ReduceHealth(float h);

  // The balancing forces and their full-health values (Forces[i] belongs to Forced[i]).
  std::vector<rb::ConstantForce*> Forced;
  std::vector<rb::Vec3> Forces;
  bool IsStanding = true;
  bool IsHitting = false;
  bool IsFlying = false;
  bool isDead = false;
  float playerHealth = 100.0f;
  // The stiff limit used while punching.
  rb::SoftJointLimit sl;
  // Per character joint of the fighter, in hierarchy order: high twist, low twist, swing 1 and
  // swing 2 as they were on the first frame.
  std::vector<std::array<rb::SoftJointLimit, 4>> initialLimits;
  // Whether a fighter's death has been handled this round; one value for every Balance.
  static bool isGameOver;

 private:
  // Every character joint on this object and below it, inactive ones included, in hierarchy
  // order. The list is kept between steps (the hierarchy does not change within a round) and
  // gathered again as soon as one of its objects is gone.
  const std::vector<rb::CharacterJoint*>& joints();
  void restoreJoints();
  void stiffenJoints();
  // Sets every balancing force to its full-health value scaled by the health; false when the
  // template has too few Forces to do it.
  bool refreshForces();
  bool reportedShortForces_ = false;
  std::vector<rb::CharacterJoint*> joints_;
  std::vector<std::pair<std::uint64_t, const rb::SceneObject*>> jointOwners_;
  bool jointsGathered_ = false;
};
