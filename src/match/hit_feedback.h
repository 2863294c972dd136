#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rb {
class SceneObject;
}  // namespace rb

// What a player sees of a punch that lands or is blocked: the struck part flashes briefly (warm
// for a hit, cool for a block) and a landed punch shakes the camera a little. The sounds are
// the hit rule's own (a hit and a block already sound different). The shake follows the
// reduced-motion preference.
//
// HitFlash is the behaviour the flash puts on a struck part for the moment it lasts; it puts
// the part's colours back when it ends.
class HitFlash : public rb::Behaviour {
 public:
  // The flash is only for show, and is added to a part at its first hit: a saved step of an
  // online match leaves it out.
  bool keptInState() const override { return false; }
  static constexpr float kSeconds = 0.16f;

  void onFrame() override;
  void dumpState(rb::Json& out) const override;
  void flash(const rb::Vec3& colour);
  bool flashing() const { return left_ > 0.0f; }

 private:
  void apply(float strength);
  std::vector<rb::Vec4> original_;
  rb::Vec3 colour_{1.0f};
  float left_ = 0.0f;
};

namespace HitFeedback {

inline const rb::Vec3 kHitColour{1.0f, 0.42f, 0.3f};
inline const rb::Vec3 kBlockColour{0.55f, 0.8f, 1.0f};
// How far the camera shakes on a landed punch, in scene units.
inline constexpr float kShake = 0.07f;

void landed(rb::SceneObject& struckPart);
void blocked(rb::SceneObject& blockingPart);
bool reducedMotion();

}  // namespace HitFeedback
