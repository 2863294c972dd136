#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/math.h"

namespace rb {

// One key of a channel: a time in seconds from the start of the clip and a value (a position,
// Euler angles in degrees, or a scale).
struct AnimationKey {
  float time = 0.0f;
  Vec3 value{0.0f};
};

// The keyed channels of one object below the animated object, named by its path ("Hips/Chest").
// An empty channel is not animated by this clip.
struct AnimationTrack {
  std::string path;
  std::vector<AnimationKey> position;
  std::vector<AnimationKey> rotation;
  std::vector<AnimationKey> scale;
};

// A named operation called on the animated object when the clip's time passes this point.
struct AnimationEvent {
  float time = 0.0f;
  std::string operation;
};

struct AnimationClip {
  std::string name;
  float length = 1.0f;
  bool loop = false;
  std::vector<AnimationTrack> tracks;
  std::vector<AnimationEvent> events;
};

struct AnimationCondition {
  std::string parameter;
  bool value = true;
};

// Leaves `from` (empty: any state) for `to` when every condition holds, blending the two poses
// over `duration` seconds. With `exitTime`, it also waits until the clip of `from` has played
// that fraction of its length.
struct AnimationTransition {
  std::string from;
  std::string to;
  std::vector<AnimationCondition> conditions;
  float duration = 0.0f;
  std::optional<float> exitTime;
};

struct AnimationState {
  std::string name;
  std::string clip;
  float speed = 1.0f;
};

// States, their clips, the transitions between them and the boolean parameters that drive
// them. Controllers are data (assets/animations/NAME.json) shared by every animator using them.
struct AnimationController {
  std::string name;
  std::string file;  // where it was read from, for messages about it
  std::map<std::string, bool, std::less<>> parameters;
  std::vector<AnimationState> states;
  std::string defaultState;
  std::vector<AnimationTransition> transitions;
  std::vector<AnimationClip> clips;

  const AnimationState* state(std::string_view stateName) const;
  const AnimationClip* clip(std::string_view clipName) const;
};

// Parses a controller file's JSON. Returns the controller, or nothing with an error that names
// the file and the field.
std::optional<AnimationController> parseAnimationController(const Json& doc, std::string name,
                                                            const std::string& file,
                                                            std::string& error);

// Every animation controller of the game by name. Each engine has its own, as one of its
// subsystems: animators look their controller up in the library of the engine their template
// is built for.
class AnimationLibrary : public Subsystem {
 public:
  AnimationLibrary() = default;
  ~AnimationLibrary() override = default;
  AnimationLibrary(const AnimationLibrary&) = delete;
  AnimationLibrary& operator=(const AnimationLibrary&) = delete;

  // Loads every "*.json" of a folder as a controller named after the file. Returns false when
  // any file was refused; each refusal is logged and listed in errors.
  bool loadFolder(const std::filesystem::path& folder, std::vector<std::string>& errors);
  bool addFromText(std::string name, std::string_view text, const std::string& file,
                   std::string& error);
  const AnimationController* find(std::string_view name) const;
  // The same controller as a shared handle, so an animator keeps its data alive.
  std::shared_ptr<const AnimationController> share(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, std::shared_ptr<const AnimationController>, std::less<>> controllers_;
};

// Plays a controller on its object: each frame (on game time, so a time scale of 0 stops it)
// it takes the first transition that applies, advances the clip, fires the events the clip's
// time passed, and writes the keyed local transforms of the object's children.
//
// Fields: "controller" (a name in the engine's AnimationLibrary), "speed" (default 1).
class Animator : public Behaviour {
 public:
  // Where the animation stands (its state, time, blend and parameters): the twins' crouch
  // before a round decides when the fight starts.
  void saveState(StateWriter& out) const override;
  void restoreState(StateReader& in) override;
  void load(FieldReader& fields) override;
  void dumpState(Json& out) const override;
  void onStart() override;
  void onFrame() override;

  // Uses a controller directly (tests and tools). Tracks are bound to children at once; a path
  // that names no object is logged and skipped.
  void setController(std::shared_ptr<const AnimationController> controller);
  const AnimationController* controller() const { return controller_.get(); }

  // Boolean parameters. An unknown name logs an error and changes nothing (reads false).
  bool setBool(std::string_view name, bool value);
  bool getBool(std::string_view name) const;
  bool hasParameter(std::string_view name) const;

  const std::string& currentState() const;
  // Seconds into the current state's clip (not wrapped for looping clips).
  float stateTime() const { return time_; }
  bool inTransition() const { return previous_ >= 0; }
  float speed() const { return speed_; }
  void setSpeed(float speed) { speed_ = speed; }
  // Advances by a number of game seconds, as one frame would. onFrame calls it with the
  // frame's delta time.
  void advance(float seconds);

 private:
  struct Binding {
    std::uint64_t objectId = 0;
    Vec3 restPosition{0.0f};
    Quat restRotation = kIdentityRotation;
    Vec3 restScale{1.0f};
    bool position = false, rotation = false, scale = false;
  };
  void bind();
  void enter(int state);
  void fireEvents(const AnimationClip& clip, float from, float to, bool includeFrom);
  void applyPose();

  std::shared_ptr<const AnimationController> controller_;
  std::map<std::string, bool, std::less<>> parameters_;
  std::vector<Binding> bindings_;
  // Per clip, per track: the binding slot, or -1 when the path named nothing.
  std::vector<std::vector<int>> trackSlots_;
  std::vector<int> stateClips_;
  int state_ = -1;
  float time_ = 0.0f;
  bool justEntered_ = false;
  int previous_ = -1;
  float previousTime_ = 0.0f;
  float blendElapsed_ = 0.0f;
  float blendDuration_ = 0.0f;
  float speed_ = 1.0f;
  bool bound_ = false;
};

}  // namespace rb
