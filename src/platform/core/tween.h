#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace rb {

class SceneObject;

enum class Ease {
  Linear,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InOutSine,
  InBack,
  OutBack,
  OutElastic,
  OutBounce,
  // Goes out to the target and back to the start: for a pulse or a punch of scale.
  PunchBack,
};

float applyEase(Ease ease, float t);
bool easeFromName(std::string_view name, Ease& out);

using TweenId = std::uint64_t;

struct TweenDef {
  double duration = 1.0;
  double delay = 0.0;
  Ease ease = Ease::Linear;
  std::function<void()> onComplete;
};

// Scale and value tweens on game time. Each tween belongs to a scene object and is killed
// with it; a time scale of 0 freezes them.
class Tweens {
 public:
  // Tweens the object's local scale from its value when the tween starts (after the delay) to
  // the target.
  TweenId scaleTo(SceneObject& target, const Vec3& to, const TweenDef& def);
  // Tweens a value from one number to another, calling onUpdate with each new value.
  TweenId value(SceneObject& owner, float from, float to, std::function<void(float)> onUpdate,
                const TweenDef& def);
  void kill(TweenId id);
  void killOwner(const SceneObject& owner);
  bool active(TweenId id) const;
  std::size_t count() const;

  void update(double deltaSeconds);
  void clear();

 private:
  struct Tween {
    TweenId id;
    SceneObject* owner;
    bool isScale;
    Vec3 scaleFrom{1.0f};
    Vec3 scaleTo{1.0f};
    float from = 0.0f;
    float to = 0.0f;
    std::function<void(float)> onUpdate;
    TweenDef def;
    double elapsed = 0.0;
    bool begun = false;
    bool dead = false;
  };
  std::vector<Tween> tweens_;
  TweenId nextId_ = 1;
};

}  // namespace rb
