#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace rb {

class SceneObject;
struct PhysicsSettings;

// A yardstick for the physics layer's own cost: the bodies, shapes, joints, limits, motors and
// constant forces of some scene objects, put straight into a Bullet world by plain code, with no
// scene objects, no behaviours and no contact dispatch. It reads the objects only to copy their
// sizes and poses, then steps with the same solver settings, the same fixed step, the same
// constant forces and the same cap on angular speed, and reads every body's pose back, as any
// game must. Plain code has one solver iteration count for everything, so it solves every
// joint and contact for the most iterations the settings or any joint of the objects ask for,
// with no early exit: a joint the game solves for fewer iterations is a saving the yardstick
// does not make. Benchmarks compare a step of it with a step of the engine over the same
// objects.
class BulletReference {
 public:
  // `statics`: a tree whose colliders become static objects (an arena). `bodies`: trees whose
  // rigid bodies, joints and constant forces are copied (the fighters).
  BulletReference(const PhysicsSettings& settings, const SceneObject& statics,
                  const std::vector<const SceneObject*>& bodies);
  ~BulletReference();
  BulletReference(const BulletReference&) = delete;
  BulletReference& operator=(const BulletReference&) = delete;

  // One fixed step of 0.02 s.
  void step();
  std::size_t bodyCount() const;
  std::size_t constraintCount() const;

 private:
  struct World;
  std::unique_ptr<World> world_;
};

}  // namespace rb
