#pragma once

#include <filesystem>
#include <string>

namespace ragbox::app {

// The settings of online play, from assets/settings/online.json.
struct OnlineSettings {
  static constexpr const char* kDefaultRelay = "ws://127.0.0.1:8765";
  std::string relay = kDefaultRelay;
};

// Reads and checks the file; a missing file gives the defaults. False, with the file, the field
// and the reason in `problem`, when it is refused.
bool loadOnlineSettings(const std::filesystem::path& file, OnlineSettings& out, std::string& problem);

}  // namespace ragbox::app
