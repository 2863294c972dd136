#include "platform/core/json_text.h"

#include <spdlog/fmt/fmt.h>

#include <cstdint>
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

}  // namespace

bool parseJsonText(std::string_view text, Json& out, std::string& detail) {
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
