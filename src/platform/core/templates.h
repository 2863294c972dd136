#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/json.h"
#include "platform/core/math.h"
#include "platform/core/scene_object.h"

namespace rb {

class Engine;
class SceneObject;
class Subsystem;

// A data file that does not describe a valid tree. The message names the file, the object path
// and the field, so a designer can find the mistake.
class TemplateError : public std::runtime_error {
 public:
  TemplateError(std::string file, std::string objectPath, std::string field, std::string what);
  const std::string& file() const { return file_; }
  const std::string& objectPath() const { return objectPath_; }
  const std::string& field() const { return field_; }

 private:
  std::string file_, objectPath_, field_;
};

// Builds components by their type name as written in data files.
class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;
  template <typename T>
  void add(std::string typeName) {
    add(std::move(typeName), [] { return std::make_unique<T>(); });
  }
  void add(std::string typeName, Factory factory);
  bool has(std::string_view typeName) const;
  std::unique_ptr<Component> create(std::string_view typeName) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Factory, std::less<>> factories_;
};

// State shared while one tree is built: where it came from, its root, and the references that
// are resolved once every object exists.
class BuildContext {
 public:
  // A template's context resolves paths from its root; a scene's context (root null) resolves
  // them from the scene's roots, so the first name of a path is a root object's name.
  BuildContext(std::string file, SceneObject* root, Engine& engine)
      : file_(std::move(file)), root_(root), engine_(&engine), dataEngine_(&engine) {}
  const std::string& file() const { return file_; }
  // The engine whose data (materials, animation controllers) the tree's names refer to: the
  // engine that builds it, or the live engine when a check builds the tree in a scratch one.
  Engine& dataEngine() const { return *dataEngine_; }
  void setDataEngine(Engine& engine) { dataEngine_ = &engine; }
  SceneObject* root() const { return root_; }
  void setRoot(SceneObject* root) { root_ = root; }
  void defer(std::function<void()> resolve) { deferred_.push_back(std::move(resolve)); }
  void resolveAll();
  [[noreturn]] void fail(const SceneObject& object, std::string_view field,
                         std::string_view message) const;
  // Resolves a path relative to the tree's root ("" or "." is the root itself).
  SceneObject& resolve(const SceneObject& requester, std::string_view field,
                       const std::string& path) const;
  // Names of templates the tree may refer to; set by the library.
  std::function<bool(std::string_view)> templateExists;

 private:
  std::string file_;
  SceneObject* root_;
  Engine* engine_;
  Engine* dataEngine_;
  std::vector<std::function<void()>> deferred_;
};

// What a component sees of its fields while it loads. Each read marks the field as known;
// the builder reports fields that no read claimed.
class FieldReader {
 public:
  FieldReader(const Json& fields, BuildContext& context, SceneObject& object,
              std::string componentType);

  bool has(std::string_view name) const;
  // Each read leaves the output untouched when the field is absent and fails with a clear
  // error when it has the wrong type.
  void read(std::string_view name, bool& out);
  void read(std::string_view name, int& out);
  void read(std::string_view name, float& out);
  void read(std::string_view name, double& out);
  void read(std::string_view name, std::string& out);
  void read(std::string_view name, Vec2& out);
  void read(std::string_view name, Vec3& out);
  void read(std::string_view name, Vec4& out);
  void read(std::string_view name, std::vector<float>& out);
  void read(std::string_view name, std::vector<int>& out);
  void read(std::string_view name, std::vector<std::string>& out);
  // The raw JSON of a field, for components with structured data.
  const Json* raw(std::string_view name);

  // A reference to another object of the same tree, as a path relative to the tree's root
  // ("" or "." is the root). Resolved after the whole tree is built; a path that names
  // nothing is an error.
  void readObject(std::string_view name, SceneObject*& out);
  void readObjects(std::string_view name, std::vector<SceneObject*>& out);
  // A reference to the first component of a type on the object at a path.
  template <typename T>
  void readComponent(std::string_view name, T*& out);
  template <typename T>
  void readComponents(std::string_view name, std::vector<T*>& out);
  // The name of a template, checked to exist.
  void readTemplate(std::string_view name, std::string& out);
  void readTemplates(std::string_view name, std::vector<std::string>& out);

  [[noreturn]] void fail(std::string_view field, std::string_view message) const;
  std::vector<std::string> unreadFields() const;
  SceneObject& object() const { return *object_; }
  BuildContext& context() const { return *context_; }

 private:
  const Json* field(std::string_view name);
  // Reads one path string (or, for a list, an array of them); false when the field is absent.
  bool readPaths(std::string_view name, bool list, std::vector<std::string>& out);

  const Json& fields_;
  BuildContext* context_;
  SceneObject* object_;
  std::string type_;
  std::vector<std::string> read_;
};

template <typename T>
void FieldReader::readComponent(std::string_view name, T*& out) {
  std::vector<std::string> paths;
  if (!readPaths(name, false, paths)) return;
  T** target = &out;
  context_->defer([path = paths.front(), fieldName = type_ + "." + std::string(name), target, ctx = context_,
                   obj = object_] {
    SceneObject& found = ctx->resolve(*obj, fieldName, path);
    T* component = found.template getComponent<T>();
    if (!component) ctx->fail(*obj, fieldName, "object '" + path + "' has no such component");
    *target = component;
  });
}

template <typename T>
void FieldReader::readComponents(std::string_view name, std::vector<T*>& out) {
  std::vector<std::string> paths;
  if (!readPaths(name, true, paths)) return;
  std::vector<T*>* target = &out;
  context_->defer([paths, fieldName = type_ + "." + std::string(name), target, ctx = context_, obj = object_] {
    target->clear();
    for (const auto& path : paths) {
      SceneObject& found = ctx->resolve(*obj, fieldName, path);
      T* component = found.template getComponent<T>();
      if (!component) ctx->fail(*obj, fieldName, "object '" + path + "' has no such component");
      target->push_back(component);
    }
  });
}

// A validation rule run on a freshly built template tree before any behaviour runs. It returns
// an error text (naming the object path) or nothing.
using TemplateRule = std::function<std::optional<std::string>(const SceneObject& root)>;

// Every template and scene layout of the game, parsed from JSON files under a folder.
class TemplateLibrary {
 public:
  explicit TemplateLibrary(const ComponentRegistry& registry) : registry_(registry) {}

  // Loads every "*.json" file of a folder (not recursive) as a template named after the file
  // stem. Files that fail to parse are refused with an error logged and listed in errors().
  void loadFolder(const std::filesystem::path& folder);
  // Adds a template from JSON text (tests and tools). Returns false with the error logged.
  bool addFromText(std::string name, std::string_view text, std::string file = {});
  bool add(std::string name, Json tree, std::string file);
  bool has(std::string_view name) const;
  std::vector<std::string> names() const;
  const std::vector<std::string>& errors() const { return errors_; }
  // Why the latest build of a template or scene layout was refused (with its file, object and
  // field), or empty when none has been.
  const std::string& lastRefusal() const { return lastRefusal_; }

  // Rules that templates whose name starts with a prefix must keep.
  void addRule(std::string namePrefix, TemplateRule rule);

  // Builds a fresh tree under parent (or as a root). onCreate runs before this returns. On a
  // malformed tree nothing is left behind, an error is logged, and null is returned.
  SceneObject* instantiate(Engine& engine, std::string_view name, SceneObject* parent) const;
  // Builds every root object of a scene layout ({"objects": [...]}). On a malformed layout
  // nothing is left behind, an error is logged and false is returned.
  bool buildScene(Engine& engine, const Json& layout, const std::string& file) const;
  // Builds a template's tree without running any behaviour, checks it against the rules, and
  // throws it away. Names of materials and animation controllers are checked against the data
  // of `live` (the engine the template will be built in), and not at all without one. `lent`
  // are subsystems of the live engine that fields look up while they are read (the audio
  // system's sound clips); the build runs beside them, so they must be ones that keep no
  // account of objects. Returns the error text, or nothing when the template is sound.
  std::optional<std::string> validate(std::string_view name, Engine* live = nullptr,
                                      const std::vector<Subsystem*>& lent = {}) const;

  const ComponentRegistry& registry() const { return registry_; }

 private:
  struct Entry {
    Json tree;
    std::string file;
  };
  struct PendingLoad {
    Component* component;
    const Json* fields;
    std::string type;
  };
  void buildNode(Engine& engine, const Json& node, SceneObject& object, BuildContext& ctx,
                 std::vector<PendingLoad>& loads, int depth) const;
  // The steps of buildNode: the components of one object, its children, and a child that is a
  // template of its own.
  void attachComponents(const Json& components, SceneObject& object, BuildContext& ctx,
                        std::vector<PendingLoad>& loads) const;
  void buildChildren(Engine& engine, const Json& children, SceneObject& object, BuildContext& ctx,
                     std::vector<PendingLoad>& loads, int depth) const;
  void buildNestedTemplate(Engine& engine, const Json& childNode, SceneObject& object,
                           BuildContext& ctx, std::vector<PendingLoad>& loads, int depth) const;
  SceneObject* buildTree(Engine& engine, const Json& tree, const std::string& file,
                         SceneObject* parent, std::string_view name, bool runCreate) const;
  void checkRules(std::string_view name, const SceneObject& root, const std::string& file) const;

  const ComponentRegistry& registry_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::vector<std::pair<std::string, TemplateRule>> rules_;
  std::vector<std::string> errors_;
  mutable std::string lastRefusal_;
};

}  // namespace rb
