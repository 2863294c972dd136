#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/json.h"
#include "platform/core/math.h"

namespace rb {

class Engine;
class SceneObject;
class Collider;
class FieldReader;
struct Contact;
class Routine;
class StateWriter;
class StateReader;

using RoutineId = std::uint64_t;

// A piece of data or behaviour attached to a scene object. Components are owned by their
// object and live exactly as long as it does.
class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  SceneObject& object() const { return *object_; }
  Engine& engine() const;

  // Reads the component's fields from a template or scene layout. Every field the component
  // understands must be read through the reader; fields left unread are reported as unknown,
  // which catches misspelt names in data files.
  virtual void load(FieldReader& fields);
  // Adds the component's interesting state to the state dump of its object.
  virtual void dumpState(Json& out) const { (void)out; }
  // The component's part of a saved step of a match: whatever it keeps from one step to the
  // next that the fight depends on. Written and read back in the same order; a component
  // that keeps nothing between steps writes nothing.
  virtual void saveState(StateWriter& out) const { (void)out; }
  virtual void restoreState(StateReader& in) { (void)in; }
  // False for a component that is only for show and may come and go during a fight.
  virtual bool keptInState() const { return true; }
  // Called once the whole tree of a template has been built and its references resolved,
  // before any behaviour's onCreate. Platform components use it to register with their system.
  virtual void onAttached() {}
  // Called just before the component is destroyed with its object, only if onAttached ran.
  virtual void onDetached() {}
  bool attached() const { return attached_; }

 private:
  friend class SceneObject;
  friend class Engine;
  friend class TemplateLibrary;
  SceneObject* object_ = nullptr;
  bool attached_ = false;
};

// A component with hooks that the engine calls at fixed points of the frame.
class Behaviour : public Component {
 public:
  ~Behaviour() override;

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // True when the behaviour is enabled and its object is active in the hierarchy.
  bool isActiveAndEnabled() const;

  // Hooks. onCreate runs when the object is created or instantiated, before the creating call
  // returns (for an object created inactive: when it is first activated). onStart runs before
  // the behaviour's first frame step, or for a behaviour that starts disabled, on the first
  // frame after it is enabled.
  virtual void onCreate() {}
  virtual void onStart() {}
  virtual void onFrame() {}
  virtual void onPhysicsStep() {}
  virtual void onContactBegin(const Contact& contact) { (void)contact; }
  virtual void onContactEnd(const Contact& contact) { (void)contact; }
  virtual void onTriggerEnter(Collider& other) { (void)other; }
  virtual void onDestroy() {}
  virtual void onEnable() {}
  virtual void onDisable() {}

  // Named operations: what delayed calls, named messages, animation events and UI bindings
  // call. Registering a name twice replaces the earlier operation.
  void registerOperation(std::string name, std::function<void()> operation);
  bool hasOperation(std::string_view name) const;
  // Runs the operation now. An unknown name logs an error and does nothing.
  bool callOperation(std::string_view name);
  std::vector<std::string> operationNames() const;

  // Delayed calls by name on game time. Unknown names log an error and schedule nothing.
  void invoke(std::string_view operation, double delaySeconds);
  void invokeRepeating(std::string_view operation, double delaySeconds, double repeatSeconds);
  void cancelInvoke(std::string_view operation);
  void cancelAllInvokes();
  bool isInvoking(std::string_view operation) const;

  // Timed routines. The routine runs at once up to its first wait; it is cancelled with its
  // object or by stopRoutine.
  RoutineId startRoutine(Routine routine);
  void stopRoutine(RoutineId id);
  void stopAllRoutines();

  bool started() const { return started_; }
  bool created() const { return created_; }

 private:
  friend class Engine;
  friend class SceneObject;
  bool enabled_ = true;
  bool created_ = false;
  bool started_ = false;
  bool startQueued_ = false;
  std::unordered_map<std::string, std::function<void()>> operations_;
};

}  // namespace rb
