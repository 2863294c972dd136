#include "platform/core/json_text.h"

#include <spdlog/fmt/fmt.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace rb {
namespace {

// Follows the parser through the text only to know, when it stops, which field it was in. It
// builds nothing, so a second pass over a refused file costs little.
class FieldPathTracker : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    enter(true);
    return true;
  }
  bool key(string_t& name) override {
    levels_.back().key = name;
    levels_.back().hasKey = true;
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override {
    enter(false);
    return true;
  }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    position_ = position;
    message_ = error.what();
    // The library's own tag ("[json.exception.out_of_range.406] ") says nothing to a designer.
    if (!message_.empty() && message_.front() == '[') {
      const auto end = message_.find("] ");
      if (end != std::string::npos) message_ = message_.substr(end + 2);
    }
    return false;
  }

  std::string path() const {
    std::string out;
    for (const Level& level : levels_) {
      if (level.object) {
        if (!level.hasKey) break;
        if (!out.empty()) out += '.';
        out += level.key;
      } else {
        out += fmt::format("[{}]", level.index);
      }
    }
    return out;
  }
  std::size_t position() const { return position_; }
  const std::string& message() const { return message_; }

 private:
  struct Level {
    bool object = false;
    bool hasKey = false;
    std::string key;
    std::size_t index = 0;
  };
  // A finished value moves an array on to its next index.
  bool value() {
    if (!levels_.empty() && !levels_.back().object) ++levels_.back().index;
    return true;
  }
  void enter(bool object) {
    Level level;
    level.object = object;
    levels_.push_back(level);
  }
  bool leave() {
    if (!levels_.empty()) levels_.pop_back();
    return value();
  }

  std::vector<Level> levels_;
  std::size_t position_ = 0;
  std::string message_;
};

// A strict reader of the JSON that data files hold, faster than the general parser, which reads
// a character at a time and keeps a copy of every token for its messages: parsing was half of
// the game's start-up (137 of 265 million instructions to a headless first frame; 77 with this
// reader, most of it now building the values). It takes only what it is sure to read exactly as the
// general parser would (ASCII strings with the short escapes, integers that fit 64 bits,
// decimal numbers read by the same strtod, nesting up to kMaxDepth) and gives up on anything
// else, which the general parser then reads, refuses or explains as before.
class StrictJsonReader {
 public:
  explicit StrictJsonReader(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()) {}

  bool read(Json& out) {
    skipSpace();
    if (!value(out, 0)) return false;
    skipSpace();
    return p_ == end_;
  }

 private:
  static constexpr int kMaxDepth = 200;

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool value(Json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        return word("true") && (out = true, true);
      case 'f':
        return word("false") && (out = false, true);
      case 'n':
        return word("null") && (out = nullptr, true);
      default:
        return number(out);
    }
  }

  bool word(std::string_view w) {
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w)
      return false;
    p_ += w.size();
    return true;
  }

  bool object(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    out = Json::object();
    auto& members = *out.get_ptr<Json::object_t*>();
    skipSpace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    while (true) {
      skipSpace();
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skipSpace();
      // A repeated name keeps its last value, as the general parser does.
      Json& member = members[std::move(key)];
      member = Json();
      if (!value(member, depth)) return false;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      return true;
    }
  }

  bool array(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    out = Json::array();
    auto& items = *out.get_ptr<Json::array_t*>();
    skipSpace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    while (true) {
      skipSpace();
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      return true;
    }
  }

  bool string(std::string& out) {
    ++p_;
    while (p_ < end_) {
      const char* run = p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
             static_cast<unsigned char>(*p_) < 0x80)
        ++p_;
      out.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      // Control characters are refused and other bytes are checked as UTF-8 by the general
      // parser; \u escapes need its surrogate rules.
      if (c != '\\' || p_ + 1 == end_) return false;
      switch (p_[1]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        default:
          return false;
      }
      p_ += 2;
    }
    return false;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number(Json& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !digit(*p_)) return false;
    // No leading zeros, as JSON has it.
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    const char* integerEnd = p_;
    bool decimal = false;
    if (p_ < end_ && *p_ == '.') {
      decimal = true;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      decimal = true;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    if (decimal) {
      // The general parser reads decimals with strtod in the C library's locale; one that does
      // not write the point as '.' is left to it.
      const std::lconv* conventions = std::localeconv();
      if (!conventions || !conventions->decimal_point ||
          std::string_view(conventions->decimal_point) != ".")
        return false;
      const std::string token(start, p_);
      char* parsedEnd = nullptr;
      const double v = std::strtod(token.c_str(), &parsedEnd);
      // Beyond the range of a double the general parser refuses the file, and says why.
      if (parsedEnd != token.c_str() + token.size() || !std::isfinite(v)) return false;
      out = v;
      return true;
    }
    std::uint64_t magnitude = 0;
    for (const char* d = negative ? start + 1 : start; d < integerEnd; ++d) {
      const auto digitValue = static_cast<std::uint64_t>(*d - '0');
      // Integers beyond 64 bits become doubles in the general parser; they are left to it.
      if (magnitude > (UINT64_MAX - digitValue) / 10) return false;
      magnitude = magnitude * 10 + digitValue;
    }
    if (!negative) {
      out = magnitude;
      return true;
    }
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return false;
    out = magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1
              ? INT64_MIN
              : -static_cast<std::int64_t>(magnitude);
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

bool parseJsonText(std::string_view text, Json& out, std::string& detail) {
  {
    Json quick;
    if (StrictJsonReader(text).read(quick)) {
      out = std::move(quick);
      return true;
    }
  }
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) {
    out = std::move(parsed);
    return true;
  }
  FieldPathTracker tracker;
  try {
    Json::sax_parse(text.begin(), text.end(), &tracker);
  } catch (const std::exception& e) {
    // The tracker never asks for an exception; this only keeps a surprise from escaping.
    detail = fmt::format("not valid JSON ({})", e.what());
    return false;
  }
  // The position counts characters read; the line and column are worked out from it so that
  // every kind of refusal, not only syntax errors, says where it is.
  const std::size_t position = std::min(tracker.position(), text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i + 1 < position; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  const std::string path = tracker.path();
  std::string message = tracker.message();
  // Syntax errors carry their own position, which is said once, in front.
  if (message.rfind("parse error", 0) == 0) {
    const auto colon = message.find(": ");
    message = colon == std::string::npos ? std::string() : message.substr(colon + 2);
  }
  detail = fmt::format("not valid JSON at line {}, column {}{}{}{}", line, column,
                       path.empty() ? std::string() : ", in field '" + path + "'",
                       message.empty() ? "" : ": ", message);
  // The parser quotes what it last read, and field names may hold any character; both are
  // shown escaped, so the text is safe on a console, in a log line and inside JSON output.
  std::string shown;
  for (unsigned char c : detail) {
    if (c < 0x20 || c >= 0x7f) {
      shown += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
    } else {
      shown += static_cast<char>(c);
    }
  }
  detail = std::move(shown);
  return false;
}

}  // namespace rb
