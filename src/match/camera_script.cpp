#include "match/camera_script.h"

#include <algorithm>
#include <cmath>

#include "match/fight_framing.h"
#include "match/fighter_setup.h"
#include "match/hit_feedback.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"
#include "platform/render/render_components.h"

namespace {

const rb::Vec3 kUp(0.0f, 1.0f, 0.0f);

rb::Quat viewRotation(float yawDegrees, float pitchDegrees) {
  return glm::angleAxis(glm::radians(yawDegrees), kUp) *
         glm::angleAxis(glm::radians(pitchDegrees), rb::Vec3(1.0f, 0.0f, 0.0f));
}

// The signed difference between two headings, in (-180, 180].
float headingDifference(float to, float from) {
  float d = std::fmod(to - from, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d <= -180.0f) d += 360.0f;
  return d;
}

// The share of the way to close in one step of `dt` seconds at `rate` per second.
float easing(float rate, double dt) {
  return 1.0f - std::exp(-rate * static_cast<float>(std::max(dt, 0.0)));
}

}  // namespace

void CameraScript::load(rb::FieldReader& fields) {
  float ignoredSpeed = 0.0f;
  fields.read("speed", ignoredSpeed);
  fields.read("pitch", pitch);
  fields.read("preferredDistance", preferredDistance);
  fields.read("maxDistance", maxDistance);
  fields.read("follow", follow);
  fields.read("turnSpeed", turnSpeed);
  fields.read("margin", margin);
  fields.read("minHeight", minHeight);
  if (preferredDistance <= 0.0f) fields.fail("preferredDistance", "expected a positive distance");
  if (maxDistance < preferredDistance)
    fields.fail("maxDistance", "expected at least the preferred distance");
  if (margin < 0.0f) fields.fail("margin", "expected zero or more");
}

void CameraScript::onStart() {
  player = engine().find("CenterObject");
  // The layout's heading is where the camera starts; from then on it stays side-on to the
  // fighters.
  const rb::Vec3 f = object().forward();
  yaw_ = glm::degrees(std::atan2(f.x, f.z));
  gatherObstacles();
}

void CameraScript::gatherObstacles() {
  obstacles_.clear();
  // The arena stands still: its drawn shapes, as boxes, are gathered once. The fighters, their
  // twins and the camera itself are not obstacles.
  for (const auto& root : engine().roots()) {
    const std::string& name = root->name();
    if (root.get() == &object() || name == "Player1" || name == "Player2" || name == "Sumo1" ||
        name == "Sumo2")
      continue;
    root->visit(false, [this](const rb::SceneObject& o) {
      if (o.getComponent<rb::MeshRenderer>() == nullptr) return true;
      std::vector<rb::Vec3> corners;
      std::vector<rb::MeshRenderer*> renderers;
      // Each object's own shapes make one box; its children make boxes of their own.
      for (const rb::MeshRenderer* r : o.getComponents<rb::MeshRenderer>()) {
        if (!r->visible()) continue;
        FightFraming::collectShapeCorners(o, *r, corners);
        renderers.push_back(const_cast<rb::MeshRenderer*>(r));
      }
      if (corners.empty()) return true;
      Obstacle box{rb::Vec3(1e9f), rb::Vec3(-1e9f), std::move(renderers), false};
      for (const rb::Vec3& c : corners) {
        box.lo = glm::min(box.lo, c);
        box.hi = glm::max(box.hi, c);
      }
      obstacles_.push_back(box);
      return true;
    });
  }
}

namespace {

// Whether the segment from a to b passes through the box (the slab test).
bool segmentHitsBox(const rb::Vec3& a, const rb::Vec3& b, const rb::Vec3& lo, const rb::Vec3& hi) {
  float t0 = 0.0f, t1 = 1.0f;
  const rb::Vec3 d = b - a;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(d[i]) < 1e-6f) {
      if (a[i] < lo[i] || a[i] > hi[i]) return false;
      continue;
    }
    float n = (lo[i] - a[i]) / d[i];
    float f = (hi[i] - a[i]) / d[i];
    if (n > f) std::swap(n, f);
    t0 = std::max(t0, n);
    t1 = std::min(t1, f);
    if (t0 > t1) return false;
  }
  return true;
}

}  // namespace

void CameraScript::clearLineOfSight(const rb::Vec3& eye) {
  for (Obstacle& b : obstacles_) {
    bool blocks = false;
    for (const rb::Vec3* to : {&centre1_, &centre2_, &target_}) {
      // A shape the fighter stands in or on (the floor, the ring) is no obstacle.
      const bool inside = to->x >= b.lo.x && to->x <= b.hi.x && to->y >= b.lo.y &&
                          to->y <= b.hi.y && to->z >= b.lo.z && to->z <= b.hi.z;
      if (!inside && b.hi.y > to->y - 1.0f && segmentHitsBox(eye, *to, b.lo, b.hi)) blocks = true;
    }
    if (blocks == b.hidden) continue;
    b.hidden = blocks;
    for (rb::MeshRenderer* r : b.renderers) r->setVisible(!blocks);
  }
}

rb::Vec3 CameraScript::lift(const rb::Quat& rotation, float fieldOfView, float aspect,
                            float nearClip, float floorY, float extraMargin) {
  const rb::Vec3 forward = rotation * rb::Vec3(0.0f, 0.0f, 1.0f);
  // The near plane must not reach into a shape either.
  const float pad = nearClip * 2.0f + 0.05f + extraMargin;
  rb::Vec3 eye = target_ - forward * distance_;
  for (int round = 0; round < 8; ++round) {
    float raise = std::max(0.0f, floorY + minHeight - eye.y);
    for (const Obstacle& b : obstacles_) {
      if (eye.x > b.lo.x - pad && eye.x < b.hi.x + pad && eye.y > b.lo.y - pad &&
          eye.y < b.hi.y + pad && eye.z > b.lo.z - pad && eye.z < b.hi.z + pad)
        raise = std::max(raise, b.hi.y + pad - eye.y);
    }
    if (raise <= 0.0f) break;
    // Raising the eye raises what it looks at with it, which can only ask for more distance,
    // and more distance lifts the eye further still.
    target_.y += raise;
    const float needed = FightFraming::requiredDistance(points_, target_, rotation, fieldOfView,
                                                        aspect, nearClip, margin + extraMargin);
    distance_ = std::max(distance_, needed);
    eye = target_ - forward * distance_;
  }
  return eye;
}

void CameraScript::gather() {
  points_.clear();
  have1_ = have2_ = false;
  rb::Engine& e = engine();
  // Before the bout each side is shown by its animated twin, during it by its ragdoll; whatever
  // of the two is drawn is what must be seen.
  auto side = [&](const char* fighter, const char* twin, rb::Vec3& centre, bool& have) {
    const std::size_t first = points_.size();
    for (const char* name : {fighter, twin})
      if (rb::SceneObject* o = e.find(name)) FightFraming::collectCorners(*o, points_);
    if (points_.size() == first) return;
    rb::Vec3 lo(1e9f), hi(-1e9f);
    for (std::size_t i = first; i < points_.size(); ++i) {
      lo = glm::min(lo, points_[i]);
      hi = glm::max(hi, points_[i]);
    }
    centre = (lo + hi) * 0.5f;
    // The heading is taken from the chests while they fight: the box around a fighter swings
    // with its arms, and in a clinch that alone would turn the camera about.
    if (rb::SceneObject* f = e.find(fighter))
      if (f->activeInHierarchy())
        if (rb::SceneObject* chest = fighterChest(*f))
          if (chest->activeInHierarchy()) centre = chest->position();
    have = true;
  };
  side("Player1", "Sumo1", centre1_, have1_);
  side("Player2", "Sumo2", centre2_, have2_);
}

void CameraScript::place(float fieldOfView, float aspect, float nearClip, double dt, bool ease) {
  if (points_.empty()) return;
  rb::Vec3 lo(1e9f), hi(-1e9f);
  for (const rb::Vec3& p : points_) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  const rb::Vec3 goal = (lo + hi) * 0.5f;
  if (ease) {
    // Side-on: player 1 to the left, player 2 to the right of the picture. Fighters standing
    // almost on one spot (one fallen over the other) give no heading, so the camera keeps its.
    if (have1_ && have2_) {
      rb::Vec3 across = centre2_ - centre1_;
      across.y = 0.0f;
      if (glm::length(across) > 0.3f) {
        const rb::Vec3 forward = glm::cross(kUp, glm::normalize(across));
        const float wanted = glm::degrees(std::atan2(forward.x, forward.z));
        const float turn = headingDifference(wanted, yaw_);
        // A steady turn for small corrections, and a quicker one, in proportion, for a large
        // one (after the fighters have turned about each other in a clinch), so that the side
        // is soon right again.
        const float step = std::max(turnSpeed * static_cast<float>(std::max(dt, 0.0)),
                                    std::fabs(turn) * easing(2.5f, dt));
        yaw_ += std::clamp(turn, -step, step);
      }
    }
    target_ = placed_ ? target_ + (goal - target_) * easing(follow, dt) : goal;
  }
  const rb::Quat rotation = viewRotation(yaw_, pitch);
  const rb::Vec3 forward = rotation * rb::Vec3(0.0f, 0.0f, 1.0f);
  float needed = FightFraming::requiredDistance(points_, target_, rotation, fieldOfView, aspect,
                                                nearClip, margin);
  if (ease) {
    // In the slow motion after a knock-down the camera closes in on the fighters as far as
    // keeps both whole, unless the player has asked for reduced motion.
    const double scale = engine().timeScale();
    const bool slowMotion = scale > 0.0 && scale < 0.99 && !HitFeedback::reducedMotion();
    // The preferred distance is for a 16:9 picture; a narrower one stands further back so
    // that the fighters do not start at its edges, under the buttons.
    const float preferred = preferredDistance * std::max(1.0f, (16.0f / 9.0f) / aspect);
    const float base = slowMotion ? needed + 0.5f : preferred;
    const float wanted = std::clamp(std::max(base, needed), 0.0f, maxDistance);
    distance_ = placed_ ? distance_ + (wanted - distance_) * easing(follow, dt) : wanted;
  }
  // The hard rule: never nearer than the distance that shows everything.
  distance_ = std::max(distance_, needed);
  // Walls, posts and pillars stand low around every ring, and the eye stays out of them and of
  // every other shape of the arena by rising over it.
  const float floorY = player ? player->position().y : lo.y;
  // A hit's shake moves the eye sideways and up a little; the margin is widened by as much, so
  // the shake never moves a fighter out of the picture.
  const float shakeMargin = shake_ * 1.2f;
  if (shakeMargin > 0.0f) {
    distance_ =
        std::max(distance_, FightFraming::requiredDistance(points_, target_, rotation, fieldOfView,
                                                           aspect, nearClip, margin + shakeMargin));
  }
  rb::Vec3 eye = lift(rotation, fieldOfView, aspect, nearClip, floorY, shakeMargin);
  if (shake_ > 0.0f) {
    const float t = static_cast<float>(shakeTime_);
    const rb::Vec3 right = glm::cross(forward, rotation * kUp);
    eye += right * (shake_ * std::sin(t * 71.0f)) +
           (rotation * kUp) * (shake_ * 0.6f * std::sin(t * 53.0f + 1.3f));
  }
  object().setWorldPose(eye, rotation);
  if (have1_ || have2_) clearLineOfSight(eye);
  placed_ = true;
}

void CameraScript::onFrame() {
  rb::Camera* camera = object().getComponent<rb::Camera>();
  if (!camera) return;
  // Slow motion eases on real time, so the camera does not crawl after a knock-down.
  const double scale = engine().timeScale();
  const double dt =
      scale > 0.0 && scale < 0.99 ? engine().unscaledDeltaTime() : engine().deltaTime();
  if (shake_ > 0.0f) {
    shakeTime_ += dt;
    shake_ = std::max(0.0f, shake_ - static_cast<float>(dt) * 0.6f);
  }
  if (engine().headless() && !placeWhenHeadless) return;
  gather();
  const rb::Vec2 screen = engine().screenSize();
  const float aspect = screen.y > 0.0f ? screen.x / screen.y : 16.0f / 9.0f;
  place(camera->fieldOfView(), aspect, camera->nearClip(), dt, true);
  placedFrame_ = engine().frameCount();
  placedFieldOfView_ = camera->fieldOfView();
}

void CameraScript::keepInView() {
  rb::Camera* camera = object().getComponent<rb::Camera>();
  if (!camera || !placed_ || (engine().headless() && !placeWhenHeadless)) return;
  // Placed already in this frame, after the physics steps, with this very zoom: the fighters
  // have not moved since, and placing again would give the same picture.
  if (placedFrame_ == engine().frameCount() && placedFieldOfView_ == camera->fieldOfView())
    return;
  gather();
  const rb::Vec2 screen = engine().screenSize();
  const float aspect = screen.y > 0.0f ? screen.x / screen.y : 16.0f / 9.0f;
  place(camera->fieldOfView(), aspect, camera->nearClip(), 0.0, false);
}

void CameraScript::shake(float amount) {
  shake_ = std::max(shake_, amount);
}

void CameraScript::dumpState(rb::Json& out) const {
  out["CameraScript"] = {{"distance", distance_}, {"yaw", yaw_}, {"shake", shake_}};
}
