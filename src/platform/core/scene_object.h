#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rb {

class Engine;

// A node of the scene: name, tag, layer, active flag, transform, components and children.
// Objects are created and destroyed through the Engine, which owns every root; each object
// owns its children and its components.
class SceneObject {
 public:
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;
  ~SceneObject();

  Engine& engine() const { return *engine_; }
  std::uint64_t id() const { return id_; }

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }
  int layer() const { return layer_; }
  // Layers run from 0 to 31; a value outside is logged and clamped.
  void setLayer(int layer);

  bool activeSelf() const { return activeSelf_; }
  // A transient object is only for show (a hit's flash) and lives out its own short life: a
  // saved step of a match leaves it and its children out, and going back to a step leaves it
  // where it is rather than count it as a change of the scene.
  bool transient() const { return transient_; }
  void setTransient(bool transient) { transient_ = transient; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void setActive(bool active);

  // Marked objects are kept when a new scene loads.
  void setSurvivesLoads(bool survives);
  bool survivesLoads() const;
  bool pendingDestroy() const { return pendingDestroy_; }

  // Hierarchy.
  SceneObject* parent() const { return parent_; }
  SceneObject& root();
  std::size_t childCount() const { return children_.size(); }
  // The child at an index, or null when out of range.
  SceneObject* child(std::size_t index) const;
  std::size_t siblingIndex() const;
  SceneObject* findChild(std::string_view name) const;
  // A descendant by a path of names separated by "/", relative to this object. An empty path
  // is this object itself.
  SceneObject* findByPath(std::string_view path);
  // The path from the scene root, names joined by "/".
  std::string path() const;
  // The path from an ancestor (exclusive) to this object, or empty when it is not below it.
  std::string pathFrom(const SceneObject& ancestor) const;
  bool isDescendantOf(const SceneObject& ancestor) const;
  // Moves the object under a new parent (null for a root). The world pose is kept when asked.
  void setParent(SceneObject* parent, bool keepWorldPose = true);

  // Transform. Positions are in scene units, angles in degrees.
  const Vec3& localPosition() const { return localPosition_; }
  void setLocalPosition(const Vec3& p) { localPosition_ = p; }
  const Quat& localRotation() const { return localRotation_; }
  void setLocalRotation(const Quat& q) { localRotation_ = glm::normalize(q); }
  const Vec3& localScale() const { return localScale_; }
  void setLocalScale(const Vec3& s) { localScale_ = s; }
  Vec3 localEulerAngles() const;
  void setLocalEulerAngles(const Vec3& degrees);

  Vec3 position() const;
  void setPosition(const Vec3& world);
  Quat rotation() const;
  void setRotation(const Quat& world);
  Vec3 eulerAngles() const;
  void setEulerAngles(const Vec3& degrees);
  // Sets world position and rotation together (one parent walk instead of two).
  void setWorldPose(const Vec3& position, const Quat& rotation);
  Mat4 worldMatrix() const;
  Vec3 lossyScale() const;
  Vec3 forward() const;  // +z
  Vec3 up() const;       // +y
  Vec3 right() const;    // +x
  Vec3 transformPoint(const Vec3& local) const;
  Vec3 transformDirection(const Vec3& local) const;
  Vec3 inverseTransformPoint(const Vec3& world) const;

  // Components.
  template <typename T, typename... Args>
  T& addComponent(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    attach(std::move(component));
    return ref;
  }
  Component& attach(std::unique_ptr<Component> component);
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  template <typename T>
  T* getComponent() const {
    for (const auto& c : components_)
      if (auto* typed = dynamic_cast<T*>(c.get())) return typed;
    return nullptr;
  }
  template <typename T>
  std::vector<T*> getComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (auto* typed = dynamic_cast<T*>(c.get())) out.push_back(typed);
    return out;
  }
  // This object first, then its ancestors, nearest first.
  template <typename T>
  T* getComponentInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_)
      if (T* found = o->getComponent<T>()) return found;
    return nullptr;
  }
  // This object and its descendants in hierarchy order (depth first, children in index order).
  // Inactive objects are skipped unless asked for.
  template <typename T>
  T* getComponentInChildren(bool includeInactive = false) const {
    T* found = nullptr;
    visit(includeInactive, [&](const SceneObject& o) {
      found = o.getComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <typename T>
  std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    visit(includeInactive, [&](const SceneObject& o) {
      for (const auto& c : o.components_)
        if (auto* typed = dynamic_cast<T*>(c.get())) out.push_back(typed);
      return true;
    });
    return out;
  }

  // Calls the named operation on every behaviour of this object that has it. When none has
  // it, an error is logged.
  void sendMessage(std::string_view operation);

  // Visits this object and its descendants depth first until the visitor returns false.
  template <typename F>
  bool visit(bool includeInactive, F&& visitor) const {
    if (!includeInactive && !activeInHierarchy_) return true;
    if (!visitor(*this)) return false;
    for (const auto& c : children_)
      if (!c->visit(includeInactive, visitor)) return false;
    return true;
  }

 private:
  friend class Engine;
  SceneObject(Engine& engine, std::uint64_t id, std::string name);
  void refreshActiveInHierarchy(bool parentActive);
  std::unique_ptr<SceneObject> detachChild(SceneObject& child);

  Engine* engine_;
  std::uint64_t id_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool transient_ = false;
  bool activeInHierarchy_ = true;
  bool pendingDestroy_ = false;
  bool survivesLoads_ = false;
  SceneObject* parent_ = nullptr;
  std::vector<std::unique_ptr<SceneObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Vec3 localPosition_{0.0f};
  Quat localRotation_ = kIdentityRotation;
  Vec3 localScale_{1.0f};
};

}  // namespace rb
