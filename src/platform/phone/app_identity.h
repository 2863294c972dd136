#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rb {

// Who the application is to the platform: its package identifier (what store pages and the
// social service know it by) and its product name (what a share sheet shows). They are build
// settings, read from assets/settings/app.json at start.
struct AppIdentity {
  std::string packageIdentifier = "org.ragbox.boxing";
  std::string productName = "Ragbox";
};

const AppIdentity& appIdentity();
// Tests and the settings loader set it; the value stays until the next call.
void setAppIdentity(AppIdentity identity);

// Reads {"packageIdentifier": ..., "productName": ...} into `out`; false with the reason
// (naming the file and the field) in `error` when the file is not sound.
bool readAppIdentity(const std::filesystem::path& file, AppIdentity& out, std::string& error);
// Reads the file and makes it the identity. A bad file is refused with the error logged and
// changes nothing.
bool loadAppIdentity(const std::filesystem::path& file);

// A package identifier as the stores accept it: two or more dot-separated parts, each a letter
// followed by letters, digits or underscores.
bool validPackageIdentifier(std::string_view text);

}  // namespace rb
