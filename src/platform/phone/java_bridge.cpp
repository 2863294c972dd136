/*
 * Answers calls made in the Java manner by looking names up in tables of C++ functions. A caller
 * starts from a class, reads a static field to get an object and calls on from there; calls of
 * methods, static or not, meet in one function that counts them, finds the body and runs it. The
 * bridge owns the tables, while classes and objects hold weak references to them. A failure is
 * logged and answered with null or an empty value, so a chain of calls runs on without exceptions.
 */
#include "platform/phone/java_bridge.h"

#include <optional>

#include "platform/phone/app_identity.h"
#include "platform/core/log.h"
#include "platform/core/settings_reader.h"

namespace rb {

// Everything a bridge holds, shared with the objects it hands out so that a reference kept
// past the bridge's end answers null instead of reaching freed memory.
struct JavaBridgeState : std::enable_shared_from_this<JavaBridgeState> {
  std::vector<std::string> installedPackages;
  std::map<std::string, JavaBridge::Method, std::less<>> methods;               // "class#method"
  std::map<std::string, std::function<JavaValue()>, std::less<>> staticFields;  // "class#field"
  // The transparent comparison lets callCount() search with a string view without building a
  // string.
  std::map<std::string, std::uint64_t, std::less<>> counts;                     // "class.member"
  std::uint64_t total = 0;

  // Called before the lookup, so an access to a member that does not exist counts as well. One
  // through a null reference does not, as it returns earlier.
  void count(std::string_view className, std::string_view member) {
    ++total;
    ++counts[std::string(className) + "." + std::string(member)];
  }

  // Needs the state to be owned by a shared pointer, as the bridge's constructor arranges. The
  // object's link back is weak because the state itself stores an object, the activity, inside a
  // static field; a strong link would close a circle and neither would be freed.
  JavaObject make(std::string className) {
    JavaObject object;
    object.instance_ = std::make_shared<JavaInstance>();
    object.instance_->className = std::move(className);
    object.bridge_ = weak_from_this();
    return object;
  }

  // Self is an empty object when the call is static. A name without a body is logged and answers
  // null.
  JavaValue invoke(std::string_view className, const JavaObject& self, std::string_view method,
                   const JavaArgs& args) {
    count(className, method);
    const auto it = methods.find(std::string(className) + "#" + std::string(method));
    if (it == methods.end()) {
      log::error("Java bridge: {} has no method {}", className, method);
      return {};
    }
    return it->second(self, args);
  }
};

namespace {

// The numbers are positions in JavaValue's list of alternatives, so a change of order there must
// be followed here.
const char* kindName(const JavaValue& value) {
  switch (value.index()) {
    case 0:
      return "null";
    case 1:
      return "a boolean";
    case 2:
      return "an int";
    case 3:
      return "a long";
    case 4:
      return "a double";
    case 5:
      return "a string";
    default:
      return "an object";
  }
}

// An int argument of a stand-in method, or nothing (with the error logged) when the caller
// passed something else.
std::optional<std::int64_t> intArgument(std::string_view member, const JavaArgs& args,
                                        std::size_t expectedCount) {
  // The second test protects the read of args[0] below in case the expected count is zero.
  if (args.size() != expectedCount || args.empty()) {
    log::error("Java bridge: {} takes {} argument(s), {} were given", member, expectedCount,
               args.size());
    return std::nullopt;
  }
  // An int and a long are both accepted and widened to 64 bits; a double or a boolean is refused.
  if (const int* number = std::get_if<int>(&args[0])) return *number;
  if (const std::int64_t* number = std::get_if<std::int64_t>(&args[0])) return *number;
  log::error("Java bridge: {} takes an int, not {}", member, kindName(args[0]));
  return std::nullopt;
}

bool noArguments(std::string_view member, const JavaArgs& args) {
  if (args.empty()) return true;
  log::error("Java bridge: {} takes no arguments, {} were given", member, args.size());
  return false;
}

}  // namespace

std::string JavaObject::className() const {
  return instance_ ? instance_->className : std::string();
}

JavaValue JavaObject::call(std::string_view method, JavaArgs args) const {
  // The locked pointer keeps the tables alive until the method has returned.
  const auto bridge = bridge_.lock();
  if (!instance_ || !bridge) {
    log::error("Java bridge: {} called on a null reference", method);
    return {};
  }
  return bridge->invoke(instance_->className, *this, method, args);
}

// A null answer gives an empty object without a message here, as null can be a proper answer. The
// next call on that empty object is logged by call().
JavaObject JavaObject::callObject(std::string_view method, JavaArgs args) const {
  JavaValue answer = call(method, std::move(args));
  if (auto* object = std::get_if<JavaObject>(&answer)) return *object;
  if (!std::holds_alternative<std::monostate>(answer)) {
    log::error("Java bridge: {}.{} answered {}, not an object", className(), method,
               kindName(answer));
  }
  return {};
}

// Only an int passes: a long is reported and read as 0, not cut down. A caller cannot tell that 0
// from a real one except by the log.
int JavaObject::callInt(std::string_view method, JavaArgs args) const {
  JavaValue answer = call(method, std::move(args));
  if (const int* number = std::get_if<int>(&answer)) return *number;
  // A null answer means the call itself failed, which has been reported already.
  if (!std::holds_alternative<std::monostate>(answer)) {
    log::error("Java bridge: {}.{} answered {}, not an int", className(), method, kindName(answer));
  }
  return 0;
}

// Reads from the instance itself, yet still needs a living bridge: once that is gone, fields
// answer null just as methods do.
JavaValue JavaObject::get(std::string_view field) const {
  const auto bridge = bridge_.lock();
  if (!instance_ || !bridge) {
    log::error("Java bridge: field {} read from a null reference", field);
    return {};
  }
  bridge->count(instance_->className, field);
  const auto it = instance_->fields.find(field);
  if (it == instance_->fields.end()) {
    log::error("Java bridge: {} has no field {}", instance_->className, field);
    return {};
  }
  return it->second;
}

std::string JavaObject::getString(std::string_view field) const {
  JavaValue value = get(field);
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  // A missing field or a null reference was reported by get(); a Java null string reads "".
  if (!std::holds_alternative<std::monostate>(value)) {
    log::error("Java bridge: field {}.{} holds {}, not a string", className(), field,
               kindName(value));
  }
  return {};
}

// Binds to the bridge that is current at this moment. With none, the class stays unbound even if a
// bridge appears later, and each access is logged and answers null.
JavaClass::JavaClass(std::string name) : name_(std::move(name)) {
  if (JavaBridge* bridge = JavaBridge::current()) bridge_ = bridge->state_;
}

JavaClass::JavaClass(JavaBridge& bridge, std::string name)
    : name_(std::move(name)), bridge_(bridge.state_) {}

JavaValue JavaClass::getStatic(std::string_view field) const {
  const auto bridge = bridge_.lock();
  if (!bridge) {
    log::error("Java bridge: no Java side on this platform to read {}.{}", name_, field);
    return {};
  }
  bridge->count(name_, field);
  const auto it = bridge->staticFields.find(name_ + "#" + std::string(field));
  if (it == bridge->staticFields.end()) {
    log::error("Java bridge: {} has no static field {}", name_, field);
    return {};
  }
  // The table holds a function, not a value, so the field is worked out anew on each read.
  return it->second();
}

JavaObject JavaClass::getStaticObject(std::string_view field) const {
  JavaValue value = getStatic(field);
  if (auto* object = std::get_if<JavaObject>(&value)) return *object;
  if (!std::holds_alternative<std::monostate>(value)) {
    log::error("Java bridge: static field {}.{} holds {}, not an object", name_, field,
               kindName(value));
  }
  return {};
}

JavaValue JavaClass::callStatic(std::string_view method, JavaArgs args) const {
  const auto bridge = bridge_.lock();
  if (!bridge) {
    log::error("Java bridge: no Java side on this platform to call {}.{}", name_, method);
    return {};
  }
  return bridge->invoke(name_, JavaObject{}, method, args);
}

std::vector<std::string> JavaBridge::defaultInstalledPackages() {
  return {"com.android.systemui", "com.android.settings", "com.android.camera2",
          "com.android.contacts", "com.android.chrome"};
}

JavaBridge::JavaBridge(Config config) : state_(std::make_shared<JavaBridgeState>()) {
  state_->installedPackages = std::move(config.installedPackages);
  addDeviceClasses();
}

JavaBridge::~JavaBridge() = default;

// Null when there is no current engine, which leaves a JavaClass made by name alone unbound.
JavaBridge* JavaBridge::current() {
  Engine* engine = Engine::current();
  return engine != nullptr ? engine->subsystem<JavaBridge>() : nullptr;
}

void JavaBridge::addDeviceClasses() {
  using namespace java_names;
  // The bodies below are stored inside the state, so a strong copy captured in them would keep it
  // alive for ever.
  std::weak_ptr<JavaBridgeState> weak = state_;
  // One activity for the life of the bridge, as a running app has one.
  const JavaObject activity = makeObject(std::string(kActivity));
  addStaticField(std::string(kPlayerClass), "currentActivity", [activity] { return activity; });

  addMethod(std::string(kActivity), "getPackageManager",
            [weak](const JavaObject&, const JavaArgs& args) -> JavaValue {
              auto state = weak.lock();
              if (!state || !noArguments("getPackageManager", args)) return {};
              return state->make(std::string(kPackageManager));
            });
  // The package manager lists the packages as they are at the moment of the call, into a new
  // list each time, so a change of the installed apps shows at the next walk.
  addMethod(std::string(kPackageManager), "getInstalledPackages",
            [weak](const JavaObject&, const JavaArgs& args) -> JavaValue {
              auto state = weak.lock();
              // This asks only whether an integer was given: an optional holding 0 counts as true,
              // so 0 is accepted. The value itself is not used.
              if (!state || !intArgument("getInstalledPackages", args, 1)) return {};
              JavaObject list = state->make(std::string(kList));
              for (const std::string& name : state->installedPackages) {
                JavaObject info = state->make(std::string(kPackageInfo));
                info.instance()->fields["packageName"] = name;
                list.instance()->items.emplace_back(std::move(info));
              }
              return list;
            });
  // The list methods work on the items of the object they are called on and capture no state, so a
  // list keeps its contents when the installed packages change later.
  addMethod(std::string(kList), "size", [](const JavaObject& self, const JavaArgs& args) {
    if (!noArguments("size", args)) return JavaValue{};
    // Cast to int because callInt() accepts no other type.
    return JavaValue{static_cast<int>(self.instance()->items.size())};
  });
  addMethod(std::string(kList), "get", [](const JavaObject& self, const JavaArgs& args) {
    const auto index = intArgument("get", args, 1);
    if (!index) return JavaValue{};
    const auto& items = self.instance()->items;
    // Compared as signed 64-bit numbers, so a negative index is caught before the cast to an
    // unsigned one. With five packages 0 to 4 are valid; 5 is logged and answers null, where Java
    // would throw.
    if (*index < 0 || *index >= static_cast<std::int64_t>(items.size())) {
      log::error("Java bridge: java.util.List.get: index {} is out of bounds for length {}", *index,
                 items.size());
      return JavaValue{};
    }
    return items[static_cast<std::size_t>(*index)];
  });
}

bool JavaBridge::readSettings(const std::filesystem::path& file, Config& out, std::string& error) {
  SettingsReader reader;
  // Starts empty, so an accepted file that supplies no list gives no installed apps, not the
  // default ones.
  std::vector<std::string> packages;
  if (reader.load(file)) {
    if (auto list = reader.texts("installedPackages")) {
      for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string& name = (*list)[i];
        if (!validPackageIdentifier(name)) {
          // The path names the entry by its index from zero, so a bad third name is reported at
          // [2]. A name with unprintable characters is replaced, which keeps them out of the log.
          // Checking stops at the first bad name.
          reader.failAtPath(
              fmt::format("{}[{}]", reader.path("installedPackages"), i),
              fmt::format("a package identifier such as org.example.game, found \"{}\"",
                          printableText(name) ? name : std::string("(unprintable)")));
          break;
        }
      }
      // Also reached after a bad name, but then the failure already noted makes finish() refuse
      // the file and this copy is dropped.
      packages = *list;
    }
  }
  if (!reader.finish()) {
    error = reader.error();
    return false;
  }
  out.installedPackages = std::move(packages);
  return true;
}

bool JavaBridge::loadSettings(const std::filesystem::path& file) {
  Config loaded;
  std::string error;
  if (!readSettings(file, loaded, error)) {
    log::error("The Java bridge settings are refused: {}; the installed apps stay as they were",
               error);
    return false;
  }
  setInstalledPackages(std::move(loaded.installedPackages));
  return true;
}

// Takes effect at the next getInstalledPackages call; lists already handed out stay as they are.
void JavaBridge::setInstalledPackages(std::vector<std::string> packages) {
  state_->installedPackages = std::move(packages);
}

const std::vector<std::string>& JavaBridge::installedPackages() const {
  return state_->installedPackages;
}

// Counts static reads, method calls and field reads alike. Walking five packages with one call of
// size makes 14: the activity, the manager, the list and the size once each, then five gets and
// five reads of packageName.
std::uint64_t JavaBridge::callCount() const {
  return state_->total;
}

// Takes the class and member joined by a dot, unlike the tables of bodies, which join them with a
// hash sign. A member not used since the last reset gives 0.
std::uint64_t JavaBridge::callCount(std::string_view member) const {
  const auto it = state_->counts.find(member);
  return it == state_->counts.end() ? 0 : it->second;
}

void JavaBridge::resetCallCounts() {
  state_->counts.clear();
  state_->total = 0;
}

// A later body replaces an earlier one of the same name, including those set up by the
// constructor. There is one body per name, so overloads must be told apart by their arguments
// inside it.
void JavaBridge::addMethod(std::string className, std::string method, Method body) {
  state_->methods.insert_or_assign(className + "#" + method, std::move(body));
}

void JavaBridge::addStaticField(std::string className, std::string field,
                                std::function<JavaValue()> value) {
  state_->staticFields.insert_or_assign(className + "#" + field, std::move(value));
}

JavaObject JavaBridge::makeObject(std::string className) {
  return state_->make(std::move(className));
}

void JavaBridge::dumpState(Json& root) const {
  Json calls = Json::object();
  for (const auto& [member, count] : state_->counts) calls[member] = count;
  // The total equals the sum of the counts by member, since both rise together in count() and are
  // cleared together.
  root["java_bridge"] = {{"installed_packages", state_->installedPackages},
                         {"calls", state_->total},
                         {"calls_by_member", std::move(calls)}};
}

}  // namespace rb
