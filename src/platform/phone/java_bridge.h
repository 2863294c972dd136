#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/engine.h"

namespace rb {

struct JavaInstance;
struct JavaBridgeState;

// A reference to an object on the Java side of a phone. A default-made reference is Java's
// null. Every call goes through the bridge that made the object and is counted there; a call on
// null, an unknown member or wrong arguments logs an error and answers null, as the exception
// such a call raises on a phone would end the caller's attempt.
class JavaObject {
 public:
  JavaObject() = default;
  bool isNull() const { return instance_ == nullptr; }
  std::string className() const;

  // Calls an instance method by name. The typed forms check the kind of the answer and log an
  // error (answering null, 0 or "") when it is another kind.
  using Args = std::vector<
      std::variant<std::monostate, bool, int, std::int64_t, double, std::string, JavaObject>>;
  Args::value_type call(std::string_view method, Args args = {}) const;
  JavaObject callObject(std::string_view method, Args args = {}) const;
  int callInt(std::string_view method, Args args = {}) const;
  // Reads an instance field by name.
  Args::value_type get(std::string_view field) const;
  std::string getString(std::string_view field) const;

  // The stand-in's own view of the object, for the code that implements its classes.
  JavaInstance* instance() const { return instance_.get(); }

 private:
  friend struct JavaBridgeState;
  std::shared_ptr<JavaInstance> instance_;
  std::weak_ptr<JavaBridgeState> bridge_;
};

// A value crossing the bridge: null, a boolean, an int, a long, a double, a string or an object.
using JavaValue = JavaObject::Args::value_type;
using JavaArgs = JavaObject::Args;

// What the stand-in knows of one Java object: its class, its fields and, for lists, its items.
struct JavaInstance {
  std::string className;
  std::map<std::string, JavaValue, std::less<>> fields;
  std::vector<JavaValue> items;
};

// A Java class reached by its name, for its static fields and methods.
class JavaClass {
 public:
  // A class on the bridge of the engine that runs now; without one every call logs an error
  // and answers null.
  explicit JavaClass(std::string name);
  JavaClass(class JavaBridge& bridge, std::string name);

  const std::string& name() const { return name_; }
  JavaValue getStatic(std::string_view field) const;
  JavaObject getStaticObject(std::string_view field) const;
  JavaValue callStatic(std::string_view method, JavaArgs args = {}) const;

 private:
  std::string name_;
  std::weak_ptr<JavaBridgeState> bridge_;
};

// The desktop's stand-in for a phone's Java side: the few classes the game calls by name (the
// engine's player class with its current activity, the activity's package manager, the list
// of installed packages and their names), answering from a configurable list of installed
// packages. Each call is counted, by member and in total, so tests can follow a walk.
class JavaBridge : public Subsystem {
 public:
  // The engine's Java player class, whose static field "currentActivity" is the activity.
  static constexpr std::string_view kPlayerClass = "org.ragbox.engine.GamePlayer";

  struct Config {
    // Package identifiers of the apps on the pretend device, in the order the package manager
    // lists them. By default a few system apps and none of the store or social apps.
    std::vector<std::string> installedPackages = defaultInstalledPackages();
  };
  static std::vector<std::string> defaultInstalledPackages();

  JavaBridge() : JavaBridge(Config{}) {}
  explicit JavaBridge(Config config);
  ~JavaBridge() override;

  // The bridge of the engine that runs now, or null.
  static JavaBridge* current();

  // Reads {"installedPackages": [...]} from a settings file into `out`; false with the reason
  // (naming the file and the field) in `error` when the file is not sound.
  static bool readSettings(const std::filesystem::path& file, Config& out, std::string& error);
  // Reads the file and takes its packages. A bad file is refused with the error logged and
  // changes nothing.
  bool loadSettings(const std::filesystem::path& file);
  void setInstalledPackages(std::vector<std::string> packages);
  const std::vector<std::string>& installedPackages() const;

  std::uint64_t callCount() const;
  // Calls of one member, named "class.member" (e.g. "java.util.List.get").
  std::uint64_t callCount(std::string_view member) const;
  void resetCallCounts();

  // Extends the stand-in with another class member, for features that call more of the Java
  // side. A method receives the object (null for a static method) and the arguments.
  using Method = std::function<JavaValue(const JavaObject& self, const JavaArgs& args)>;
  void addMethod(std::string className, std::string method, Method body);
  void addStaticField(std::string className, std::string field, std::function<JavaValue()> value);
  // A new object of a class, with its fields set by the caller through instance().
  JavaObject makeObject(std::string className);

  void dumpState(Json& root) const override;

 private:
  friend class JavaClass;
  void addDeviceClasses();
  std::shared_ptr<JavaBridgeState> state_;
};

// The class names the stand-in answers with, as a phone's Java side names them.
namespace java_names {
inline constexpr std::string_view kActivity = "android.app.Activity";
inline constexpr std::string_view kPackageManager = "android.content.pm.PackageManager";
inline constexpr std::string_view kPackageInfo = "android.content.pm.PackageInfo";
inline constexpr std::string_view kList = "java.util.List";
}  // namespace java_names

}  // namespace rb
