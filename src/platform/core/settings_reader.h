#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json.h"

namespace rb {

// Reads one settings file (a JSON object under assets/settings/) field by field. Every read
// marks its field as known, and finish() refuses fields that no read claimed, so a misspelt
// name is caught instead of silently keeping a default. The first problem is kept as the
// error, naming the file and the field, and every later read answers nothing, so a caller can
// read everything first and apply it only when finish() says the whole file was sound.
class SettingsReader {
 public:
  // Reads and parses the file; false (with error() set) when it cannot be read, is not JSON
  // or is not an object.
  bool load(const std::filesystem::path& file);
  // The same from text, for tests; `file` is the name used in messages.
  bool loadText(std::string_view text, std::string file);

  bool has(std::string_view field) const;
  // Typed reads of a required field. Each answers nothing, with the error recorded, when the
  // field is missing or has the wrong type or range.
  std::optional<std::string> text(std::string_view field);
  std::optional<bool> flag(std::string_view field);
  std::optional<double> number(std::string_view field, double min, double max);
  std::optional<std::vector<std::string>> texts(std::string_view field);

  // Records a problem with a field that the caller found (a value out of its allowed set).
  void fail(std::string_view field, std::string_view message);
  // True when every read succeeded and no unknown field is left.
  bool finish();
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& file() const { return file_; }

 private:
  const Json* field(std::string_view name);

  std::string file_;
  Json root_;
  std::vector<std::string> known_;
  std::string error_;
};

// True when the text holds only printable characters (no control characters), so that it
// can be shown and logged as it is.
bool printableText(std::string_view text);

}  // namespace rb
