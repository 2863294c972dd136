#pragma once

#include <cstdint>

#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rb {
class MeshRenderer;
}  // namespace rb

// The fight camera. It watches the two fighters from the side that puts player 1 on the left,
// follows their midpoint smoothly, and backs away as they part, so that every part of both of
// them is in the picture at every moment of a round, knock-downs included. The field of view
// stays the player's (the zoom buttons of the in-match menu set it); only the distance and the
// heading are the camera's.
//
// Fields: "pitch" (degrees the camera looks down), "preferredDistance" (how far back it stands
// when the fighters are close together), "maxDistance", "follow" (how quickly it catches up with
// the fighters, per second), "turnSpeed" (degrees per second it turns to stay side-on),
// "margin" (scene units kept clear around the fighters at the picture's edges), "minHeight"
// (the lowest the eye may go above the arena centre, to stay above the arena's walls, posts
// and pillars). The old field "speed" is still read and ignored.
class CameraScript : public rb::Behaviour {
 public:
  void load(rb::FieldReader& fields) override;
  void onStart() override;
  void onFrame() override;
  void dumpState(rb::Json& out) const override;

  // Applies the hard rule alone (no easing): backs the camera away at once if any part of a
  // fighter is outside the picture. The in-match menu calls it after changing the zoom, so a
  // zoom-in never cuts a fighter off for a frame.
  void keepInView();

  // The extra shake offset of hit feedback, in scene units, and its decay.
  void shake(float amount);
  float shakeAmount() const { return shake_; }

  float pitch = 12.0f;
  float preferredDistance = 9.0f;
  float maxDistance = 40.0f;
  float follow = 3.0f;
  float turnSpeed = 45.0f;
  float margin = 0.3f;
  float minHeight = 1.2f;
  rb::SceneObject* player = nullptr;  // "CenterObject", where the camera looks before a fight
  // A headless run draws nothing, so the camera is not placed there (framing the fighters was
  // about a tenth of a headless match's time); a test or tool that reads the camera's pose in
  // a headless run turns this on.
  bool placeWhenHeadless = false;

 private:
  void gather();
  bool framed(const rb::Vec3& target, float yawDegrees, float fieldOfView, float aspect,
              float nearClip);
  void place(float fieldOfView, float aspect, float nearClip, double dt, bool ease);

  struct Obstacle {
    rb::Vec3 lo, hi;
    // Its shapes, and whether the camera has hidden them because they stand in its way.
    std::vector<rb::MeshRenderer*> renderers;
    bool hidden = false;
  };
  // Hides the scenery that stands between the eye and a fighter, and shows it again once it
  // no longer does, so that a lantern or a post never hides the fight.
  void clearLineOfSight(const rb::Vec3& eye);
  void gatherObstacles();
  // Lifts the eye (and what it looks at with it) out of the arena's scenery and above the
  // lowest height; returns the eye.
  rb::Vec3 lift(const rb::Quat& rotation, float fieldOfView, float aspect, float nearClip,
                float floorY, float extraMargin);

  std::vector<Obstacle> obstacles_;
  std::vector<rb::Vec3> points_;
  rb::Vec3 centre1_{0.0f}, centre2_{0.0f};
  bool have1_ = false, have2_ = false;
  rb::Vec3 target_{0.0f};
  float distance_ = 9.0f;
  float yaw_ = 180.0f;
  bool placed_ = false;
  // The frame and zoom of the last placement made by the frame step itself, so that asking to
  // keep the fighters in view again in the same frame with the same zoom costs nothing.
  std::uint64_t placedFrame_ = 0;
  float placedFieldOfView_ = 0.0f;
  float shake_ = 0.0f;
  double shakeTime_ = 0.0;
};
