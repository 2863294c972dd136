#include "platform/core/settings_reader.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace rb {

bool SettingsReader::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    file_ = file.string();
    error_ = fmt::format("{}: cannot be read", file_);
    return false;
  }
  std::stringstream content;
  content << in.rdbuf();
  return loadText(content.str(), file.string());
}

bool SettingsReader::loadText(std::string_view text, std::string file) {
  file_ = std::move(file);
  known_.clear();
  error_.clear();
  root_ = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root_.is_discarded()) {
    error_ = fmt::format("{}: not valid JSON", file_);
    return false;
  }
  if (!root_.is_object()) {
    error_ = fmt::format("{}: must be a JSON object", file_);
    return false;
  }
  return true;
}

bool SettingsReader::has(std::string_view name) const {
  return root_.is_object() && root_.find(std::string(name)) != root_.end();
}

const Json* SettingsReader::field(std::string_view name) {
  if (!ok()) return nullptr;
  known_.emplace_back(name);
  const auto it = root_.find(std::string(name));
  if (it == root_.end()) {
    fail(name, "is missing");
    return nullptr;
  }
  return &*it;
}

std::optional<std::string> SettingsReader::text(std::string_view name) {
  const Json* value = field(name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) {
    fail(name, "must be a string");
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<bool> SettingsReader::flag(std::string_view name) {
  const Json* value = field(name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) {
    fail(name, "must be true or false");
    return std::nullopt;
  }
  return value->get<bool>();
}

std::optional<double> SettingsReader::number(std::string_view name, double min, double max) {
  const Json* value = field(name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number()) {
    fail(name, "must be a number");
    return std::nullopt;
  }
  const double number = value->get<double>();
  if (!std::isfinite(number) || number < min || number > max) {
    fail(name, fmt::format("must be between {} and {}", min, max));
    return std::nullopt;
  }
  return number;
}

std::optional<std::vector<std::string>> SettingsReader::texts(std::string_view name) {
  const Json* value = field(name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_array()) {
    fail(name, "must be a list of strings");
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (const Json& entry : *value) {
    if (!entry.is_string()) {
      fail(name, "must be a list of strings");
      return std::nullopt;
    }
    out.push_back(entry.get<std::string>());
  }
  return out;
}

void SettingsReader::fail(std::string_view name, std::string_view message) {
  if (!ok()) return;
  error_ = fmt::format("{}: field \"{}\" {}", file_, name, message);
}

bool SettingsReader::finish() {
  if (!ok()) return false;
  for (auto it = root_.begin(); it != root_.end(); ++it) {
    // A "comment" field is how our data files carry notes for designers.
    if (it.key() == "comment") continue;
    if (std::find(known_.begin(), known_.end(), it.key()) == known_.end()) {
      fail(it.key(), "is not a known setting");
      return false;
    }
  }
  return true;
}

bool printableText(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace rb
