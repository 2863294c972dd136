#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rb {
class RigidBody;
}
class Balance;

// Keeps every round inside the arena. The arena's volume is the box that holds its ground and
// its game-ending zones; a fighter any of whose parts leaves it (out past the zones, down
// through the floor, up over the zones' tops, or to no finite place at all) is knocked out as a
// death zone would knock it out. The zones alone cannot promise that: a part thrown fast
// enough passes over or through them between two physics steps.
class ArenaVolume : public rb::Behaviour {
 public:
  void dumpState(rb::Json& out) const override;
  void onPhysicsStep() override;

  // Whether a world position lies inside the volume (false for a non-finite one).
  bool contains(const rb::Vec3& position) const;
  // Measures the volume from the arena's colliders; false when the scene has no ground.
  bool measure();

  // The box, and the lowest point still above the floor (the ground's underside).
  rb::Vec3 min{0.0f};
  rb::Vec3 max{0.0f};
  bool measured = false;

 private:
  struct Fighter {
    Balance* balance = nullptr;
    std::vector<rb::RigidBody*> bodies;
  };
  void gatherFighters();
  std::vector<Fighter> fighters_;
  bool reportedNoGround_ = false;
};
