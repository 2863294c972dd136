#pragma once

#include <filesystem>
#include <string>

namespace ragbox::app {

// Makes sure the browser's game has its pictures and sounds in `folder` (the page keeps that
// folder in its IndexedDB). They are not downloaded: on the first start, and after a build
// whose generators changed, the game's own generators make them there, which takes a few
// seconds but saves a phone most of the download. False, with the reason, when they cannot be
// made; whatever was half made is removed so that the next start tries again.
bool ensureGeneratedAssets(const std::filesystem::path& folder, std::string& error);

}  // namespace ragbox::app
