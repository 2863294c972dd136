/*
 * Reads a JSON settings object field by field, checks types and ranges, and keeps the first error
 * as a message with file and path. SettingsReader loads the JSON into a shared SettingsState, and
 * every object a read opens becomes a scope there, which SettingsObject refers to by index. Typed
 * reads go through claim, which notes the field as known and finds its value; once an error is
 * set, they answer nothing. finish compares the keys of each opened scope with the claimed names,
 * so it must come after all reads. A new load clears the scopes, so objects opened earlier must
 * not be used after it.
 */
#include "platform/core/settings_reader.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/core/json_text.h"

namespace rb {
namespace detail {

// One object of the file that a read opened: where it is, its path, and which of its fields
// the reads have claimed.
struct SettingsScope {
  // Points into SettingsState::root, so the root must not be replaced while scopes refer to it.
  const Json* json = nullptr;
  std::string path;
  // May hold a name more than once, for example after has() and then a read of the same field.
  std::vector<std::string> known;
};

struct SettingsState {
  std::string file;
  // The state's own copy of the document, which keeps the scopes' pointers valid after the
  // caller's Json is gone.
  Json root;
  // A deque keeps every scope where it is while nested reads add more.
  std::deque<SettingsScope> scopes;
  // Empty means no failure so far; ok() rests on this alone.
  std::string error;

  bool ok() const { return error.empty(); }

  // The first failure wins, since later ones are often just its consequences. An empty path means
  // the file as a whole and is left out of the message.
  void fail(std::string_view path, std::string_view message) {
    if (!ok()) return;
    error = path.empty() ? fmt::format("{}: {}", file, message)
                         : fmt::format("{}: {}: {}", file, path, message);
  }

  // Adds a scope on each call, so opening the same section twice gives two separate lists of
  // claimed fields, and finish() checks both.
  SettingsObject open(const Json& json, std::string path) {
    scopes.push_back(SettingsScope{&json, std::move(path), {}});
    return SettingsObject(this, scopes.size() - 1);
  }
};

}  // namespace detail

namespace {

using detail::SettingsScope;
using detail::SettingsState;

// finish() lets a field of this name pass in every opened object, without a read having claimed
// it.
constexpr std::string_view kComment = "comment";

// The value as the file wrote it, short enough for a log line: a long text or a big list is
// cut, and JSON's escaping keeps control characters out.
std::string shown(const Json& value) {
  // The replace handler stops dump from throwing on invalid UTF-8. Since the output is pure ASCII,
  // the cut below cannot split a character.
  std::string text = value.dump(-1, ' ', /*ensure_ascii=*/true,
                                nlohmann::json::error_handler_t::replace);
  constexpr std::size_t kLongest = 60;
  // Keeps 57 characters and adds three dots, so the result is never longer than 60.
  if (text.size() > kLongest) text = text.substr(0, kLongest - 3) + "...";
  return text;
}

// Joining "teams[2]" and "name" gives "teams[2].name"; a field of the root has no prefix and no
// leading dot.
std::string joinPath(const std::string& prefix, std::string_view field) {
  if (prefix.empty()) return std::string(field);
  return prefix + "." + std::string(field);
}

// aboveMin means that min itself is refused, matching the test in readNumber.
std::string rangeText(double min, double max, bool aboveMin) {
  if (aboveMin) return fmt::format("above {} and at most {}", min, max);
  return fmt::format("from {} to {}", min, max);
}

// The number of single-letter edits (insertions, deletions, changes and swaps of neighbours)
// between two names, ignoring case, for suggesting the field a misspelt one meant.
std::size_t editDistance(std::string_view a, std::string_view b) {
  auto same = [](char x, char y) {
    // The casts matter: tolower is undefined for a negative char other than EOF, which a byte of a
    // UTF-8 name can be.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  // d[i][j] is the distance between the first i letters of a and the first j of b. The first row
  // and column compare with an empty name, which costs one edit per letter.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      // Counts two swapped neighbours as one edit: "naem" against "name" reaches d[2][2] + 1 = 1,
      // where plain changes would cost 2.
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The value when it is a whole number from min to max. nlohmann keeps a non-negative whole
// number as unsigned and a negative one as signed, so both are looked at.
std::optional<std::int64_t> wholeIn(const Json& value, std::int64_t min, std::int64_t max) {
  // A number written as 3.0 is stored as a floating-point value and refused here, although it is
  // whole.
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    // A negative max is ruled out first, because the cast would turn it into a huge unsigned
    // number. Past this line v fits in int64, so the next cast keeps its value.
    if (max < 0 || v > static_cast<std::uint64_t>(max)) return std::nullopt;
    const auto whole = static_cast<std::int64_t>(v);
    if (whole < min) return std::nullopt;
    return whole;
  }
  const std::int64_t v = value.get<std::int64_t>();
  if (v < min || v > max) return std::nullopt;
  return v;
}

// NaN would slip through range tests written as "below min or above max", since both comparisons
// are false for it. Callers therefore check this before the range.
bool finiteNumber(const Json& value) {
  return value.is_number() && std::isfinite(value.get<double>());
}

}  // namespace

// SettingsObject

bool SettingsObject::ok() const {
  return state_ != nullptr && state_->ok();
}

// Counts as claiming the field, so finish() accepts it even if no read follows. Absence is not an
// error here, which makes this the check to use before reading an optional field.
bool SettingsObject::has(std::string_view field) {
  if (state_ == nullptr) return false;
  SettingsScope& scope = state_->scopes[scope_];
  scope.known.emplace_back(field);
  return scope.json->find(std::string(field)) != scope.json->end();
}

std::string SettingsObject::path(std::string_view field) const {
  return joinPath(state_->scopes[scope_].path, field);
}

void SettingsObject::fail(std::string_view field, std::string_view expected) {
  failAtPath(path(field), expected);
}

// Lets a caller report a value that passed the typed read but breaks a rule of its own. It adds
// the word "expected" itself and changes nothing when an error is already set.
void SettingsObject::failAtPath(std::string_view at, std::string_view expected) {
  if (state_ != nullptr) state_->fail(at, fmt::format("expected {}", expected));
}

namespace {

// Claims a field of an object and finds it. Answers nothing, with the error recorded, when an
// earlier read failed or the field is missing; `expected` describes the value for that error.
const Json* claim(SettingsState* state, std::size_t scope, std::string_view field,
                  std::string_view expected) {
  // Nothing is claimed after a failure, so the lists of known names are incomplete from then on.
  if (state == nullptr || !state->ok()) return nullptr;
  SettingsScope& s = state->scopes[scope];
  s.known.emplace_back(field);
  const auto it = s.json->find(std::string(field));
  if (it == s.json->end()) {
    state->fail(joinPath(s.path, field), fmt::format("missing; expected {}", expected));
    return nullptr;
  }
  // A field holding null counts as present, so the reader that asked reports the wrong type, not a
  // missing field.
  return &*it;
}

void wrong(SettingsState* state, const std::string& path, std::string_view expected,
           const Json& found) {
  state->fail(path, fmt::format("expected {}, found {}", expected, shown(found)));
}

}  // namespace

std::optional<std::string> SettingsObject::text(std::string_view field) {
  constexpr std::string_view kExpected = "a string";
  const Json* value = claim(state_, scope_, field, kExpected);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) {
    wrong(state_, path(field), kExpected, *value);
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<bool> SettingsObject::flag(std::string_view field) {
  constexpr std::string_view kExpected = "true or false";
  const Json* value = claim(state_, scope_, field, kExpected);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) {
    wrong(state_, path(field), kExpected, *value);
    return std::nullopt;
  }
  return value->get<bool>();
}

namespace {

// Shared by number and numberAbove. The expected text is built before the lookup because claim
// needs it for a missing field.
std::optional<double> readNumber(SettingsState* state, std::size_t scope, const std::string& at,
                                 std::string_view field, double min, double max, bool aboveMin) {
  const std::string expected = "a number " + rangeText(min, max, aboveMin);
  const Json* value = claim(state, scope, field, expected);
  if (value == nullptr) return std::nullopt;
  if (!finiteNumber(*value)) {
    wrong(state, at, expected, *value);
    return std::nullopt;
  }
  const double number = value->get<double>();
  // With min 0 and max 1, number accepts both ends, while numberAbove refuses 0 and still accepts
  // 1.
  if (number < min || number > max || (aboveMin && number <= min)) {
    wrong(state, at, expected, *value);
    return std::nullopt;
  }
  return number;
}

}  // namespace

std::optional<double> SettingsObject::number(std::string_view field, double min, double max) {
  return readNumber(state_, scope_, path(field), field, min, max, false);
}

std::optional<double> SettingsObject::numberAbove(std::string_view field, double min, double max) {
  return readNumber(state_, scope_, path(field), field, min, max, true);
}

std::optional<std::int64_t> SettingsObject::integer(std::string_view field, std::int64_t min,
                                                    std::int64_t max) {
  const std::string expected = fmt::format("a whole number from {} to {}", min, max);
  const Json* value = claim(state_, scope_, field, expected);
  if (value == nullptr) return std::nullopt;
  const std::optional<std::int64_t> whole = wholeIn(*value, min, max);
  // Text, fractions and whole numbers out of range all end here with the same message, which shows
  // the value found.
  if (!whole) wrong(state_, path(field), expected, *value);
  return whole;
}

std::optional<std::uint64_t> SettingsObject::unsignedInteger(std::string_view field) {
  const std::string expected =
      fmt::format("a whole number from 0 to {}", std::numeric_limits<std::uint64_t>::max());
  const Json* value = claim(state_, scope_, field, expected);
  if (value == nullptr) return std::nullopt;
  // nlohmann stores a non-negative whole number as unsigned, and a negative one as signed.
  if (!value->is_number_unsigned()) {
    wrong(state_, path(field), expected, *value);
    return std::nullopt;
  }
  return value->get<std::uint64_t>();
}

// Answers the position in names, so the caller's list must stay in step with whatever it indexes.
// The match is exact, including case.
std::optional<std::size_t> SettingsObject::choiceIndex(std::string_view field,
                                                       const std::vector<std::string_view>& names) {
  std::string expected = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Three names a, b and c read as "a", "b" or "c" in the message.
    if (i > 0) expected += i + 1 == names.size() ? " or " : ", ";
    expected += "\"" + std::string(names[i]) + "\"";
  }
  const Json* value = claim(state_, scope_, field, expected);
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) {
    const auto it = std::find(names.begin(), names.end(), value->get<std::string>());
    if (it != names.end()) return static_cast<std::size_t>(it - names.begin());
  }
  wrong(state_, path(field), expected, *value);
  return std::nullopt;
}

// An empty list is accepted. A wrong entry fails the whole read and is named by its index, as in
// "names[2]".
std::optional<std::vector<std::string>> SettingsObject::texts(std::string_view field) {
  constexpr std::string_view kExpected = "a list of strings";
  const Json* value = claim(state_, scope_, field, kExpected);
  if (value == nullptr) return std::nullopt;
  if (!value->is_array()) {
    wrong(state_, path(field), kExpected, *value);
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < value->size(); ++i) {
    const Json& entry = (*value)[i];
    if (!entry.is_string()) {
      wrong(state_, fmt::format("{}[{}]", path(field), i), "a string", entry);
      return std::nullopt;
    }
    out.push_back(entry.get<std::string>());
  }
  return out;
}

std::optional<std::vector<double>> SettingsObject::numbers(std::string_view field,
                                                           std::size_t minCount,
                                                           std::size_t maxCount, double min,
                                                           double max, std::string_view expected) {
  std::string description(expected);
  // A description from the caller replaces the built one. The built one mentions the range when at
  // least one bound is finite, so an open range leaves it out.
  if (description.empty()) {
    const std::string count = minCount == maxCount ? fmt::format("{}", minCount)
                                                   : fmt::format("{} to {}", minCount, maxCount);
    description = fmt::format("a list of {} numbers", count);
    if (std::isfinite(min) || std::isfinite(max))
      description += " " + rangeText(min, max, false);
  }
  const Json* value = claim(state_, scope_, field, description);
  if (value == nullptr) return std::nullopt;
  if (!value->is_array() || value->size() < minCount || value->size() > maxCount) {
    wrong(state_, path(field), description, *value);
    return std::nullopt;
  }
  std::vector<double> out;
  for (const Json& entry : *value) {
    // finiteNumber has to come first, because get<double> throws on a value that is not a number.
    // The error shows the whole list, not just the entry at fault.
    if (!finiteNumber(entry) || entry.get<double>() < min || entry.get<double>() > max) {
      wrong(state_, path(field), description, *value);
      return std::nullopt;
    }
    out.push_back(entry.get<double>());
  }
  return out;
}

// Reads a list of lists, each with exactly length whole numbers from min to max. The entry text
// describes one inner list for the messages.
std::optional<std::vector<std::vector<std::int64_t>>> SettingsObject::integerLists(
    std::string_view field, std::size_t length, std::int64_t min, std::int64_t max,
    std::string_view entry) {
  const std::string expected = fmt::format("a list whose entries are each {}", entry);
  const Json* value = claim(state_, scope_, field, expected);
  if (value == nullptr) return std::nullopt;
  if (!value->is_array()) {
    wrong(state_, path(field), expected, *value);
    return std::nullopt;
  }
  std::vector<std::vector<std::int64_t>> out;
  for (std::size_t i = 0; i < value->size(); ++i) {
    const Json& list = (*value)[i];
    // With length 2, the value [[1,2],[3]] passes at index 0 and fails at index 1: the size
    // differs, the inner loop is skipped and the error names field[1].
    bool sound = list.is_array() && list.size() == length;
    std::vector<std::int64_t> numbers;
    for (std::size_t k = 0; sound && k < list.size(); ++k) {
      const std::optional<std::int64_t> whole = wholeIn(list[k], min, max);
      sound = whole.has_value();
      if (sound) numbers.push_back(*whole);
    }
    if (!sound) {
      wrong(state_, fmt::format("{}[{}]", path(field), i), entry, list);
      return std::nullopt;
    }
    out.push_back(std::move(numbers));
  }
  return out;
}

std::optional<SettingsObject> SettingsObject::object(std::string_view field) {
  constexpr std::string_view kExpected = "an object";
  const Json* value = claim(state_, scope_, field, kExpected);
  if (value == nullptr) return std::nullopt;
  if (!value->is_object()) {
    wrong(state_, path(field), kExpected, *value);
    return std::nullopt;
  }
  // Once opened, the section is checked by finish() too, so every field in it has to be claimed or
  // be a comment.
  return state_->open(*value, path(field));
}

// All entries are opened before the list is returned, so the caller must read every one of them,
// or finish() reports the fields of those it left out.
std::optional<std::vector<SettingsObject>> SettingsObject::objects(std::string_view field) {
  constexpr std::string_view kExpected = "a list of objects";
  const Json* value = claim(state_, scope_, field, kExpected);
  if (value == nullptr) return std::nullopt;
  if (!value->is_array()) {
    wrong(state_, path(field), kExpected, *value);
    return std::nullopt;
  }
  std::vector<SettingsObject> out;
  for (std::size_t i = 0; i < value->size(); ++i) {
    const std::string at = fmt::format("{}[{}]", path(field), i);
    if (!(*value)[i].is_object()) {
      wrong(state_, at, "an object", (*value)[i]);
      return std::nullopt;
    }
    out.push_back(state_->open((*value)[i], at));
  }
  return out;
}

// For objects whose keys are names chosen in the file. The outer object is not opened as a scope,
// so finish() does not compare its keys with claimed fields. A "comment" key gets no exception
// here and must hold an object as well.
std::optional<std::vector<std::pair<std::string, SettingsObject>>> SettingsObject::namedObjects(
    std::string_view field, std::string_view expected) {
  const Json* value = claim(state_, scope_, field, expected);
  if (value == nullptr) return std::nullopt;
  if (!value->is_object()) {
    wrong(state_, path(field), expected, *value);
    return std::nullopt;
  }
  std::vector<std::pair<std::string, SettingsObject>> out;
  for (auto it = value->begin(); it != value->end(); ++it) {
    const std::string at = joinPath(path(field), it.key());
    if (!it->is_object()) {
      wrong(state_, at, "an object", *it);
      return std::nullopt;
    }
    out.emplace_back(it.key(), state_->open(*it, at));
  }
  return out;
}

// SettingsReader

SettingsReader::SettingsReader() : owned_(std::make_unique<detail::SettingsState>()) {
  bind(owned_.get());
  // With an error set from the start, ok() is false and finish() fails until a load clears it.
  owned_->error = "nothing loaded";
}

// Defined here because deleting the state needs the complete SettingsState type. Objects hold a
// bare pointer to that state, so none may outlive the reader.
SettingsReader::~SettingsReader() = default;

bool SettingsReader::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // loadJson comes first because it clears the error. It also leaves an empty root scope behind,
    // so has() still finds an object to search after a failed load.
    loadJson(Json::object(), file.string());
    owned_->fail("", "cannot be read");
    return false;
  }
  std::stringstream content;
  content << in.rdbuf();
  return loadText(content.str(), file.string());
}

bool SettingsReader::loadText(std::string_view text, std::string file) {
  // The data-file parser never throws: a number beyond a double's range is refused like a
  // syntax error, with the line and column.
  Json parsed;
  std::string detail;
  if (!parseJsonText(text, parsed, detail)) {
    loadJson(Json::object(), std::move(file));
    owned_->fail("", detail);
    return false;
  }
  return loadJson(parsed, std::move(file));
}

bool SettingsReader::loadJson(const Json& json, std::string file) {
  detail::SettingsState& s = *owned_;
  s.file = std::move(file);
  s.error.clear();
  // Scopes go before the root is replaced, since they point into the old one.
  s.scopes.clear();
  s.root = json.is_object() ? json : Json::object();
  // The root is opened first and so has scope index 0; the returned object is not needed.
  s.open(s.root, "");
  if (!json.is_object()) {
    s.fail("", fmt::format("expected a JSON object, found {}", shown(json)));
    return false;
  }
  return true;
}

bool SettingsReader::finish() {
  detail::SettingsState& s = *owned_;
  // Must come first: after a failed read many valid fields were never claimed and would be
  // reported as unknown.
  if (!s.ok()) return false;
  for (const SettingsScope& scope : s.scopes) {
    for (auto it = scope.json->begin(); it != scope.json->end(); ++it) {
      const std::string& key = it.key();
      if (key == kComment) continue;
      if (std::find(scope.known.begin(), scope.known.end(), key) != scope.known.end()) continue;
      // Name the nearest known field when the unknown one is a likely misspelling of it.
      std::string message = "unknown field";
      const std::string* nearest = nullptr;
      std::size_t best = 0;
      for (const std::string& known : scope.known) {
        const std::size_t distance = editDistance(key, known);
        // On a tie the name claimed first stays, since a later one must be strictly closer.
        if (nearest == nullptr || distance < best) {
          nearest = &known;
          best = distance;
        }
      }
      // Sorts a copy, because nearest points into scope.known and must still name the same field
      // below.
      std::vector<std::string> names = scope.known;
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
      // Allows one edit for keys of up to 7 letters, 2 from 8 and 3 from 12. "speeed" is one edit
      // from "speed" and gets the suggestion; a key far from every known name gets the list alone.
      if (nearest != nullptr && best <= std::max<std::size_t>(1, key.size() / 4))
        message += fmt::format(" (did you mean {}?)", *nearest);
      if (names.empty()) {
        message += "; expected no fields here";
      } else {
        message += "; expected one of ";
        for (std::size_t i = 0; i < names.size(); ++i) message += (i ? ", " : "") + names[i];
      }
      s.fail(joinPath(scope.path, key), message);
      // Stops at the first unknown field, as the state keeps a single error.
      return false;
    }
  }
  return true;
}

const std::string& SettingsReader::error() const {
  return owned_->error;
}

const std::string& SettingsReader::file() const {
  return owned_->file;
}

// Refuses control characters, tab and line break included, and accepts empty text. The loop uses
// unsigned char so that UTF-8 bytes from 0x80 up pass; as signed char they would be negative and
// fall below 0x20.
bool printableText(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace rb
