#pragma once

#include <vector>

#include "platform/core/math.h"

namespace rb {
class MeshRenderer;
class SceneObject;
}  // namespace rb

// The geometry of keeping both fighters in the picture: the points that must be seen, the
// distance a camera needs to see them all, and whether a point is in a camera's view. The fight
// camera and the tests that check it use the same definitions.
class FightFraming {
 public:
  struct View {
    rb::Vec3 eye{0.0f};
    rb::Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    // Vertical field of view in degrees, and width over height of the picture.
    float fieldOfView = 60.0f;
    float aspect = 16.0f / 9.0f;
    float nearClip = 0.1f;
  };

  // Appends the eight corners of the box around every drawn shape under `root` (active and
  // visible renderers only), in world space.
  static void collectCorners(const rb::SceneObject& root, std::vector<rb::Vec3>& out);
  // The eight corners of one renderer's shape on its object, in world space.
  static void collectShapeCorners(const rb::SceneObject& object, const rb::MeshRenderer& renderer,
                                  std::vector<rb::Vec3>& out);

  // The smallest distance back from `target`, along the view's forward axis, at which every
  // point lies inside the view with `margin` scene units to spare on every side.
  static float requiredDistance(const std::vector<rb::Vec3>& points, const rb::Vec3& target,
                                const rb::Quat& rotation, float fieldOfView, float aspect,
                                float nearClip, float margin);

  // Whether a point lies inside the view (in front of the near plane, within the frustum).
  static bool inView(const View& view, const rb::Vec3& point);
};
