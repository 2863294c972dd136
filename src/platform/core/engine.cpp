/*
 * Owns the scene's objects and drives them through the frame: input, starts, physics steps, frame
 * hooks, routines and tweens, then rendering, destructions and scene loads. Work asked for in the
 * middle of a frame waits in destroyQueue_, pendingStarts_ or requestedScene_ until its fixed
 * point in tick. Behaviours destroyed meanwhile leave null entries in behaviours_, which the loops
 * skip and compactBehaviours removes later. While the simulation is held, input and rendering go
 * on, but game time, destructions and scene loads wait.
 */
#include "platform/core/engine.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/core/templates.h"

namespace rb {
namespace {
Engine* g_current = nullptr;
// Floating-point sums of frame times drift; a step that is due within this margin runs now.
constexpr double kStepEpsilon = 1e-9;
}  // namespace

Engine* Engine::current() { return g_current; }
void Engine::setCurrent(Engine* engine) { g_current = engine; }

Engine::Engine(EngineConfig config)
    : config_(config), pads_(config.padSlots), random_(config.seed) {
  // The engine built last becomes the current one; the destructor clears the pointer only if it
  // still names this engine.
  g_current = this;
  if (config_.padDevices) {
    std::string error;
    if (auto devices = openSystemPadDevices(error))
      pads_.useDevices(std::move(devices));
    else
      log::error("game controllers are not available: {}", error);
  }
}

Engine::~Engine() {
  // Tear down every object with its hooks, as a scene unload would, so behaviours can release
  // what they hold before the subsystems go.
  std::vector<SceneObject*> all;
  // Copied to a separate list because destroyTree takes each root out of roots_.
  for (auto& r : roots_) all.push_back(r.get());
  for (SceneObject* r : all) destroyTree(*r);
  roots_.clear();
  if (g_current == this) g_current = nullptr;
}

SceneObject& Engine::createObject(std::string name, SceneObject* parent) {
  const std::uint64_t id = nextObjectId_++;
  std::unique_ptr<SceneObject> owned(new SceneObject(*this, id, std::move(name)));
  SceneObject* raw = owned.get();
  byId_[id] = raw;
  if (parent) {
    raw->parent_ = parent;
    // A child starts with its parent's active state, so one made under an inactive parent does not
    // run onCreate yet.
    raw->activeInHierarchy_ = parent->activeInHierarchy_;
    parent->children_.push_back(std::move(owned));
  } else {
    roots_.push_back(std::move(owned));
  }
  return *raw;
}

std::unique_ptr<SceneObject> Engine::takeRoot(SceneObject& object) {
  for (auto it = roots_.begin(); it != roots_.end(); ++it) {
    if (it->get() == &object) {
      std::unique_ptr<SceneObject> owned = std::move(*it);
      roots_.erase(it);
      return owned;
    }
  }
  return nullptr;
}

void Engine::destroy(SceneObject& object, double delaySeconds) {
  if (object.pendingDestroy_) return;
  // An immediate request marks the whole subtree now, so find and runCreate pass over it although
  // it is torn down only at the end of the frame. A delayed one stays unmarked and can be found
  // until it is due.
  if (delaySeconds <= 0.0) {
    object.visit(true, [](const SceneObject& o) {
      const_cast<SceneObject&>(o).pendingDestroy_ = true;
      return true;
    });
  }
  // Keeps the id rather than a pointer, so an object that is gone by then is simply not found. At
  // time 5 a delay of 2 falls due in the first simulated frame whose time reaches 7.
  destroyQueue_.push_back({object.id(), time_ + std::max(delaySeconds, 0.0)});
}

void Engine::destroyImmediately(SceneObject& object) { destroyTree(object); }

// Tears a subtree down in order: mark everything, run onDestroy, detach components and drop
// outside references, then free the memory. Pointers into the tree must not be used after it
// returns.
void Engine::destroyTree(SceneObject& object) {
  std::vector<SceneObject*> subtree;
  object.visit(true, [&](const SceneObject& o) {
    subtree.push_back(const_cast<SceneObject*>(&o));
    return true;
  });
  // Marked before any hook runs, so a destroy() from onDestroy on a part of this tree returns at
  // once.
  for (SceneObject* o : subtree) o->pendingDestroy_ = true;
  // Behaviours hear onDestroy first, while every other part of the tree still exists.
  for (SceneObject* o : subtree)
    for (auto& c : o->components_)
      if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && b->created_) b->onDestroy();
  for (SceneObject* o : subtree) {
    for (auto& c : o->components_) {
      if (c->attached_) c->onDetached();
      c->attached_ = false;
      if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
        scheduler_.dropOwner(*b);
        auto it = std::find(behaviours_.begin(), behaviours_.end(), b);
        // Nulled rather than erased because the frame and physics loops walk this list by index;
        // erasing would shift the next behaviour into a slot already passed, and it would miss its
        // turn.
        if (it != behaviours_.end()) *it = nullptr;
        pendingStarts_.erase(std::remove(pendingStarts_.begin(), pendingStarts_.end(), b),
                             pendingStarts_.end());
        behavioursDirty_ = true;
      }
    }
    // Subsystems and tweens let go while the object still exists; after this its id no longer
    // resolves.
    for (Subsystem* s : subsystems_) s->onObjectDestroyed(*o);
    tweens_.killOwner(*o);
    byId_.erase(o->id());
  }
  std::unique_ptr<SceneObject> owned =
      object.parent_ ? object.parent_->detachChild(object) : takeRoot(object);
  // Objects own their children, so freeing the top one frees the whole subtree.
  owned.reset();
  // During a frame the null entries stay until tick has finished its loops.
  if (!inFrame_) compactBehaviours();
}

void Engine::compactBehaviours() {
  if (!behavioursDirty_) return;
  behaviours_.erase(std::remove(behaviours_.begin(), behaviours_.end(), nullptr),
                    behaviours_.end());
  behavioursDirty_ = false;
}

SceneObject* Engine::find(std::string_view name) const {
  SceneObject* found = nullptr;
  for (const auto& r : roots_) {
    r->visit(false, [&](const SceneObject& o) {
      if (o.name() == name && !o.pendingDestroy()) {
        found = const_cast<SceneObject*>(&o);
        return false;
      }
      return true;
    });
    if (found) break;
  }
  return found;
}

SceneObject* Engine::findByPath(std::string_view path) const {
  // For "Arena/Wall/Door" each root named "Arena" is asked in turn for "Wall/Door", so a second
  // root of the same name is tried when the first has no match.
  const auto slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  for (const auto& r : roots_) {
    if (r->name() != first) continue;
    if (slash == std::string_view::npos) return r.get();
    if (SceneObject* hit = r->findByPath(path.substr(slash + 1))) return hit;
  }
  return nullptr;
}

std::vector<SceneObject*> Engine::findAllWithTag(std::string_view tag) const {
  std::vector<SceneObject*> out;
  for (const auto& r : roots_)
    r->visit(false, [&](const SceneObject& o) {
      if (o.tag() == tag && !o.pendingDestroy()) out.push_back(const_cast<SceneObject*>(&o));
      return true;
    });
  return out;
}

std::size_t Engine::objectCount() const { return byId_.size(); }

SceneObject* Engine::objectById(std::uint64_t id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

SceneObject* Engine::instantiate(std::string_view templateName, SceneObject* parent) {
  if (!templates_) {
    log::error("no template library to instantiate '{}'", templateName);
    return nullptr;
  }
  return templates_->instantiate(*this, templateName, parent);
}

SceneObject* Engine::instantiate(std::string_view templateName, const Vec3& position,
                                 const Quat& rotation, SceneObject* parent) {
  SceneObject* made = instantiate(templateName, parent);
  // The pose is set after the template is built, so an onCreate that ran during instantiation did
  // not see it yet.
  if (made) made->setWorldPose(position, rotation);
  return made;
}

void Engine::registerScene(std::string name, SceneBuilder builder) {
  scenes_[std::move(name)] = std::move(builder);
}

bool Engine::hasScene(std::string_view name) const { return scenes_.find(name) != scenes_.end(); }

std::vector<std::string> Engine::sceneNames() const {
  std::vector<std::string> names;
  for (const auto& [name, builder] : scenes_) names.push_back(name);
  return names;
}

bool Engine::loadScene(std::string_view name) {
  if (!hasScene(name)) {
    log::error("unknown scene '{}'", name);
    return false;
  }
  // Only records the request. A later one in the same frame replaces it, and tick carries out the
  // last.
  requestedScene_ = std::string(name);
  return true;
}

void Engine::reloadScene() {
  if (!sceneName_.empty()) requestedScene_ = sceneName_;
}

bool Engine::loadSceneNow(std::string_view name) {
  if (!loadScene(name)) return false;
  // Loads at once instead of at the end of a frame, so every root not marked to survive loads is
  // destroyed before this returns.
  runSceneLoad();
  return failedScene_.empty();
}

void Engine::runSceneLoad() {
  if (requestedScene_.empty()) return;
  // Cleared before the load runs, so a scene requested by the builder or an onCreate is kept for
  // the next load.
  const std::string name = std::exchange(requestedScene_, {});
  for (Subsystem* s : subsystems_) s->onSceneLoading(*this, name);
  std::vector<SceneObject*> doomed;
  for (auto& r : roots_)
    if (!r->survivesLoads_) doomed.push_back(r.get());
  for (SceneObject* r : doomed) destroyTree(*r);
  compactBehaviours();
  // Set before building, so the builder and the hooks already see the new scene's name.
  sceneName_ = name;
  ++sceneLoads_;
  auto it = scenes_.find(name);
  bool ok = false;
  {
    BuildScope scope(*this);
    ok = it->second(*this);
  }
  // A failed build does not stop the load: whatever was built still gets onCreate, and the
  // subsystems still hear onSceneLoaded.
  if (!ok) {
    log::error("scene '{}' did not build completely", name);
    failedScene_ = name;
  }
  // By index: a behaviour's onCreate may create new root objects (a match builds its fighters
  // there), which grows roots_ while this loop runs.
  for (std::size_t i = 0; i < roots_.size(); ++i) runCreate(*roots_[i]);
  for (Subsystem* s : subsystems_) s->onSceneLoaded(*this);
}

ClockState Engine::clockState() const {
  ClockState c;
  c.time = time_;
  c.physicsTime = physicsTime_;
  c.unscaledTime = unscaledTime_;
  c.timeScale = timeScale_;
  // The unused part of a physics step belongs to the clock; without it, steps after a restore
  // could fall in different frames.
  c.accumulator = accumulator_;
  c.frameCount = frameCount_;
  c.physicsSteps = physicsSteps_;
  return c;
}

void Engine::restoreClock(const ClockState& c) {
  time_ = c.time;
  physicsTime_ = c.physicsTime;
  unscaledTime_ = c.unscaledTime;
  timeScale_ = c.timeScale;
  accumulator_ = c.accumulator;
  frameCount_ = c.frameCount;
  physicsSteps_ = c.physicsSteps;
}

void Engine::setTimeScale(double scale) {
  // Zero is accepted and freezes game time: frames still run their hooks, but with a delta of 0
  // and no time added for physics.
  if (!std::isfinite(scale) || scale < 0.0) {
    log::error("time scale {} refused", scale);
    return;
  }
  timeScale_ = scale;
}

void Engine::addSubsystem(Subsystem& subsystem) {
  // Adding a subsystem twice has no effect. The order of adding is the order in which their hooks
  // are called.
  if (std::find(subsystems_.begin(), subsystems_.end(), &subsystem) == subsystems_.end())
    subsystems_.push_back(&subsystem);
}

void Engine::removeSubsystem(Subsystem& subsystem) {
  subsystems_.erase(std::remove(subsystems_.begin(), subsystems_.end(), &subsystem),
                    subsystems_.end());
}

void Engine::behaviourAdded(Behaviour& behaviour) {
  behaviours_.push_back(&behaviour);
  // While buildDepth_ is above zero onCreate is held back, and runCreate calls it later, when the
  // tree is complete.
  if (buildDepth_ == 0 && behaviour.object().activeInHierarchy()) {
    // Set before the hook, so that an activation from inside onCreate cannot run it a second time.
    behaviour.created_ = true;
    behaviour.onCreate();
  }
  if (!behaviour.startQueued_) {
    behaviour.startQueued_ = true;
    pendingStarts_.push_back(&behaviour);
  }
}

void Engine::behaviourEnabledChanged(Behaviour& behaviour) {
  // startQueued_ keeps a behaviour from entering the queue twice when it is switched on
  // repeatedly.
  if (behaviour.enabled_ && !behaviour.started_ && !behaviour.startQueued_) {
    behaviour.startQueued_ = true;
    pendingStarts_.push_back(&behaviour);
  }
}

void Engine::objectActivated(SceneObject& object) {
  if (buildDepth_ > 0) return;
  runCreate(object);
}

void Engine::runCreate(SceneObject& root) {
  // Collected before any hook runs, because an onCreate may add objects or components to the tree
  // being walked.
  std::vector<Behaviour*> fresh;
  root.visit(false, [&](const SceneObject& o) {
    for (auto& c : o.components_)
      if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && !b->created_) fresh.push_back(b);
    return true;
  });
  for (Behaviour* b : fresh) {
    // An earlier onCreate in this loop may have marked the object for destruction or already
    // created this behaviour.
    if (b->object().pendingDestroy_ || b->created_) continue;
    b->created_ = true;
    b->onCreate();
  }
  for (Behaviour* b : fresh) {
    // Queues again those that left the start queue while their object was inactive.
    if (!b->started_ && !b->startQueued_) {
      b->startQueued_ = true;
      pendingStarts_.push_back(b);
    }
  }
}

void Engine::runPendingStarts() {
  // A behaviour that is not yet active and enabled leaves the queue; enabling or activating it
  // queues it again.
  std::vector<Behaviour*> queue;
  // Swapped out so that behaviours queued by an onStart go into a fresh list and start in the next
  // simulated frame.
  queue.swap(pendingStarts_);
  for (Behaviour* b : queue) b->startQueued_ = false;
  for (Behaviour* b : queue) {
    if (b->started_ || b->startQueued_) continue;
    if (!b->created_ || !b->isActiveAndEnabled()) continue;
    b->started_ = true;
    b->onStart();
  }
}

void Engine::runPhysicsSteps(double gameSeconds) {
  // With a step of 0.02 and 0.005 left over, a frame of 0.04 makes 0.045: two steps run, at 0.025
  // and 0.005 before the frame's time, and 0.005 is carried on.
  accumulator_ += gameSeconds;
  const double step = config_.physicsStep;
  while (accumulator_ + kStepEpsilon >= step) {
    accumulator_ -= step;
    // The step's own time: the frame's time less what is still left in the accumulator.
    physicsTime_ = time_ - std::max(accumulator_, 0.0);
    inPhysicsStep_ = true;
    // The count is fixed first, so behaviours added by a hook wait for the next step. Access is by
    // index because adding one may move the list's storage.
    const std::size_t count = behaviours_.size();
    for (std::size_t i = 0; i < count; ++i) {
      Behaviour* b = behaviours_[i];
      if (b && b->started_ && b->isActiveAndEnabled()) b->onPhysicsStep();
    }
    // Subsystems step after the behaviours, so they work with what the behaviours set in this
    // step.
    for (Subsystem* s : subsystems_) s->onPhysicsStep(*this, step);
    inPhysicsStep_ = false;
    ++physicsSteps_;
  }
  // A step let through by kStepEpsilon can leave a tiny negative rest, which is dropped here.
  if (accumulator_ < 0.0) accumulator_ = 0.0;
}

void Engine::runDestructions() {
  if (destroyQueue_.empty()) return;
  std::vector<PendingDestroy> due;
  std::vector<PendingDestroy> later;
  for (const auto& d : destroyQueue_) (d.at <= time_ ? due : later).push_back(d);
  // Replaced before anything is destroyed, so requests made by onDestroy hooks are kept for a
  // later frame.
  destroyQueue_ = std::move(later);
  for (const auto& d : due)
    if (SceneObject* o = objectById(d.objectId)) destroyTree(*o);
}

void Engine::readPads() {
  for (const GamePads::Notice& n : pads_.poll()) {
    switch (n.kind) {
      case GamePads::Notice::Kind::Connected:
        log::info("game controller '{}' takes pad slot {}", n.name, n.slot);
        break;
      case GamePads::Notice::Kind::Disconnected:
        log::info("game controller '{}' disconnected", n.name);
        break;
      case GamePads::Notice::Kind::OpenFailed:
        log::error("game controller {} could not be opened: {}", n.name, n.error);
        break;
    }
  }
}

void Engine::tick(double realSeconds) {
  // A NaN, infinite or negative frame time counts as no time, since it would otherwise spoil the
  // running clocks.
  if (!std::isfinite(realSeconds) || realSeconds < 0.0) realSeconds = 0.0;
  // Clamp the real frame time so that a stall never turns into a burst of physics steps.
  const double unscaled = std::min(realSeconds, config_.maxFrameSeconds);
  inFrame_ = true;
  ++frameCount_;
  unscaledDeltaTime_ = unscaled;
  unscaledTime_ += unscaled;

  // Input. The pads are read first, so whatever a subsystem feeds the virtual pads in this
  // phase (a script's pad line) reads from the next frame on; the keys queued by the
  // subsystems (the window's events, a script's key lines) take effect in this frame.
  readPads();
  for (Subsystem* s : subsystems_) s->onInput(*this);
  input_.beginFrame();

  frameSimulated_ = !simulationHeld_;
  if (!simulationHeld_) {
    deltaTime_ = unscaled * timeScale_;
    time_ += deltaTime_;

    // Starts come before physics and frame hooks, so a behaviour has had onStart before its first
    // step of either kind.
    runPendingStarts();
    runPhysicsSteps(deltaTime_);

    // Counted after physics, so behaviours added during the steps are included, while those added
    // by an onFrame wait.
    const std::size_t count = behaviours_.size();
    for (std::size_t i = 0; i < count; ++i) {
      Behaviour* b = behaviours_[i];
      if (b && b->started_ && b->isActiveAndEnabled()) b->onFrame();
    }
    scheduler_.runDue(time_, frameCount_);
    tweens_.update(deltaTime_);
  } else {
    deltaTime_ = 0.0;
  }

  // The overlay is rebuilt every frame by whoever draws into it; starting it empty here keeps
  // headless runs, where no renderer consumes it, from piling up quads.
  overlay_.clear();
  for (Subsystem* s : subsystems_) s->onRender(*this);

  if (!simulationHeld_) {
    scheduler_.runEndOfFrame(time_, frameCount_);
    // Runs after rendering, so objects destroyed with destroy() in this frame still exist for
    // onRender.
    runDestructions();
  }
  inFrame_ = false;
  compactBehaviours();
  // Comes last, when no loop is walking behaviours_ any more. While loads are held the request
  // stays in requestedScene_ for a later tick.
  if (!simulationHeld_ && !sceneLoadsHeld_) runSceneLoad();
}

}  // namespace rb
