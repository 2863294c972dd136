/*
 * Keeps the scene as a tree in which a parent owns its children and the engine owns the roots,
 * while parent_ only points back up. Objects store their local pose; world values are worked out
 * through the ancestors at each call, so moving a parent needs no update below it. Activity is the
 * exception: activeInHierarchy_ is stored, and setActive and setParent must push changes down
 * through refreshActiveInHierarchy. Behaviours hold named operations and pass timed calls and
 * routines to the engine's scheduler.
 */
#include "platform/core/scene_object.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/templates.h"

namespace rb {

Engine& Component::engine() const { return object_->engine(); }

void Component::load(FieldReader& fields) { (void)fields; }

SceneObject::SceneObject(Engine& engine, std::uint64_t id, std::string name)
    : engine_(&engine), id_(id), name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

void SceneObject::setLayer(int layer) {
  if (layer < 0 || layer > 31) {
    // A bad layer is logged and pulled to the nearest end, so 40 becomes 31 and -1 becomes 0.
    log::error("layer {} of '{}' is outside 0..31", layer, name_);
    layer = std::clamp(layer, 0, 31);
  }
  layer_ = layer;
}

void SceneObject::setActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  const bool parentActive = parent_ ? parent_->activeInHierarchy_ : true;
  refreshActiveInHierarchy(parentActive);
}

void SceneObject::refreshActiveInHierarchy(bool parentActive) {
  const bool now = parentActive && activeSelf_;
  // Stopping here is enough for the whole subtree, because children depend on this object only
  // through this value. It also keeps behaviours from getting onEnable or onDisable twice for one
  // state.
  if (now == activeInHierarchy_) {
    return;
  }
  // Stored before the callbacks, so a behaviour that asks its object sees the new state. The
  // children still hold the old one until the loop below reaches them.
  activeInHierarchy_ = now;
  for (auto& c : components_)
    if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && b->enabled()) {
      if (now) {
        b->onEnable();
      } else {
        b->onDisable();
      }
    }
  for (auto& child : children_) child->refreshActiveInHierarchy(now);
  // Comes after the recursion, so the engine hears of activated children before their parent.
  if (now) engine_->objectActivated(*this);
}

void SceneObject::setSurvivesLoads(bool survives) {
  // Survival is a property of a whole tree, as only roots are kept across loads.
  root().survivesLoads_ = survives;
}

bool SceneObject::survivesLoads() const {
  // Reads the flag where setSurvivesLoads put it, so an object moved into another tree takes on
  // that tree's setting.
  const SceneObject* top = this;
  while (top->parent_) top = top->parent_;
  return top->survivesLoads_;
}

SceneObject& SceneObject::root() {
  SceneObject* top = this;
  while (top->parent_) top = top->parent_;
  return *top;
}

SceneObject* SceneObject::child(std::size_t index) const {
  return index < children_.size() ? children_[index].get() : nullptr;
}

std::size_t SceneObject::siblingIndex() const {
  if (!parent_) {
    const auto& roots = engine_->roots();
    for (std::size_t i = 0; i < roots.size(); ++i)
      if (roots[i].get() == this) return i;
    // Not being in the list also gives 0, so 0 alone does not prove that the object comes first.
    return 0;
  }
  for (std::size_t i = 0; i < parent_->children_.size(); ++i)
    if (parent_->children_[i].get() == this) return i;
  return 0;
}

SceneObject* SceneObject::findChild(std::string_view name) const {
  for (const auto& c : children_)
    if (c->name_ == name) return c.get();
  return nullptr;
}

// Empty parts and "." stay at the current object: "arm/./hand/" finds the same object as
// "arm/hand", and an empty path gives this object. There is no step upwards; ".." is looked up as
// a child's name.
SceneObject* SceneObject::findByPath(std::string_view path) {
  SceneObject* at = this;
  while (!path.empty() && at) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") at = at->findChild(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return at;
}

std::string SceneObject::path() const {
  std::vector<const SceneObject*> chain;
  for (const SceneObject* o = this; o; o = o->parent_) chain.push_back(o);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!out.empty()) out += '/';
    out += (*it)->name_;
  }
  return out;
}

// The ancestor's own name is left out: for root/arm/hand, the path from root is "arm/hand". The
// result is empty both for the ancestor itself and for an object that is not below it.
std::string SceneObject::pathFrom(const SceneObject& ancestor) const {
  std::vector<const SceneObject*> chain;
  const SceneObject* o = this;
  for (; o && o != &ancestor; o = o->parent_) chain.push_back(o);
  if (!o) return {};
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!out.empty()) out += '/';
    out += (*it)->name_;
  }
  return out;
}

bool SceneObject::isDescendantOf(const SceneObject& ancestor) const {
  for (const SceneObject* o = parent_; o; o = o->parent_)
    if (o == &ancestor) return true;
  return false;
}

std::unique_ptr<SceneObject> SceneObject::detachChild(SceneObject& child) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (it->get() == &child) {
      // Ownership is taken out before the erase, which would otherwise destroy the child. The
      // caller must keep the result for the same reason.
      std::unique_ptr<SceneObject> owned = std::move(*it);
      children_.erase(it);
      owned->parent_ = nullptr;
      return owned;
    }
  }
  return nullptr;
}

void SceneObject::setParent(SceneObject* parent, bool keepWorldPose) {
  if (parent == parent_) return;
  // A loop in the tree would leave its objects owning each other, and every walk up parent_ would
  // run for ever.
  if (parent == this || (parent && parent->isDescendantOf(*this))) {
    log::error("cannot parent '{}' under its own descendant", name_);
    return;
  }
  // The world pose has to be read while the old parent is still linked; once detached, position()
  // would return the local value.
  const Vec3 worldPos = position();
  const Quat worldRot = rotation();
  std::unique_ptr<SceneObject> owned =
      parent_ ? parent_->detachChild(*this) : engine_->takeRoot(*this);
  if (!owned) return;
  SceneObject* raw = owned.get();
  if (parent) {
    parent->children_.push_back(std::move(owned));
    raw->parent_ = parent;
  } else {
    engine_->roots_.push_back(std::move(owned));
  }
  // Position and rotation are kept, but the local scale is not adjusted, so the world size can
  // change under a scaled parent. Without keepWorldPose the local values stay and the object moves
  // with its new parent.
  if (keepWorldPose) setWorldPose(worldPos, worldRot);
  // Done last, so callbacks set off by the move see the new parent and the final pose.
  refreshActiveInHierarchy(parent ? parent->activeInHierarchy_ : true);
}

Vec3 SceneObject::localEulerAngles() const { return eulerDegreesFromQuat(localRotation_); }

void SceneObject::setLocalEulerAngles(const Vec3& degrees) {
  localRotation_ = quatFromEulerDegrees(degrees);
}

Vec3 SceneObject::position() const {
  if (!parent_) return localPosition_;
  // The parent's scale and rotation count too: local (1,0,0) under an unrotated root at (5,0,0)
  // with scale 2 lies at (7,0,0).
  return Vec3(parent_->worldMatrix() * Vec4(localPosition_, 1.0f));
}

Quat SceneObject::rotation() const {
  Quat q = localRotation_;
  // Each ancestor multiplies from the left, as its turn applies after those below it. Scale plays
  // no part.
  for (const SceneObject* p = parent_; p; p = p->parent_) q = p->localRotation_ * q;
  return q;
}

void SceneObject::setPosition(const Vec3& world) {
  if (!parent_) {
    localPosition_ = world;
    return;
  }
  // The parent's world scale must not be 0 on any axis, or its matrix has no inverse.
  localPosition_ = Vec3(glm::inverse(parent_->worldMatrix()) * Vec4(world, 1.0f));
}

void SceneObject::setRotation(const Quat& world) {
  if (!parent_) {
    localRotation_ = glm::normalize(world);
    return;
  }
  // World is parent times local, so the parent's inverse goes on the left. Normalizing stops
  // rounding errors from building up over repeated sets.
  localRotation_ = glm::normalize(glm::inverse(parent_->rotation()) * world);
}

void SceneObject::setWorldPose(const Vec3& position, const Quat& rotation) {
  if (!parent_) {
    localPosition_ = position;
    localRotation_ = glm::normalize(rotation);
    return;
  }
  const Mat4 parentWorld = parent_->worldMatrix();
  localPosition_ = Vec3(glm::inverse(parentWorld) * Vec4(position, 1.0f));
  localRotation_ = glm::normalize(glm::inverse(parent_->rotation()) * rotation);
}

Vec3 SceneObject::eulerAngles() const { return eulerDegreesFromQuat(rotation()); }

void SceneObject::setEulerAngles(const Vec3& degrees) {
  setRotation(quatFromEulerDegrees(degrees));
}

Mat4 SceneObject::worldMatrix() const {
  // Scale applies first, then rotation, then translation. With scale 2, a 90 degree turn about z
  // and position (5,0,0), the point (1,0,0) goes to (2,0,0), (0,2,0) and then (5,2,0).
  Mat4 local = glm::translate(Mat4(1.0f), localPosition_) * glm::mat4_cast(localRotation_) *
               glm::scale(Mat4(1.0f), localScale_);
  return parent_ ? parent_->worldMatrix() * local : local;
}

// Multiplies axis by axis and ignores rotation, so it is only approximate when a turned child sits
// under an unevenly scaled parent.
Vec3 SceneObject::lossyScale() const {
  Vec3 s = localScale_;
  for (const SceneObject* p = parent_; p; p = p->parent_) s *= p->localScale_;
  return s;
}

Vec3 SceneObject::forward() const { return rotation() * Vec3(0, 0, 1); }
Vec3 SceneObject::up() const { return rotation() * Vec3(0, 1, 0); }
Vec3 SceneObject::right() const { return rotation() * Vec3(1, 0, 0); }

Vec3 SceneObject::transformPoint(const Vec3& local) const {
  return Vec3(worldMatrix() * Vec4(local, 1.0f));
}

// Uses rotation alone, so unlike transformPoint it leaves out position and scale and keeps the
// vector's length.
Vec3 SceneObject::transformDirection(const Vec3& local) const { return rotation() * local; }

Vec3 SceneObject::inverseTransformPoint(const Vec3& world) const {
  return Vec3(glm::inverse(worldMatrix()) * Vec4(world, 1.0f));
}

Component& SceneObject::attach(std::unique_ptr<Component> component) {
  // Must come before onAttached, because a component reaches the engine through object_.
  component->object_ = this;
  Component& ref = *component;
  components_.push_back(std::move(component));
  // Outside a build the component is complete at once; inside one, the builder attaches it
  // after the tree's references are resolved.
  if (engine_->buildDepth_ == 0) {
    ref.attached_ = true;
    ref.onAttached();
  }
  if (auto* b = dynamic_cast<Behaviour*>(&ref)) engine_->behaviourAdded(*b);
  return ref;
}

void SceneObject::sendMessage(std::string_view operation) {
  bool handled = false;
  // Copy the list: an operation may add components to this object.
  std::vector<Behaviour*> behaviours;
  for (auto& c : components_)
    if (auto* b = dynamic_cast<Behaviour*>(c.get())) behaviours.push_back(b);
  // Disabled behaviours are called too, and one added during the send is not reached by it.
  for (Behaviour* b : behaviours) {
    if (b->hasOperation(operation)) {
      handled = true;
      b->callOperation(operation);
    }
  }
  if (!handled) log::error("SendMessage {} has no receiver on '{}'", operation, name_);
}

// Behaviour

Behaviour::~Behaviour() = default;

void Behaviour::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // On an inactive object only the flag changes; refreshActiveInHierarchy reads it and calls
  // onEnable once the object becomes active.
  if (object().activeInHierarchy()) {
    if (enabled) {
      onEnable();
    } else {
      onDisable();
    }
  }
  engine().behaviourEnabledChanged(*this);
}

bool Behaviour::isActiveAndEnabled() const {
  return enabled_ && object().activeInHierarchy() && !object().pendingDestroy();
}

void Behaviour::registerOperation(std::string name, std::function<void()> operation) {
  // Registering a name again replaces the earlier operation.
  operations_[std::move(name)] = std::move(operation);
}

bool Behaviour::hasOperation(std::string_view name) const {
  return operations_.find(std::string(name)) != operations_.end();
}

bool Behaviour::callOperation(std::string_view name) {
  auto it = operations_.find(std::string(name));
  if (it == operations_.end()) {
    log::error("no operation '{}' on '{}'", name, object().name());
    return false;
  }
  // Copy first: the operation may register operations and rehash the map.
  auto operation = it->second;
  operation();
  return true;
}

std::vector<std::string> Behaviour::operationNames() const {
  std::vector<std::string> names;
  for (const auto& [name, op] : operations_) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

void Behaviour::invoke(std::string_view operation, double delaySeconds) {
  if (!hasOperation(operation)) {
    log::error("no operation '{}' on '{}' to invoke", operation, object().name());
    return;
  }
  // The due time is absolute: at time 12 a delay of 0.5 gives 12.5. The negative interval sets a
  // single call apart from a repeating one.
  engine().scheduler().addCall(*this, std::string(operation), engine().time() + delaySeconds,
                               -1.0);
}

void Behaviour::invokeRepeating(std::string_view operation, double delaySeconds,
                                double repeatSeconds) {
  if (!hasOperation(operation)) {
    log::error("no operation '{}' on '{}' to invoke", operation, object().name());
    return;
  }
  // An interval below 0 is raised to 0, so it cannot be taken for the single call that invoke asks
  // for.
  engine().scheduler().addCall(*this, std::string(operation), engine().time() + delaySeconds,
                               std::max(repeatSeconds, 0.0));
}

void Behaviour::cancelInvoke(std::string_view operation) {
  engine().scheduler().cancelCall(*this, operation);
}

void Behaviour::cancelAllInvokes() { engine().scheduler().cancelCalls(*this); }

bool Behaviour::isInvoking(std::string_view operation) const {
  return engine().scheduler().hasCall(*this, operation);
}

RoutineId Behaviour::startRoutine(Routine routine) {
  Engine& e = engine();
  return e.scheduler().startRoutine(*this, std::move(routine), e.time(), e.frameCount());
}

// Only the id is passed on, whereas stopAllRoutines selects by this behaviour.
void Behaviour::stopRoutine(RoutineId id) { engine().scheduler().stopRoutine(id); }

void Behaviour::stopAllRoutines() { engine().scheduler().stopRoutines(*this); }

}  // namespace rb
