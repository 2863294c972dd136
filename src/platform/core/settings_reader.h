#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/json.h"

namespace rb {

namespace detail {
struct SettingsState;
}  // namespace detail

// One JSON object inside a settings file, read field by field. Every read marks its field as
// known, and the reader's finish() refuses the fields that no read claimed in any object that
// was opened, so a misspelt name is caught instead of silently keeping a default. A "comment"
// field is allowed in every object: it is how our data files carry notes for designers.
//
// The first problem is kept as the reader's error and every later read answers nothing, so a
// caller can read everything first and apply it only when finish() says the whole file was
// sound. Every error reads the same way: the file, the path of the field inside it (such as
// `banner.load_latency`, `units[2].id` or `materials.skin.color`), and what was expected.
//
// The typed reads are of required fields: a missing field is an error. An optional field is
// read only when has() says it is there; has() counts the field as known either way, so that
// a misspelling of an optional field can be pointed at its right name.
class SettingsObject {
 public:
  bool has(std::string_view field);
  // The field's path in error messages, such as "rewarded.duration".
  std::string path(std::string_view field) const;

  std::optional<std::string> text(std::string_view field);
  std::optional<bool> flag(std::string_view field);
  // A finite number from min to max, both included.
  std::optional<double> number(std::string_view field, double min, double max);
  // A finite number above min (excluded) and at most max.
  std::optional<double> numberAbove(std::string_view field, double min, double max);
  // A whole number (written without a fraction) from min to max.
  std::optional<std::int64_t> integer(std::string_view field, std::int64_t min, std::int64_t max);
  // A whole number from 0 to the largest 64-bit one, such as a seed.
  std::optional<std::uint64_t> unsignedInteger(std::string_view field);
  // One of the listed words; answers the value paired with it.
  template <typename T>
  std::optional<T> choice(std::string_view field,
                          std::initializer_list<std::pair<std::string_view, T>> options);

  std::optional<std::vector<std::string>> texts(std::string_view field);
  // A list of minCount to maxCount finite numbers, each from min to max. `expected` replaces
  // the generated description in errors when it is not empty.
  std::optional<std::vector<double>> numbers(std::string_view field, std::size_t minCount,
                                             std::size_t maxCount, double min, double max,
                                             std::string_view expected = {});
  // A list whose entries are each a list of `length` whole numbers from min to max; `entry`
  // describes one entry in errors, such as "a [layer, layer] pair of layer numbers".
  std::optional<std::vector<std::vector<std::int64_t>>> integerLists(std::string_view field,
                                                                     std::size_t length,
                                                                     std::int64_t min,
                                                                     std::int64_t max,
                                                                     std::string_view entry);

  // A nested object; its fields' paths are "field.name".
  std::optional<SettingsObject> object(std::string_view field);
  // A list of objects; the paths of their fields are "field[i].name".
  std::optional<std::vector<SettingsObject>> objects(std::string_view field);
  // An object whose every field is an object of the same kind, in the file's key order (which
  // for our JSON is sorted); the paths are "field.key.name". `expected` describes the whole
  // field in errors.
  std::optional<std::vector<std::pair<std::string, SettingsObject>>> namedObjects(
      std::string_view field, std::string_view expected);

  // Records a problem that the caller found with a field it has read (a value outside its
  // allowed set): the error reads "<file>: <path>: expected <expected>".
  void fail(std::string_view field, std::string_view expected);
  // The same for a path the caller built, such as "installedPackages[3]".
  void failAtPath(std::string_view path, std::string_view expected);

  bool ok() const;

 protected:
  SettingsObject() = default;
  SettingsObject(detail::SettingsState* state, std::size_t scope) : state_(state), scope_(scope) {}
  void bind(detail::SettingsState* state) { state_ = state; }

 private:
  friend struct detail::SettingsState;
  std::optional<std::size_t> choiceIndex(std::string_view field,
                                         const std::vector<std::string_view>& names);

  detail::SettingsState* state_ = nullptr;
  std::size_t scope_ = 0;
};

// Reads one settings file (a JSON object under assets/settings/); the reader itself is the
// file's top-level object.
class SettingsReader : public SettingsObject {
 public:
  SettingsReader();
  ~SettingsReader();
  SettingsReader(const SettingsReader&) = delete;
  SettingsReader& operator=(const SettingsReader&) = delete;

  // Reads and parses the file; false (with error() set) when it cannot be read, is not JSON
  // or is not an object.
  bool load(const std::filesystem::path& file);
  // The same from text, for tests; `file` is the name used in messages.
  bool loadText(std::string_view text, std::string file);
  // The same from JSON already parsed.
  bool loadJson(const Json& json, std::string file);

  // True when every read succeeded and no unknown field is left in any object that was read.
  bool finish();
  const std::string& error() const;
  const std::string& file() const;

 private:
  std::unique_ptr<detail::SettingsState> owned_;
};

// True when the text holds only printable characters (no control characters), so that it
// can be shown and logged as it is.
bool printableText(std::string_view text);

template <typename T>
std::optional<T> SettingsObject::choice(
    std::string_view field, std::initializer_list<std::pair<std::string_view, T>> options) {
  std::vector<std::string_view> names;
  for (const auto& option : options) names.push_back(option.first);
  const std::optional<std::size_t> index = choiceIndex(field, names);
  if (!index) return std::nullopt;
  return (options.begin() + *index)->second;
}

}  // namespace rb
