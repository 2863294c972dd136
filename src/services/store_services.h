#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "services/store_links/most_used_method.h"
#include "platform/core/templates.h"

namespace ragbox::services {


// Registers MostUsedMethod and GameCenter for data files.
void registerStoreComponents(rb::ComponentRegistry& registry);

// Checks the settings files of the store links and the phone services they stand on (app.json,
// store.json, java_bridge.json and social_service.json in the build's settings folder) without
// applying them, so that a run can be refused before anything starts. A missing file is
// allowed: its built-in values serve. False with the first problem, naming the file and the
// field, in `problem`.
bool checkStoreSettings(const std::filesystem::path& settingsFolder, std::string& problem);

// Reads the application's identity and the store-link settings from the build's settings
// folder, and makes the desktop's stand-ins for the phone services that the store links and
// the leaderboard stand on: the Java bridge, the URL opener and the social service, each
// configured from its file there. A headless run never starts the desktop's opener.
std::vector<std::unique_ptr<rb::Subsystem>> makeStoreSubsystems(
    const std::filesystem::path& settingsFolder, bool headless);

}  // namespace ragbox::services
