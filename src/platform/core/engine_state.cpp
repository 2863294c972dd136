// Saving the running scene between frames and putting it back, for online matches that go
// back a few steps when a late input shows they took a wrong turn.

#include <map>

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/core/state_buffer.h"

namespace rb {

namespace {

constexpr std::uint32_t kEngineStateMagic = 0x53455242u;  // "BRES"

struct ClockBytes {
  double time, physicsTime, deltaTime, unscaledTime, unscaledDeltaTime, timeScale, accumulator;
  std::uint64_t frameCount, physicsSteps, nextObjectId;
  bool held, simulated;
};

struct ObjectBytes {
  std::uint64_t id;
  std::uint32_t components;
  bool active;
  Vec3 position;
  Quat rotation;
  Vec3 scale;
};

std::uint32_t keptComponents(const SceneObject& o) {
  std::uint32_t n = 0;
  for (const auto& c : o.components()) n += c->keptInState() ? 1 : 0;
  return n;
}

// Every object of the scene that a saved step keeps, in hierarchy order, roots first.
template <typename Visit>
void eachObject(const std::vector<std::unique_ptr<SceneObject>>& roots, Visit&& visit) {
  std::vector<SceneObject*> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    SceneObject* o = stack.back();
    stack.pop_back();
    if (o->transient()) continue;
    visit(*o);
    for (std::size_t i = o->childCount(); i-- > 0;) stack.push_back(o->child(i));
  }
}

}  // namespace

bool Engine::isTransient(std::uint64_t objectId) const {
  for (const SceneObject* o = objectById(objectId); o; o = o->parent())
    if (o->transient()) return true;
  return false;
}

bool Engine::runPendingSceneLoad() {
  if (inFrame_ || requestedScene_.empty()) return false;
  runSceneLoad();
  return failedScene_.empty();
}

bool Engine::saveState(StateWriter& out, std::string& error) const {
  if (inFrame_) {
    error = "the engine is inside a frame";
    return false;
  }
  if (scheduler_.runningRoutineCount() != 0) {
    error = "a timed routine is running";
    return false;
  }
  if (!requestedScene_.empty()) {
    error = "a scene load is waiting";
    return false;
  }
  out.put(kEngineStateMagic);
  out.put(ClockBytes{time_, physicsTime_, deltaTime_, unscaledTime_, unscaledDeltaTime_,
                     timeScale_, accumulator_, frameCount_, physicsSteps_, nextObjectId_,
                     simulationHeld_, frameSimulated_});
  out.put(random_.state());
  out.put(input_.state());
  const std::vector<GamePads::SlotState> pads = pads_.slotStates();
  out.putVector(pads);
  std::vector<PendingDestroy> destroys;
  for (const PendingDestroy& d : destroyQueue_)
    if (!isTransient(d.objectId)) destroys.push_back(d);
  out.put(static_cast<std::uint32_t>(destroys.size()));
  for (const PendingDestroy& d : destroys) out.put(d);

  // Each behaviour by its object and its place among the object's components, for the calls.
  std::map<const Behaviour*, std::pair<std::uint64_t, std::uint32_t>> where;
  std::uint32_t objects = 0;
  eachObject(roots_, [&](SceneObject&) { ++objects; });
  out.put(objects);
  eachObject(roots_, [&](SceneObject& o) {
    const auto& components = o.components();
    out.put(ObjectBytes{o.id(), keptComponents(o), o.activeSelf(), o.localPosition(),
                        o.localRotation(), o.localScale()});
    for (std::uint32_t i = 0; i < components.size(); ++i) {
      const Component& c = *components[i];
      if (!c.keptInState()) continue;
      if (const auto* b = dynamic_cast<const Behaviour*>(&c)) {
        out.putAll(b->enabled_, b->started_, b->startQueued_);
        where[b] = {o.id(), i};
      }
      c.saveState(out);
    }
  });
  const std::vector<Scheduler::CallState> calls = scheduler_.calls();
  out.put(static_cast<std::uint32_t>(calls.size()));
  for (const Scheduler::CallState& c : calls) {
    auto found = where.find(c.owner);
    if (found == where.end()) {
      error = "a delayed call belongs to nothing in the scene";
      return false;
    }
    out.put(found->second.first);
    out.put(found->second.second);
    out.putString(c.operation);
    out.put(c.due);
    out.put(c.repeat);
    out.put(c.order);
  }
  out.put(scheduler_.nextOrder());
  // Behaviours switched on since their object was built start at the next frame.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> starts;
  for (const Behaviour* b : pendingStarts_) {
    auto found = where.find(b);
    if (found != where.end()) starts.push_back(found->second);
  }
  out.putVector(starts);
  return true;
}

bool Engine::restoreState(StateReader& in, std::string& error) {
  if (inFrame_) {
    error = "the engine is inside a frame";
    return false;
  }
  ClockBytes clock{};
  Random::State random{};
  Input::State keys{};
  std::vector<GamePads::SlotState> pads;
  if (in.take<std::uint32_t>() != kEngineStateMagic || !in.get(clock) || !in.get(random) ||
      !in.get(keys) || !in.getVector(pads)) {
    error = "not a saved engine state";
    return false;
  }
  std::vector<PendingDestroy> destroys(in.take<std::uint32_t>());
  for (PendingDestroy& d : destroys) in.get(d);
  const auto objects = in.take<std::uint32_t>();
  // The structure is checked before anything changes: the same objects, in the same order,
  // with the same components.
  std::uint32_t here = 0;
  bool same = !in.failed();
  eachObject(roots_, [&](SceneObject&) { ++here; });
  same = same && here == objects;
  if (!same) {
    error = "objects were made or destroyed since the state was saved";
    return false;
  }
  if (pads.size() != pads_.slotStates().size()) {
    error = "the game pads' slots changed since the state was saved";
    return false;
  }
  // Components read their own parts, so the objects are put back as they are read; the first
  // mismatch stops the restore, which the caller reports as a broken match.
  std::map<std::uint64_t, SceneObject*> byId;
  std::string problem;
  eachObject(roots_, [&](SceneObject& o) {
    if (!problem.empty()) return;
    ObjectBytes bytes{};
    if (!in.get(bytes) || bytes.id != o.id() || bytes.components != keptComponents(o)) {
      problem = "the scene's objects are not the ones the state was saved with";
      return;
    }
    byId[o.id()] = &o;
    // A panel shown or hidden since is put back; a body switched on or off cannot be, which
    // the physics world's own restore finds.
    if (bytes.active != o.activeSelf()) o.setActive(bytes.active);
    // Bit for bit: the rotation setter normalises, which may move the last bit of a rotation
    // that is already normal, and a pose that differs from the one physics gave an object
    // counts as written by game code.
    o.localPosition_ = bytes.position;
    o.localRotation_ = bytes.rotation;
    o.localScale_ = bytes.scale;
    for (const auto& c : o.components()) {
      if (!c->keptInState()) continue;
      if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
        bool enabled = b->enabled_, started = b->started_, queued = b->startQueued_;
        in.getAll(enabled, started, queued);
        if (enabled != b->enabled_) b->setEnabled(enabled);
        b->started_ = started;
        b->startQueued_ = queued;
      }
      c->restoreState(in);
    }
    if (in.failed()) problem = "the saved state of '" + o.path() + "' is damaged";
  });
  if (!problem.empty()) {
    error = problem;
    return false;
  }
  std::vector<Scheduler::CallState> calls(in.take<std::uint32_t>());
  for (Scheduler::CallState& c : calls) {
    std::uint64_t objectId = 0;
    std::uint32_t index = 0;
    in.get(objectId);
    in.get(index);
    in.getString(c.operation);
    in.get(c.due);
    in.get(c.repeat);
    in.get(c.order);
    auto found = byId.find(objectId);
    c.owner = found != byId.end() && index < found->second->components().size()
                  ? dynamic_cast<Behaviour*>(found->second->components()[index].get())
                  : nullptr;
    if (!c.owner) {
      error = "a saved delayed call belongs to nothing in the scene";
      return false;
    }
  }
  const auto nextOrder = in.take<std::uint64_t>();
  std::vector<std::pair<std::uint64_t, std::uint32_t>> starts;
  in.getVector(starts);
  std::vector<Behaviour*> pending;
  for (const auto& [objectId, index] : starts) {
    auto found = byId.find(objectId);
    Behaviour* b = found != byId.end() && index < found->second->components().size()
                       ? dynamic_cast<Behaviour*>(found->second->components()[index].get())
                       : nullptr;
    if (b) pending.push_back(b);
  }
  if (in.failed()) {
    error = "the saved engine state is damaged";
    return false;
  }
  // A behaviour only for show is left as it is, start included: one added since the save
  // (a hit's flash) would otherwise stay queued and never start.
  for (Behaviour* b : pendingStarts_)
    if (!b->keptInState()) pending.push_back(b);
  scheduler_.restoreCalls(calls, nextOrder);
  pendingStarts_ = std::move(pending);
  // A load the wrong turn asked for is no longer due.
  requestedScene_.clear();
  // Transient objects made since the save still go when they were due to; object ids keep
  // counting up, so none is ever given twice.
  for (const PendingDestroy& d : destroyQueue_)
    if (isTransient(d.objectId)) destroys.push_back(d);
  destroyQueue_ = std::move(destroys);
  time_ = clock.time;
  physicsTime_ = clock.physicsTime;
  deltaTime_ = clock.deltaTime;
  unscaledTime_ = clock.unscaledTime;
  unscaledDeltaTime_ = clock.unscaledDeltaTime;
  timeScale_ = clock.timeScale;
  accumulator_ = clock.accumulator;
  frameCount_ = clock.frameCount;
  physicsSteps_ = clock.physicsSteps;
  simulationHeld_ = clock.held;
  frameSimulated_ = clock.simulated;
  random_.restore(random);
  input_.restore(keys);
  pads_.restoreSlotStates(pads);
  return true;
}

}  // namespace rb
