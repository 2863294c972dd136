/*
 * Keeps one identity for the whole process, starting from the built-in defaults. A settings file
 * is read into a fresh value and checked field by field, and reaches the shared one only if the
 * reader ends without a failure. Setting the identity directly skips those checks.
 */
#include "platform/phone/app_identity.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/core/settings_reader.h"

namespace rb {
namespace {

// Built on first use, so it is ready even during static initialisation. References from
// appIdentity() stay valid and show later changes.
AppIdentity& identity() {
  static AppIdentity current;
  return current;
}

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

const AppIdentity& appIdentity() {
  return identity();
}

void setAppIdentity(AppIdentity value) {
  identity() = std::move(value);
}

bool validPackageIdentifier(std::string_view text) {
  if (text.empty() || text.size() > 255) return false;
  int parts = 0;
  std::size_t start = 0;
  // Running up to and including the size catches a trailing dot: for "org." the second part starts
  // at 4, is empty and is refused.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    if (part.empty() || !isLetter(part.front())) return false;
    for (char c : part) {
      if (!isLetter(c) && !isDigit(c) && c != '_') return false;
    }
    ++parts;
    start = end + 1;
  }
  return parts >= 2;
}

bool readAppIdentity(const std::filesystem::path& file, AppIdentity& out, std::string& error) {
  SettingsReader reader;
  // Starts from the defaults, so a field the file does not supply returns to its built-in value,
  // not the current one.
  AppIdentity loaded;
  if (reader.load(file)) {
    if (auto id = reader.text("packageIdentifier")) {
      if (validPackageIdentifier(*id)) {
        loaded.packageIdentifier = *id;
      } else {
        reader.fail("packageIdentifier",
                    "dot-separated parts of letters, digits and underscores, such as "
                    "org.example.game");
      }
    }
    if (auto name = reader.text("productName")) {
      if (!name->empty() && printableText(*name)) {
        loaded.productName = *name;
      } else {
        reader.fail("productName", "a non-empty line of text");
      }
    }
  }
  if (!reader.finish()) {
    error = reader.error();
    return false;
  }
  out = std::move(loaded);
  return true;
}

bool loadAppIdentity(const std::filesystem::path& file) {
  AppIdentity loaded;
  std::string error;
  if (!readAppIdentity(file, loaded, error)) {
    log::error("The application settings are refused: {}; the built-in identity {} stays", error,
               appIdentity().packageIdentifier);
    return false;
  }
  setAppIdentity(std::move(loaded));
  return true;
}

}  // namespace rb
