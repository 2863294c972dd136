#pragma once

#include "app/command_line.h"
#include "app/game.h"

namespace ragbox::app {

// The whole program: parse, set up, run, dump, and the exit code.
int runMain(int argc, char** argv);

// Runs frames without a window until the game quits or a limit is reached.
void runHeadless(Game& game, const CommandLine& options);

// Runs the game in a window. Returns the process exit code.
int runWindowed(Game& game, const CommandLine& options);

// True once SIGINT or SIGTERM has asked the process to stop.
bool stopRequested();
// Reports data that the run needs and that was refused: on the error stream, and for a windowed
// run in a message box as well.
void refuseData(const std::string& problem, const CommandLine& options);
void installStopHandlers();

}  // namespace ragbox::app
