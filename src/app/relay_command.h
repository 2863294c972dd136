#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ragbox::app {

// Where the relay's script is: $RAGBOX_RELAY_SCRIPT, else share/ragbox/relay.mjs beside the
// program (an installed game's and the build tree's layout). Empty when there is none.
std::filesystem::path relayScriptPath();

// The Node.js interpreter on PATH ("node", or Debian's older "nodejs"); empty when missing.
std::filesystem::path findNodeInterpreter();

// `ragbox relay [--port P] ...`: replaces this process by the relay, the arguments passed on
// as they are (the relay checks them). Returns only when it cannot start, with the exit code
// and the reason on stderr.
int relayMain(const std::vector<std::string>& args);

}  // namespace ragbox::app
