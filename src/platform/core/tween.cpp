/*
 * Advances scale and value tweens held in one flat vector and turns elapsed time into eased
 * progress. scaleTo and value append an entry and hand back its id; update then moves the entries
 * along, writes the scale or calls onUpdate, and calls onComplete at the end. Killing a tween, or
 * finishing it, only sets its dead flag, and update erases flagged entries after its loop. Owners
 * are held as raw pointers, so killOwner must run before an owner is destroyed.
 */
#include "platform/core/tween.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/core/scene_object.h"

namespace rb {
namespace {
constexpr float kPi = 3.14159265358979f;

float bounceOut(float t) {
  if (t < 1.0f / 2.75f) return 7.5625f * t * t;
  if (t < 2.0f / 2.75f) {
    t -= 1.5f / 2.75f;
    return 7.5625f * t * t + 0.75f;
  }
  if (t < 2.5f / 2.75f) {
    t -= 2.25f / 2.75f;
    return 7.5625f * t * t + 0.9375f;
  }
  t -= 2.625f / 2.75f;
  return 7.5625f * t * t + 0.984375f;
}
}  // namespace

// Input is clamped to 0..1, but the result may leave that range: at t = 0.5 OutBack gives about
// 1.088 and InBack about -0.088.
float applyEase(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  constexpr float kBack = 1.70158f;
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return t * (2.0f - t);
    case Ease::InOutQuad:
      return t < 0.5f ? 2.0f * t * t : -1.0f + (4.0f - 2.0f * t) * t;
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic: {
      const float u = t - 1.0f;
      return u * u * u + 1.0f;
    }
    case Ease::InOutCubic:
      return t < 0.5f ? 4.0f * t * t * t : 1.0f + 4.0f * (t - 1.0f) * (t - 1.0f) * (t - 1.0f);
    case Ease::InOutSine:
      return 0.5f * (1.0f - std::cos(kPi * t));
    case Ease::InBack:
      return t * t * ((kBack + 1.0f) * t - kBack);
    case Ease::OutBack: {
      const float u = t - 1.0f;
      return u * u * ((kBack + 1.0f) * u + kBack) + 1.0f;
    }
    case Ease::OutElastic:
      // The formula gives about 1.0005 at t = 1, so the ends are returned directly to land exactly
      // on the target.
      if (t <= 0.0f || t >= 1.0f) return t;
      return std::pow(2.0f, -10.0f * t) * std::sin((t - 0.075f) * (2.0f * kPi) / 0.3f) + 1.0f;
    case Ease::OutBounce:
      return bounceOut(t);
    case Ease::PunchBack:
      return std::sin(kPi * t);
  }
  return t;
}

// Matching is exact and case-sensitive; an unknown name returns false and leaves out unchanged.
bool easeFromName(std::string_view name, Ease& out) {
  static const std::pair<std::string_view, Ease> kNames[] = {
      {"linear", Ease::Linear},         {"inQuad", Ease::InQuad},
      {"outQuad", Ease::OutQuad},       {"inOutQuad", Ease::InOutQuad},
      {"inCubic", Ease::InCubic},       {"outCubic", Ease::OutCubic},
      {"inOutCubic", Ease::InOutCubic}, {"inOutSine", Ease::InOutSine},
      {"inBack", Ease::InBack},         {"outBack", Ease::OutBack},
      {"outElastic", Ease::OutElastic}, {"outBounce", Ease::OutBounce},
      {"punchBack", Ease::PunchBack}};
  for (const auto& [n, e] : kNames)
    if (n == name) {
      out = e;
      return true;
    }
  return false;
}

TweenId Tweens::scaleTo(SceneObject& target, const Vec3& to, const TweenDef& def) {
  Tween t;
  t.id = nextId_++;
  t.owner = &target;
  t.isScale = true;
  t.scaleTo = to;
  t.def = def;
  tweens_.push_back(std::move(t));
  return tweens_.back().id;
}

TweenId Tweens::value(SceneObject& owner, float from, float to,
                      std::function<void(float)> onUpdate, const TweenDef& def) {
  Tween t;
  t.id = nextId_++;
  t.owner = &owner;
  t.isScale = false;
  t.from = from;
  t.to = to;
  t.onUpdate = std::move(onUpdate);
  t.def = def;
  tweens_.push_back(std::move(t));
  return tweens_.back().id;
}

void Tweens::kill(TweenId id) {
  for (Tween& t : tweens_)
    if (t.id == id) t.dead = true;
}

void Tweens::killOwner(const SceneObject& owner) {
  for (Tween& t : tweens_)
    if (t.owner == &owner) t.dead = true;
}

bool Tweens::active(TweenId id) const {
  return std::any_of(tweens_.begin(), tweens_.end(),
                     [&](const Tween& t) { return t.id == id && !t.dead; });
}

std::size_t Tweens::count() const {
  return static_cast<std::size_t>(
      std::count_if(tweens_.begin(), tweens_.end(), [](const Tween& t) { return !t.dead; }));
}

// Drops tweens without calling onComplete. nextId_ keeps counting, so old ids are not handed out
// again.
void Tweens::clear() { tweens_.clear(); }

void Tweens::update(double deltaSeconds) {
  // Callbacks may add tweens, which can reallocate the vector: walk by index over the tweens
  // that existed at the start and copy what a callback needs before calling it.
  const std::size_t count = tweens_.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (tweens_[i].dead) continue;
    Tween& t = tweens_[i];
    t.elapsed += deltaSeconds;
    if (t.elapsed < t.def.delay) continue;
    if (!t.begun) {
      t.begun = true;
      // Read after the delay, so a tween queued behind another starts from the scale that one
      // left.
      if (t.isScale) t.scaleFrom = t.owner->localScale();
    }
    // Time past the delay counts: with delay 0.25 and elapsed 0.3, the first step already covers
    // 0.05 seconds.
    const double run = t.elapsed - t.def.delay;
    const float progress =
        t.def.duration <= 0.0 ? 1.0f : static_cast<float>(std::min(run / t.def.duration, 1.0));
    const float eased = applyEase(t.def.ease, progress);
    const bool finished = progress >= 1.0f;
    if (t.isScale) {
      t.owner->setLocalScale(t.scaleFrom + (t.scaleTo - t.scaleFrom) * eased);
    } else if (t.onUpdate) {
      // A copy, because growing the vector inside the callback would destroy the stored function
      // while it runs.
      auto update = t.onUpdate;
      update(t.from + (t.to - t.from) * eased);
    }
    if (finished) {
      // Indexed afresh, since t may dangle after the callback. Flagged before onComplete, so
      // active() is already false there.
      tweens_[i].dead = true;
      auto done = std::move(tweens_[i].def.onComplete);
      if (done) done();
    }
  }
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](const Tween& t) { return t.dead; }),
                tweens_.end());
}

}  // namespace rb
