#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/draw_list.h"
#include "platform/core/image.h"
#include "platform/core/json.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"
#include "platform/core/scheduler.h"
#include "platform/core/tween.h"
#include "platform/input/game_pads.h"
#include "platform/input/input.h"

namespace rb {

class TemplateLibrary;
class StateWriter;
class StateReader;

// A part of the engine with its own work at fixed points of the frame: physics, rendering,
// the UI, the script runner, the window. Subsystems are owned by whoever adds them and must
// outlive the engine's use of them.
class Subsystem {
 public:
  virtual ~Subsystem() = default;
  // Frame phase 1, input: after the game pads have been read and before the key state takes
  // the events queued this frame.
  virtual void onInput(Engine& engine) { (void)engine; }
  // Once per physics step, after every behaviour's onPhysicsStep.
  virtual void onPhysicsStep(Engine& engine, double stepSeconds) {
    (void)engine;
    (void)stepSeconds;
  }
  // After the timed calls, tweens and routines of the frame.
  virtual void onRender(Engine& engine) { (void)engine; }
  // When an object is about to be destroyed, after its behaviours' onDestroy.
  virtual void onObjectDestroyed(SceneObject& object) { (void)object; }
  // When a requested scene is about to replace the current one, before anything is destroyed.
  virtual void onSceneLoading(Engine& engine, std::string_view scene) {
    (void)engine;
    (void)scene;
  }
  // After a scene has been built.
  virtual void onSceneLoaded(Engine& engine) { (void)engine; }
  // Adds the subsystem's part to the state dump.
  virtual void dumpState(Json& root) const { (void)root; }
};

struct EngineConfig {
  // The physics step in game seconds.
  double physicsStep = 0.02;
  // Real frame times above this are clamped, so a stall never becomes a burst of steps.
  double maxFrameSeconds = 0.1;
  std::uint64_t seed = 1;
  bool headless = true;
  // Game pad slots. A pad plugged in when every slot is taken waits for a free one.
  int padSlots = 4;
  // Whether the system's game pads are looked for and read; without, only the virtual pads
  // of tests and scripts act.
  bool padDevices = false;
};

using SceneBuilder = std::function<bool(Engine&)>;

// Everything the engine's clock holds. A re-run of a recorded stretch of play starts from the
// recorded clock, because delayed calls and physics steps fall on frames by their absolute
// game times, and a different start would round them onto different frames.
struct ClockState {
  double time = 0.0;
  double physicsTime = 0.0;
  double unscaledTime = 0.0;
  double timeScale = 1.0;
  double accumulator = 0.0;
  std::uint64_t frameCount = 0;
  std::uint64_t physicsSteps = 0;
};

// The engine: owns the scene objects, the clock, the scheduler, the tweens, input (keys and
// game pads) and the random source, and runs frames in a fixed order of phases.
class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  // The engine of this process, for game code's static single instances and preference-backed
  // properties. Set while an engine exists.
  static Engine* current();
  static void setCurrent(Engine* engine);

  const EngineConfig& config() const { return config_; }
  bool headless() const { return config_.headless; }

  // Objects.
  SceneObject& createObject(std::string name, SceneObject* parent = nullptr);
  // Destroys an object (with its children) at the end of this frame, or after a delay in game
  // seconds. Destroying twice is harmless.
  void destroy(SceneObject& object, double delaySeconds = 0.0);
  // Destroys at once, outside the frame phases (tests and scene teardown).
  void destroyImmediately(SceneObject& object);
  // The first active object with this name, in hierarchy order of the roots.
  SceneObject* find(std::string_view name) const;
  // An object, active or not, by its path from the scene root.
  SceneObject* findByPath(std::string_view path) const;
  std::vector<SceneObject*> findAllWithTag(std::string_view tag) const;
  const std::vector<std::unique_ptr<SceneObject>>& roots() const { return roots_; }
  std::size_t objectCount() const;
  // Looks up an object by id, null when it is gone. Safe for holding weak references.
  SceneObject* objectById(std::uint64_t id) const;

  // Templates.
  void setTemplates(TemplateLibrary* library) { templates_ = library; }
  TemplateLibrary* templates() const { return templates_; }
  // Builds a fresh copy of a template. Null (with an error logged) when the template is
  // unknown or does not build.
  SceneObject* instantiate(std::string_view templateName, SceneObject* parent = nullptr);
  SceneObject* instantiate(std::string_view templateName, const Vec3& position,
                           const Quat& rotation, SceneObject* parent = nullptr);

  // Scenes.
  void registerScene(std::string name, SceneBuilder builder);
  bool hasScene(std::string_view name) const;
  std::vector<std::string> sceneNames() const;
  // Requests a load at the end of this frame. Unknown names log an error and return false.
  bool loadScene(std::string_view name);
  // Reloads the active scene at the end of this frame.
  void reloadScene();
  // Loads now: used at start-up and by tests, never from inside a frame. False when the name
  // is unknown or the scene's layout was refused while it was built.
  bool loadSceneNow(std::string_view name);
  const std::string& sceneName() const { return sceneName_; }
  // The name of the last scene whose layout was refused while it was built, or empty. A run
  // stops on it: a scene without its objects is nothing a player can use.
  const std::string& failedScene() const { return failedScene_; }
  std::uint64_t sceneLoadCount() const { return sceneLoads_; }
  // While held, a requested scene load waits at the end of each frame instead of running: an
  // online match loads the next round only once both players' inputs up to it are certain,
  // since a step cannot be taken back across a load.
  void holdSceneLoads(bool held) { sceneLoadsHeld_ = held; }
  const std::string& pendingScene() const { return requestedScene_; }
  // Runs a load that waited (outside a frame). False when none waits or it did not build.
  bool runPendingSceneLoad();

  // Time.
  // Game time. Inside a physics step it is the time of that step, so two steps of one frame
  // see two different times, 0.02 s apart.
  double time() const { return inPhysicsStep_ ? physicsTime_ : time_; }
  double deltaTime() const { return inPhysicsStep_ ? config_.physicsStep : deltaTime_; }
  double fixedDeltaTime() const { return config_.physicsStep; }
  double unscaledTime() const { return unscaledTime_; }
  double unscaledDeltaTime() const { return unscaledDeltaTime_; }
  double timeScale() const { return timeScale_; }
  void setTimeScale(double scale);
  std::uint64_t frameCount() const { return frameCount_; }
  std::uint64_t physicsStepCount() const { return physicsSteps_; }
  bool inPhysicsStep() const { return inPhysicsStep_; }
  ClockState clockState() const;
  // Sets the clock; only between frames, before the first scene of a re-run is built.
  void restoreClock(const ClockState& clock);

  // While the simulation is held (a full-screen advert is open, as a phone pauses a game under
  // one), frames still gather input and render, but nothing in the scene steps and game time
  // stands still. The time scale is left as it is.
  void setSimulationHeld(bool held) { simulationHeld_ = held && !holdsRefused_; }
  // An online match cannot stop for one player's advert: while holds are refused the
  // simulation runs on whatever asks to hold it (the advert still shows over the game).
  void refuseSimulationHolds(bool refuse) {
    holdsRefused_ = refuse;
    if (refuse) simulationHeld_ = false;
  }
  bool simulationHeld() const { return simulationHeld_; }
  // While drawing is held, frames run as ever but the renderer and the UI draw no picture:
  // an online match may take several steps in one of the display's frames (catching up, or
  // going back to mend a guess), and only the state the last one leaves is shown. Drawing the
  // others costs a software renderer (a browser without a GPU) more than the steps themselves.
  void setDrawingHeld(bool held) { drawingHeld_ = held; }
  bool drawingHeld() const { return drawingHeld_; }
  // Whether the scene stepped in the frame now running (or the last one): false when the
  // simulation was held as the frame began.
  bool frameSimulated() const { return frameSimulated_; }

  // Saves the running scene between frames, for a match that may have to go back a few steps:
  // the clock, the random source, the key and pad state, the delayed calls, and every
  // object's activity, pose, behaviours' switches and starts, and components' own state.
  // Refused (false, with the reason) while a timed routine runs, since a routine cannot be
  // copied.
  bool saveState(StateWriter& out, std::string& error) const;
  // Puts a saved state back. Refused when the scene's objects are not the ones it was saved
  // with (one was made or destroyed in between); objects switched on or off since are
  // switched back.
  bool restoreState(StateReader& in, std::string& error);

  // Runs one frame with the given real frame time in seconds.
  void tick(double realSeconds);

  void quit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }

  Input& input() { return input_; }
  const Input& input() const { return input_; }
  GamePads& pads() { return pads_; }
  const GamePads& pads() const { return pads_; }
  Random& random() { return random_; }
  Scheduler& scheduler() { return scheduler_; }
  Tweens& tweens() { return tweens_; }
  // Pictures by name, shared by whoever makes them and the renderer.
  ImageStore& images() { return images_; }
  // The 2D overlay of this frame (UI, adverts, notices), drawn over the scene.
  OverlayDrawList& overlay() { return overlay_; }
  // The drawable size in pixels: the window's, or the configured size in headless runs, so the
  // UI lays out and hit-tests the same way in both.
  Vec2 screenSize() const { return screenSize_; }
  void setScreenSize(const Vec2& size) { screenSize_ = size; }

  void addSubsystem(Subsystem& subsystem);
  void removeSubsystem(Subsystem& subsystem);
  template <typename T>
  T* subsystem() const {
    for (Subsystem* s : subsystems_)
      if (auto* typed = dynamic_cast<T*>(s)) return typed;
    return nullptr;
  }
  const std::vector<Subsystem*>& subsystems() const { return subsystems_; }

  // While a build scope is open (a template or scene being built), new behaviours wait for
  // runCreate instead of running onCreate as they are added.
  class BuildScope {
   public:
    explicit BuildScope(Engine& engine) : engine_(engine) { ++engine_.buildDepth_; }
    ~BuildScope() { --engine_.buildDepth_; }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

   private:
    Engine& engine_;
  };

  // Engine internals used by SceneObject and Behaviour.
  void behaviourAdded(Behaviour& behaviour);
  void behaviourEnabledChanged(Behaviour& behaviour);
  void objectActivated(SceneObject& object);
  void runCreate(SceneObject& root);

 private:
  void readPads();
  // Whether the object or one of its ancestors is transient.
  bool isTransient(std::uint64_t objectId) const;
  void runPendingStarts();
  void runPhysicsSteps(double gameSeconds);
  void runDestructions();
  void runSceneLoad();
  void destroyTree(SceneObject& object);
  void compactBehaviours();
  std::unique_ptr<SceneObject> takeRoot(SceneObject& object);

  EngineConfig config_;
  std::vector<std::unique_ptr<SceneObject>> roots_;
  std::unordered_map<std::uint64_t, SceneObject*> byId_;
  std::vector<Behaviour*> behaviours_;
  std::vector<Behaviour*> pendingStarts_;
  struct PendingDestroy {
    std::uint64_t objectId;
    double at;
  };
  std::vector<PendingDestroy> destroyQueue_;
  std::map<std::string, SceneBuilder, std::less<>> scenes_;
  std::string sceneName_;
  std::string requestedScene_;
  std::string failedScene_;
  std::uint64_t sceneLoads_ = 0;
  std::vector<Subsystem*> subsystems_;
  TemplateLibrary* templates_ = nullptr;
  Input input_;
  GamePads pads_;
  Random random_;
  Scheduler scheduler_;
  Tweens tweens_;
  ImageStore images_;
  OverlayDrawList overlay_;
  Vec2 screenSize_{1280.0f, 720.0f};
  double time_ = 0.0;
  double physicsTime_ = 0.0;
  double deltaTime_ = 0.0;
  double unscaledTime_ = 0.0;
  double unscaledDeltaTime_ = 0.0;
  double timeScale_ = 1.0;
  double accumulator_ = 0.0;
  std::uint64_t frameCount_ = 0;
  std::uint64_t physicsSteps_ = 0;
  std::uint64_t nextObjectId_ = 1;
  bool inPhysicsStep_ = false;
  bool inFrame_ = false;
  bool simulationHeld_ = false;
  bool drawingHeld_ = false;
  bool sceneLoadsHeld_ = false;
  bool holdsRefused_ = false;
  bool frameSimulated_ = false;
  bool quitRequested_ = false;
  bool behavioursDirty_ = false;
  int buildDepth_ = 0;
  friend class SceneObject;
};

}  // namespace rb
