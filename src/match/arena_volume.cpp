#include "match/arena_volume.h"

#include <algorithm>
#include <cmath>

#include "match/balance.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"

namespace {

bool finite(const rb::Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

bool ArenaVolume::measure() {
  std::vector<rb::Bounds> ground, zones;
  for (const auto& root : engine().roots())
    root->visit(false, [&](const rb::SceneObject& o) {
      const bool isGround = o.tag() == "Ground";
      if (!isGround && o.tag() != "MustGameOver") return true;
      for (const rb::Collider* c : o.getComponents<rb::Collider>())
        (isGround ? ground : zones).push_back(c->bounds());
      return true;
    });
  if (ground.empty()) return false;
  rb::Vec3 lo = ground[0].min, hi = ground[0].max;
  for (const rb::Bounds& b : ground) {
    lo = glm::min(lo, b.min);
    hi = glm::max(hi, b.max);
  }
  // The ring's zones stand on the floor and reach above it; a zone wholly under the floor
  // catches what falls and says nothing about how wide the ring is. Below the underside of
  // the ground is below the floor in any case.
  const float floorTop = hi.y;
  for (const rb::Bounds& b : zones) {
    if (b.max.y <= floorTop) continue;
    lo.x = std::min(lo.x, b.min.x);
    lo.z = std::min(lo.z, b.min.z);
    hi = glm::max(hi, b.max);
  }
  min = lo;
  max = hi;
  measured = true;
  return true;
}

bool ArenaVolume::contains(const rb::Vec3& p) const {
  // Written so that a NaN compares as outside.
  return finite(p) && p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y &&
         p.z >= min.z && p.z <= max.z;
}

void ArenaVolume::gatherFighters() {
  fighters_.clear();
  for (const char* name : {"Player1", "Player2"}) {
    rb::SceneObject* root = engine().find(name);
    Balance* balance = root ? root->getComponent<Balance>() : nullptr;
    if (!balance) continue;
    fighters_.push_back({balance, root->getComponentsInChildren<rb::RigidBody>(true)});
  }
}

void ArenaVolume::onPhysicsStep() {
  if (!measured && !measure()) {
    if (!reportedNoGround_) {
      reportedNoGround_ = true;
      rb::log::error("ArenaVolume: the scene has no collider tagged Ground");
    }
    return;
  }
  if (fighters_.empty()) gatherFighters();
  if (Balance::isGameOver) return;
  for (const Fighter& f : fighters_) {
    if (f.balance->isDead) continue;
    for (const rb::RigidBody* body : f.bodies) {
      // A body that has not come in yet (the fighter before its bout) is nowhere.
      if (!body->object().activeInHierarchy()) continue;
      // The part's placement as the scene has it: a body that has only just come in has not
      // been stepped yet, and its own pose is not the fighter's until it has.
      const rb::Vec3 p = body->object().position();
      if (contains(p)) continue;
      rb::log::info("Out of the arena: {} at ({:.2f}, {:.2f}, {:.2f})", body->object().path(), p.x,
                    p.y, p.z);
      f.balance->isDead = true;
      break;
    }
  }
}

void ArenaVolume::dumpState(rb::Json& out) const {
  out["ArenaVolume"] = {{"measured", measured},
                        {"min", {min.x, min.y, min.z}},
                        {"max", {max.x, max.y, max.z}}};
}
