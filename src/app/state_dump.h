#pragma once

#include <filesystem>
#include <string>

#include "platform/core/engine.h"

namespace ragbox::app {

// The game's state as JSON: scene, clock, GlobalValues, every preference key, every active
// object, the last log lines, and each subsystem's own section.
rb::Json buildStateDump(const rb::Engine& engine);

// Writes the dump whole (rb::writeFileWhole), so a reader never sees half a file.
bool writeStateDump(const rb::Engine& engine, const std::filesystem::path& file,
                    std::string& error);

}  // namespace ragbox::app
