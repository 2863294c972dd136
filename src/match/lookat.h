#pragma once

#include <cstdint>

#include "platform/core/component.h"

namespace rb {
class RigidBody;
}

// On the fighter's looking part: turns it towards the same part of the opponent on every
// physics step. The rotation is set outright, not through forces, and the part's spin is
// cleared with it: a spin left in place would build up unused and be dumped into the joints.
class Lookat : public rb::Behaviour {
 public:
  void saveState(rb::StateWriter& out) const override;
  void restoreState(rb::StateReader& in) override;
  void load(rb::FieldReader& fields) override;
  void onPhysicsStep() override;

  // The object to face; set by the match set-up.
  rb::SceneObject* sphere = nullptr;

 private:
  // The sphere is checked by id before each use, so an opponent that is gone is not touched.
  rb::SceneObject* checked_ = nullptr;
  // The looking part's own body, found once: a component lives as long as its object.
  rb::RigidBody* body_ = nullptr;
  bool bodyLooked_ = false;
  std::uint64_t sphereId_ = 0;
  bool reportedMissing_ = false;
};

namespace ragbox::match {
// The rotation whose forward axis (+z) points along `direction`, with `up` as the up hint.
// False when the direction is too short or along the hint.
bool lookRotation(const rb::Vec3& direction, const rb::Vec3& up, rb::Quat& out);
}  // namespace ragbox::match
