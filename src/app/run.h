#pragma once

#include "app/command_line.h"
#include "app/game.h"

namespace ragbox::app {

// The whole program: parse, set up, run, dump, and the exit code.
int runMain(int argc, char** argv);

// Reads the settings a run needs before the game starts: the ad network's (from `adsFile`, or
// the build's own file when that is empty) and the store links'. False, with the reason, when
// one is refused.
bool loadRunSettings(const std::filesystem::path& assets, const std::filesystem::path& adsFile,
                     rb::AdNetworkConfig& adNetwork, std::string& problem);

// Runs frames without a window until the game quits or a limit is reached.
void runHeadless(Game& game, const CommandLine& options);

// Runs the game in a window. Returns the process exit code.
int runWindowed(Game& game, const CommandLine& options);

// True once SIGINT or SIGTERM has asked the process to stop.
bool stopRequested();
void installStopHandlers();

}  // namespace ragbox::app
