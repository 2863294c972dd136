/*
 * Turns JSON trees into scene objects with components, and refuses a whole tree at the first
 * mistake. TemplateLibrary stores the parsed trees and walks one through buildNode, which sets an
 * object's fields, attaches its components and recurses into its children. Each component reads
 * its settings through a FieldReader, which checks types and remembers the names asked for.
 * References to other objects are queued in a BuildContext and resolved once the tree stands, then
 * the rules run, then onAttached. A mistake is thrown as a TemplateError; buildTree and buildScene
 * catch it and destroy what they had built.
 */
#include "platform/core/templates.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/json_text.h"
#include "platform/core/scene_object.h"

namespace rb {
namespace {

// Trees deeper than this are refused, so a data file cannot exhaust the stack.
constexpr int kMaxDepth = 64;

const char* jsonTypeName(const Json& value) { return value.type_name(); }

// A number that a float can hold: finite and no larger than the largest float, because
// narrowing anything beyond that to float is undefined.
bool fitsFloat(const Json& value) {
  // Booleans, strings and null are turned away here, before get<double>() could throw a library
  // error that names neither the object nor the field.
  if (!value.is_number()) return false;
  const double d = value.get<double>();
  return std::isfinite(d) && std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max());
}

// True only for an array of exactly `size` entries that all pass fitsFloat, so callers may index
// it and narrow each entry to float without another check.
bool isNumberArray(const Json& value, std::size_t size) {
  if (!value.is_array() || value.size() != size) return false;
  for (const auto& v : value)
    if (!fitsFloat(v)) return false;
  return true;
}

}  // namespace

// The message is formatted in the base class initialiser, which runs before the members are
// initialised; that is why the strings can still be read there and moved afterwards. A result
// looks like "door.json: object 'hinge', field 'layer': expected an integer from 0 to 31", and an
// empty field drops the middle part.
TemplateError::TemplateError(std::string file, std::string objectPath, std::string field,
                             std::string what)
    : std::runtime_error(fmt::format("{}: object '{}'{}: {}", file, objectPath,
                                     field.empty() ? std::string() : ", field '" + field + "'",
                                     what)),
      file_(std::move(file)),
      objectPath_(std::move(objectPath)),
      field_(std::move(field)) {}

// ComponentRegistry

void ComponentRegistry::add(std::string typeName, Factory factory) {
  // Adding a type name a second time replaces its earlier factory.
  factories_[std::move(typeName)] = std::move(factory);
}

bool ComponentRegistry::has(std::string_view typeName) const {
  return factories_.find(typeName) != factories_.end();
}

// An unknown type gives nullptr instead of an error, because only the caller knows which object
// and file to name; attachComponents turns it into a refusal.
std::unique_ptr<Component> ComponentRegistry::create(std::string_view typeName) const {
  auto it = factories_.find(typeName);
  return it == factories_.end() ? nullptr : it->second();
}

std::vector<std::string> ComponentRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, f] : factories_) out.push_back(name);
  return out;
}

// BuildContext

void BuildContext::resolveAll() {
  // Resolutions may not add more, but take the list first in case one does.
  auto pending = std::move(deferred_);
  // A moved-from container may hold anything, so it is emptied explicitly. A resolution that
  // defers another one during the loop adds it to this fresh list, where it waits for the next
  // resolveAll().
  deferred_.clear();
  for (auto& resolve : pending) resolve();
}

// Never returns: it always throws. The readers and builders rely on this, since they go on to use
// the value right after a failed check without an else or a return.
void BuildContext::fail(const SceneObject& object, std::string_view field,
                        std::string_view message) const {
  // With a root the path is given relative to it, so the message matches the template file; a
  // scene layout has no root and gets the object's full path. If the path comes out empty, the
  // object's own name stands in for it.
  const std::string where = root_ ? object.pathFrom(*root_) : object.path();
  throw TemplateError(file_, where.empty() ? object.name() : where, std::string(field),
                      std::string(message));
}

// Looks a reference up below the root when there is one, where "" and "." both mean the root
// itself. Without a root, as in a scene layout, the whole engine is searched. A path that leads
// nowhere throws, so the returned reference is always to a found object.
SceneObject& BuildContext::resolve(const SceneObject& requester, std::string_view field,
                                   const std::string& path) const {
  SceneObject* found = nullptr;
  if (root_) {
    found = (path.empty() || path == ".") ? root_ : root_->findByPath(path);
  } else {
    found = engine_->findByPath(path);
  }
  if (!found) fail(requester, field, "no object at path '" + path + "'");
  return *found;
}

// FieldReader

FieldReader::FieldReader(const Json& fields, BuildContext& context, SceneObject& object,
                         std::string componentType)
    : fields_(fields), context_(&context), object_(&object), type_(std::move(componentType)) {}

// Unlike field(), this does not mark the name as read. A component that only asks has() and never
// reads the field will still see it reported as unknown.
bool FieldReader::has(std::string_view name) const {
  return fields_.is_object() && fields_.contains(std::string(name));
}

// Every typed read goes through here, so this is the one place where a name is marked as read. An
// absent field gives nullptr, and the reads then leave the caller's value alone: whatever the
// member held before is its default.
const Json* FieldReader::field(std::string_view name) {
  if (!fields_.is_object()) return nullptr;
  auto it = fields_.find(std::string(name));
  if (it == fields_.end()) return nullptr;
  read_.emplace_back(name);
  return &*it;
}

// Puts the component type in front of the field, as in "Type.field", so that an object with
// several components shows which one was at fault.
void FieldReader::fail(std::string_view field, std::string_view message) const {
  context_->fail(*object_, type_ + "." + std::string(field), message);
}

void FieldReader::read(std::string_view name, bool& out) {
  if (const Json* v = field(name)) {
    if (!v->is_boolean()) fail(name, std::string("expected true or false, got ") + jsonTypeName(*v));
    out = v->get<bool>();
  }
}

// The value is fetched as 64 bits and compared before narrowing: 3000000000 is an integer in JSON
// but lies above 2147483647, so it is refused instead of wrapping to a negative number.
void FieldReader::read(std::string_view name, int& out) {
  if (const Json* v = field(name)) {
    if (!v->is_number_integer()) fail(name, std::string("expected an integer, got ") + jsonTypeName(*v));
    const auto value = v->get<long long>();
    if (value < INT32_MIN || value > INT32_MAX) fail(name, "integer out of range");
    out = static_cast<int>(value);
  }
}

// Reads through the double overload, which checks the type and finiteness, and starts from the
// current value so that an absent field changes nothing. The second check is for numbers only a
// double can hold: 1e39 is finite there, but beyond the largest float, about 3.4e38.
void FieldReader::read(std::string_view name, float& out) {
  double value = out;
  read(name, value);
  if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
    fail(name, "number too large");
  out = static_cast<float>(value);
}

void FieldReader::read(std::string_view name, double& out) {
  if (const Json* v = field(name)) {
    if (!v->is_number()) fail(name, std::string("expected a number, got ") + jsonTypeName(*v));
    const double value = v->get<double>();
    if (!std::isfinite(value)) fail(name, "expected a finite number");
    out = value;
  }
}

void FieldReader::read(std::string_view name, std::string& out) {
  if (const Json* v = field(name)) {
    if (!v->is_string()) fail(name, std::string("expected a string, got ") + jsonTypeName(*v));
    out = v->get<std::string>();
  }
}

void FieldReader::read(std::string_view name, Vec2& out) {
  if (const Json* v = field(name)) {
    if (!isNumberArray(*v, 2)) fail(name, "expected an array of 2 numbers");
    out = Vec2((*v)[0].get<float>(), (*v)[1].get<float>());
  }
}

void FieldReader::read(std::string_view name, Vec3& out) {
  if (const Json* v = field(name)) {
    if (!isNumberArray(*v, 3)) fail(name, "expected an array of 3 numbers");
    out = Vec3((*v)[0].get<float>(), (*v)[1].get<float>(), (*v)[2].get<float>());
  }
}

void FieldReader::read(std::string_view name, Vec4& out) {
  if (const Json* v = field(name)) {
    if (!isNumberArray(*v, 4)) fail(name, "expected an array of 4 numbers");
    out = Vec4((*v)[0].get<float>(), (*v)[1].get<float>(), (*v)[2].get<float>(),
               (*v)[3].get<float>());
  }
}

// Passing the array's own size makes the length test always hold, so any length is accepted, the
// empty array included. A present field replaces the default list whole; nothing is appended to
// it.
void FieldReader::read(std::string_view name, std::vector<float>& out) {
  if (const Json* v = field(name)) {
    if (!v->is_array() || !isNumberArray(*v, v->size())) fail(name, "expected an array of numbers");
    out.clear();
    for (const auto& e : *v) out.push_back(e.get<float>());
  }
}

// The list is cleared before its entries are checked, so a bad entry throws with `out` partly
// filled. That does no harm within a build, because the exception abandons the whole tree.
void FieldReader::read(std::string_view name, std::vector<int>& out) {
  if (const Json* v = field(name)) {
    if (!v->is_array()) fail(name, "expected an array of integers");
    out.clear();
    for (const auto& e : *v) {
      if (!e.is_number_integer()) fail(name, "expected an array of integers");
      const auto value = e.get<long long>();
      if (value < INT32_MIN || value > INT32_MAX) fail(name, "integer out of range");
      out.push_back(static_cast<int>(value));
    }
  }
}

void FieldReader::read(std::string_view name, std::vector<std::string>& out) {
  if (const Json* v = field(name)) {
    if (!v->is_array()) fail(name, "expected an array of strings");
    out.clear();
    for (const auto& e : *v) {
      if (!e.is_string()) fail(name, "expected an array of strings");
      out.push_back(e.get<std::string>());
    }
  }
}

// Hands over the JSON value unchecked, or nullptr when absent. It counts as read, so checking the
// value's shape falls to the component.
const Json* FieldReader::raw(std::string_view name) { return field(name); }

// Collects the path strings of one reference or of a list of them, and answers false when the
// field is absent. When `list` is false, true means exactly one path was added, which is what lets
// readObject use paths.front().
bool FieldReader::readPaths(std::string_view name, bool list, std::vector<std::string>& out) {
  const Json* v = field(name);
  if (!v) return false;
  if (!list) {
    if (!v->is_string()) fail(name, "expected a path string");
    out.push_back(v->get<std::string>());
    return true;
  }
  if (!v->is_array()) fail(name, "expected an array of path strings");
  for (const auto& e : *v) {
    if (!e.is_string()) fail(name, "expected an array of path strings");
    out.push_back(e.get<std::string>());
  }
  return true;
}

// Only the path is read now; the pointer is filled in by resolveAll(), because the target may be a
// sibling that is built later. A component must therefore not use it inside load(). The address of
// `out` is kept until then, so `out` has to be a member that stays in place, not a local variable.
void FieldReader::readObject(std::string_view name, SceneObject*& out) {
  std::vector<std::string> paths;
  if (!readPaths(name, false, paths)) return;
  SceneObject** target = &out;
  context_->defer([path = paths.front(), fieldName = type_ + "." + std::string(name), target,
                   ctx = context_, obj = object_] {
    *target = &ctx->resolve(*obj, fieldName, path);
  });
}

// Works like readObject for a list: the old entries stay until resolveAll(), which clears them and
// adds the found objects in the order of the file. An empty array gives an empty list.
void FieldReader::readObjects(std::string_view name, std::vector<SceneObject*>& out) {
  std::vector<std::string> paths;
  if (!readPaths(name, true, paths)) return;
  std::vector<SceneObject*>* target = &out;
  context_->defer([paths, fieldName = type_ + "." + std::string(name), target, ctx = context_,
                   obj = object_] {
    target->clear();
    for (const auto& path : paths) target->push_back(&ctx->resolve(*obj, fieldName, path));
  });
}

// Checks that the name is known, not that the template would build. The check is skipped when the
// context has no templateExists function. As it runs at build time, template files may name each
// other whatever order they were loaded in.
void FieldReader::readTemplate(std::string_view name, std::string& out) {
  if (const Json* v = field(name)) {
    if (!v->is_string()) fail(name, "expected a template name");
    const std::string value = v->get<std::string>();
    if (context_->templateExists && !context_->templateExists(value))
      fail(name, "no template named '" + value + "'");
    out = value;
  }
}

void FieldReader::readTemplates(std::string_view name, std::vector<std::string>& out) {
  if (const Json* v = field(name)) {
    if (!v->is_array()) fail(name, "expected an array of template names");
    out.clear();
    for (const auto& e : *v) {
      if (!e.is_string()) fail(name, "expected an array of template names");
      const std::string value = e.get<std::string>();
      if (context_->templateExists && !context_->templateExists(value))
        fail(name, "no template named '" + value + "'");
      out.push_back(value);
    }
  }
}

// Gives the names in the component's JSON that no read asked for, which are most likely misspelt.
// It is meaningful only after load() has finished.
std::vector<std::string> FieldReader::unreadFields() const {
  std::vector<std::string> out;
  if (!fields_.is_object()) return out;
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    // These two are handled by attachComponents and never pass through the reader. A "comment" has
    // no such exception here, although object nodes allow one.
    if (it.key() == "type" || it.key() == "enabled") continue;
    if (std::find(read_.begin(), read_.end(), it.key()) == read_.end()) out.push_back(it.key());
  }
  return out;
}

// TemplateLibrary

void TemplateLibrary::loadFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".json")
      files.push_back(entry.path());
  // When the folder cannot be opened the iterator starts at its end, so the loop above ran zero
  // times and the error is still there to be reported.
  if (ec) {
    const std::string message = fmt::format("cannot read template folder {}: {}",
                                            folder.string(), ec.message());
    log::error("{}", message);
    errors_.push_back(message);
    return;
  }
  // Directory order is unspecified; sorting makes the order of loading, and so of the collected
  // errors, the same on every run.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The file name without its extension becomes the template's name: "door.json" is added as
    // "door". A refused file is recorded in errors_ and the loop goes on with the next one.
    addFromText(file.stem().string(), text.str(), file.string());
  }
}

// Parses the text and passes the tree on to add(). Here `file` only serves for messages; when it
// is empty, "<name>.json" is used in its place.
bool TemplateLibrary::addFromText(std::string name, std::string_view text, std::string file) {
  if (file.empty()) file = name + ".json";
  Json tree;
  std::string detail;
  if (!parseJsonText(text, tree, detail)) {
    const std::string message = fmt::format("{}: {}", file, detail);
    log::error("template refused: {}", message);
    errors_.push_back(message);
    return false;
  }
  return add(std::move(name), std::move(tree), std::move(file));
}

// Checks only that the top level is an object. Field names, component types and references are not
// looked at until the tree is built or validated, so true does not mean that the template will
// build.
bool TemplateLibrary::add(std::string name, Json tree, std::string file) {
  if (!tree.is_object()) {
    const std::string message = fmt::format("{}: object '': expected a JSON object", file);
    log::error("template refused: {}", message);
    errors_.push_back(message);
    return false;
  }
  // A second template with the same name replaces the first, along with the file name used in its
  // errors.
  entries_[std::move(name)] = Entry{std::move(tree), std::move(file)};
  return true;
}

bool TemplateLibrary::has(std::string_view name) const {
  return entries_.find(name) != entries_.end();
}

std::vector<std::string> TemplateLibrary::names() const {
  std::vector<std::string> out;
  for (const auto& [name, e] : entries_) out.push_back(name);
  return out;
}

void TemplateLibrary::addRule(std::string namePrefix, TemplateRule rule) {
  rules_.emplace_back(std::move(namePrefix), std::move(rule));
}

// Applies every rule whose prefix starts the name, in the order they were added, and throws on the
// first problem. With the prefix "door", the names "door" and "door_red" are checked and "do" is
// not; an empty prefix matches every name.
void TemplateLibrary::checkRules(std::string_view name, const SceneObject& root,
                                 const std::string& file) const {
  for (const auto& [prefix, rule] : rules_) {
    if (name.substr(0, prefix.size()) != prefix) continue;
    if (auto problem = rule(root)) throw TemplateError(file, root.name(), "", *problem);
  }
}

namespace {

// Every field an object node may have; anything else is a mistake in the file.
void checkObjectFieldNames(const Json& node, const SceneObject& object, const BuildContext& ctx) {
  static const char* kKnown[] = {"name",     "tag",           "layer",    "active",
                                 "position", "rotation",      "scale",    "components",
                                 "children", "survivesLoads", "template", "comment"};
  // Throws at the first name that is not in the list. A field newly supported by buildNode or
  // readObjectFields must be added to the list as well, or files using it are refused.
  for (auto it = node.begin(); it != node.end(); ++it) {
    if (std::find_if(std::begin(kKnown), std::end(kKnown),
                     [&](const char* k) { return it.key() == k; }) == std::end(kKnown))
      ctx.fail(object, it.key(), "unknown object field");
  }
}

// The object's own fields: its name, tag, layer, local transform and whether it survives scene
// loads. Its active flag is set by the caller once the children exist.
void readObjectFields(const Json& node, SceneObject& object, const BuildContext& ctx) {
  // Applies a string field only when the node has it. Absent fields are left untouched throughout
  // this function, which is what lets a second pass with a few overrides change just those fields.
  auto stringField = [&](const char* key, auto apply) {
    if (auto it = node.find(key); it != node.end()) {
      if (!it->is_string()) ctx.fail(object, key, "expected a string");
      apply(it->template get<std::string>());
    }
  };
  stringField("name", [&](std::string v) { object.setName(std::move(v)); });
  stringField("tag", [&](std::string v) { object.setTag(std::move(v)); });
  if (auto it = node.find("layer"); it != node.end()) {
    if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 31)
      ctx.fail(object, "layer", "expected an integer from 0 to 31");
    object.setLayer(it->get<int>());
  }
  if (auto it = node.find("position"); it != node.end()) {
    if (!isNumberArray(*it, 3)) ctx.fail(object, "position", "expected an array of 3 numbers");
    object.setLocalPosition(
        Vec3((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()));
  }
  if (auto it = node.find("rotation"); it != node.end()) {
    if (!isNumberArray(*it, 3))
      ctx.fail(object, "rotation", "expected an array of 3 Euler angles in degrees");
    object.setLocalEulerAngles(
        Vec3((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()));
  }
  if (auto it = node.find("scale"); it != node.end()) {
    // A single number sets a uniform scale: 2 means the same as [2, 2, 2].
    if (fitsFloat(*it)) {
      object.setLocalScale(Vec3(it->get<float>()));
    } else if (isNumberArray(*it, 3)) {
      object.setLocalScale(
          Vec3((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()));
    } else {
      ctx.fail(object, "scale", "expected a number or an array of 3 numbers");
    }
  }
  if (auto it = node.find("survivesLoads"); it != node.end()) {
    if (!it->is_boolean()) ctx.fail(object, "survivesLoads", "expected true or false");
    object.setSurvivesLoads(it->get<bool>());
  }
}

}  // namespace

// Fills in an object that already exists, so the caller decides its parent and first name. The
// order matters: the node is known to be a JSON object before its fields are searched, and
// components are attached before children, which puts a parent's entries in `loads` ahead of those
// of its descendants.
void TemplateLibrary::buildNode(Engine& engine, const Json& node, SceneObject& object,
                                BuildContext& ctx, std::vector<PendingLoad>& loads,
                                int depth) const {
  // The root of a tree has depth 0, so objects down to depth 64 are built and one at depth 65 is
  // refused.
  if (depth > kMaxDepth) ctx.fail(object, "children", "tree is nested too deeply");
  if (!node.is_object()) ctx.fail(object, "", "expected an object");
  checkObjectFieldNames(node, object, ctx);
  readObjectFields(node, object, ctx);
  if (auto it = node.find("components"); it != node.end())
    attachComponents(*it, object, ctx, loads);
  if (auto it = node.find("children"); it != node.end())
    buildChildren(engine, *it, object, ctx, loads, depth);
  // Active last, so that the children exist when the activation reaches them.
  if (auto it = node.find("active"); it != node.end()) {
    if (!it->is_boolean()) ctx.fail(object, "active", "expected true or false");
    object.setActive(it->get<bool>());
  }
}

// Creates, attaches and loads the components one by one in file order. onAttached() is not called
// here, since references are still unresolved; each component is put on `loads` for the caller to
// finish once the tree is complete.
void TemplateLibrary::attachComponents(const Json& components, SceneObject& object,
                                       BuildContext& ctx, std::vector<PendingLoad>& loads) const {
  if (!components.is_array()) ctx.fail(object, "components", "expected an array");
  for (const auto& componentNode : components) {
    if (!componentNode.is_object() || !componentNode.contains("type") ||
        !componentNode["type"].is_string())
      ctx.fail(object, "components", "each component needs a \"type\" string");
    const std::string type = componentNode["type"].get<std::string>();
    std::unique_ptr<Component> component = registry_.create(type);
    if (!component) ctx.fail(object, "components", "unknown component type '" + type + "'");
    Component& placed = object.attach(std::move(component));
    if (auto e = componentNode.find("enabled"); e != componentNode.end()) {
      if (!e->is_boolean()) ctx.fail(object, type + ".enabled", "expected true or false");
      // The flag has a meaning only for a Behaviour; on other components it is checked for its
      // type and then has no effect.
      if (auto* b = dynamic_cast<Behaviour*>(&placed)) b->setEnabled(e->get<bool>());
    }
    FieldReader reader(componentNode, ctx, object, type);
    placed.load(reader);
    // A component has to read each field it supports on every path through load(). One that it
    // reads only under some condition is reported as unknown whenever the condition is false. Only
    // the first leftover name is given.
    const auto unread = reader.unreadFields();
    if (!unread.empty()) ctx.fail(object, type + "." + unread.front(), "unknown field");
    // Both pointers are borrowed: the component belongs to its object, and the node lies inside
    // the JSON tree being built. That tree must stay alive and unmoved for as long as `loads` is
    // in use.
    loads.push_back(PendingLoad{&placed, &componentNode, type});
  }
}

void TemplateLibrary::buildChildren(Engine& engine, const Json& children, SceneObject& object,
                                    BuildContext& ctx, std::vector<PendingLoad>& loads,
                                    int depth) const {
  if (!children.is_array()) ctx.fail(object, "children", "expected an array");
  for (const auto& childNode : children) {
    // A child that is not a JSON object fails this test and falls through to buildNode, which
    // refuses it with "expected an object".
    if (childNode.is_object() && childNode.contains("template")) {
      buildNestedTemplate(engine, childNode, object, ctx, loads, depth);
      continue;
    }
    SceneObject& child = engine.createObject("", &object);
    buildNode(engine, childNode, child, ctx, loads, depth + 1);
  }
}

// A nested template is built whole, with its own references, then given the node's own
// overrides.
void TemplateLibrary::buildNestedTemplate(Engine& engine, const Json& childNode,
                                          SceneObject& object, BuildContext& ctx,
                                          std::vector<PendingLoad>& loads, int depth) const {
  if (!childNode["template"].is_string()) ctx.fail(object, "template", "expected a name");
  const std::string nested = childNode["template"].get<std::string>();
  auto found = entries_.find(nested);
  if (found == entries_.end()) ctx.fail(object, "children", "no template named '" + nested + "'");
  // This stops a template that contains itself, directly or through others. Each nesting goes at
  // least one level deeper, so the cycle is refused once the depth passes 32.
  if (depth > kMaxDepth / 2) ctx.fail(object, "template", "templates nest too deeply");
  SceneObject& nestedRoot = engine.createObject("", &object);
  // The nested tree gets a context of its own, so its errors name its own file and its reference
  // paths start at its own root instead of the outer one.
  BuildContext nestedCtx(found->second.file, &nestedRoot, engine);
  nestedCtx.templateExists = ctx.templateExists;
  nestedCtx.setDataEngine(ctx.dataEngine());
  buildNode(engine, found->second.tree, nestedRoot, nestedCtx, loads, depth + 1);
  // The template's references are resolved before the overrides are applied, while its objects
  // still carry the names that its file uses.
  nestedCtx.resolveAll();
  // The overrides go into a copy without children and components, so a node that names a template
  // can change only the object's own fields. It also means that no entry in `loads` can point into
  // this local copy, which is gone when the function returns.
  Json overrides = childNode;
  overrides.erase("template");
  overrides.erase("children");
  overrides.erase("components");
  // This second pass over the same object lets the node win: a template's position of [0, 0, 0]
  // becomes [5, 0, 0] if the node says so, while fields the node leaves out keep the template's
  // values. The outer context makes errors name the file the overrides came from.
  buildNode(engine, overrides, nestedRoot, ctx, loads, depth + 1);
  checkRules(nested, nestedRoot, found->second.file);
}

// Builds one tree below `parent`, or gives nullptr with the reason in lastRefusal_ and the log.
// That text is not cleared by a later success, so the returned pointer is what tells whether the
// build worked. `name` also selects the rules, and stays the root's name unless the tree has a
// "name" field.
SceneObject* TemplateLibrary::buildTree(Engine& engine, const Json& tree, const std::string& file,
                                        SceneObject* parent, std::string_view name,
                                        bool runCreate) const {
  SceneObject* root = nullptr;
  try {
    Engine::BuildScope scope(engine);
    root = &engine.createObject(std::string(name), parent);
    BuildContext ctx(file, root, engine);
    ctx.templateExists = [this](std::string_view n) { return has(n); };
    std::vector<PendingLoad> loads;
    buildNode(engine, tree, *root, ctx, loads, 0);
    ctx.resolveAll();
    checkRules(name, *root, file);
    // Runs last, so every onAttached() finds the tree complete, its references filled in and its
    // rules met. An exception thrown from one of them still refuses the whole tree.
    for (const PendingLoad& l : loads) {
      l.component->attached_ = true;
      l.component->onAttached();
    }
  } catch (const std::exception& e) {
    lastRefusal_ = fmt::format("template '{}' refused: {}", name, e.what());
    log::error("{}", lastRefusal_);
    // By now the BuildScope has ended, as leaving the try block destroyed it. `root` is null only
    // if creating it failed; otherwise destroying it takes the partly built tree along.
    if (root) engine.destroyImmediately(*root);
    return nullptr;
  }
  // Comes after the try block, so the BuildScope is over and an exception from here is not turned
  // into a refusal.
  if (runCreate) engine.runCreate(*root);
  return root;
}

SceneObject* TemplateLibrary::instantiate(Engine& engine, std::string_view name,
                                          SceneObject* parent) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    lastRefusal_ = fmt::format("no template named '{}'", name);
    log::error("{}", lastRefusal_);
    return nullptr;
  }
  return buildTree(engine, it->second.tree, it->second.file, parent, name, true);
}

// Builds all the objects of a layout or none of them. It does not call runCreate, unlike
// instantiate, so that step is left to the caller.
bool TemplateLibrary::buildScene(Engine& engine, const Json& layout,
                                 const std::string& file) const {
  std::vector<SceneObject*> built;
  try {
    Engine::BuildScope scope(engine);
    if (!layout.is_object() || !layout.contains("objects") || !layout["objects"].is_array())
      throw TemplateError(file, "", "objects", "a scene layout needs an \"objects\" array");
    // The null root makes references search the whole engine, so an object in the layout may refer
    // to any other object in the scene, not just to its own children.
    BuildContext ctx(file, nullptr, engine);
    ctx.templateExists = [this](std::string_view n) { return has(n); };
    std::vector<PendingLoad> loads;
    for (const auto& node : layout["objects"]) {
      SceneObject* object = nullptr;
      if (node.is_object() && node.contains("template")) {
        if (!node["template"].is_string())
          throw TemplateError(file, "", "template", "expected a template name");
        const std::string nested = node["template"].get<std::string>();
        auto found = entries_.find(nested);
        if (found == entries_.end())
          throw TemplateError(file, "", "template", "no template named '" + nested + "'");
        object = &engine.createObject(nested);
        // Noted before its node is read, so that an object whose build throws halfway is destroyed
        // with the rest.
        built.push_back(object);
        BuildContext nestedCtx(found->second.file, object, engine);
        nestedCtx.templateExists = ctx.templateExists;
        // Follows the same steps as buildNestedTemplate: the template in its own context, its
        // references, the overrides, then the rules. A change to one of the two usually belongs in
        // the other as well.
        buildNode(engine, found->second.tree, *object, nestedCtx, loads, 1);
        nestedCtx.resolveAll();
        Json overrides = node;
        overrides.erase("template");
        overrides.erase("children");
        overrides.erase("components");
        buildNode(engine, overrides, *object, ctx, loads, 1);
        checkRules(nested, *object, found->second.file);
        continue;
      }
      object = &engine.createObject("");
      built.push_back(object);
      buildNode(engine, node, *object, ctx, loads, 0);
    }
    // Waits until every object in the list exists, so an early object can refer to one that comes
    // later in the file.
    ctx.resolveAll();
    for (const PendingLoad& l : loads) {
      l.component->attached_ = true;
      l.component->onAttached();
    }
  } catch (const std::exception& e) {
    lastRefusal_ = fmt::format("scene layout refused: {}", e.what());
    log::error("{}", lastRefusal_);
    for (SceneObject* o : built) engine.destroyImmediately(*o);
    return false;
  }
  return true;
}

// Does a trial build and gives the first problem, or nothing when the template is sound.
// References and rules are checked, but onAttached() and runCreate are not called, so errors that
// arise only there go unnoticed. A problem is returned to the caller without being logged or
// stored in lastRefusal_.
std::optional<std::string> TemplateLibrary::validate(std::string_view name, Engine* live,
                                                     const std::vector<Subsystem*>& lent) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return fmt::format("no template named '{}'", name);
  // A scratch engine keeps the check away from the live scene and its subsystems; the current
  // engine stays the current one for everything else.
  Engine* current = Engine::current();
  std::optional<std::string> problem;
  {
    // Lives in a block of its own so that it is destroyed, with everything built in it, before the
    // current engine is set back below.
    Engine scratch;
    for (Subsystem* s : lent)
      if (s) scratch.addSubsystem(*s);
    try {
      Engine::BuildScope scope(scratch);
      SceneObject& root = scratch.createObject(std::string(name));
      BuildContext ctx(it->second.file, &root, scratch);
      // Components that ask the context for its data engine get the live one, while the objects
      // themselves are created in the scratch engine.
      if (live) ctx.setDataEngine(*live);
      ctx.templateExists = [this](std::string_view n) { return has(n); };
      std::vector<PendingLoad> loads;
      buildNode(scratch, it->second.tree, root, ctx, loads, 0);
      ctx.resolveAll();
      checkRules(name, root, it->second.file);
    } catch (const std::exception& e) {
      problem = e.what();
    }
  }
  Engine::setCurrent(current);
  return problem;
}

}  // namespace rb
