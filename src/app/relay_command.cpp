/*
 * Starts the relay by finding a Node.js interpreter and the relay's script, then replacing the
 * running process with that interpreter. Both lookups report failure as an empty path, which the
 * command turns into a message and exit code 1. In a browser build it only prints a refusal and
 * returns 2.
 */
#include "app/relay_command.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>

#include "platform/core/files.h"

#ifndef __EMSCRIPTEN__
#include <unistd.h>
#endif

namespace ragbox::app {

std::filesystem::path relayScriptPath() {
  std::error_code ec;
  // A variable that is set but names no regular file gives an empty path; the folders beside the
  // program are not tried then.
  if (const char* env = std::getenv("RAGBOX_RELAY_SCRIPT"); env && *env) {
    return std::filesystem::is_regular_file(env, ec) ? std::filesystem::path(env) : std::filesystem::path();
  }
  const std::filesystem::path exe = rb::executableFolder();
  if (exe.empty()) return {};
  for (const std::filesystem::path& candidate :
       {exe / ".." / "share" / "ragbox" / "relay.mjs", exe / "share" / "ragbox" / "relay.mjs"}) {
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.lexically_normal();
  }
  return {};
}

std::filesystem::path findNodeInterpreter() {
  const char* path = std::getenv("PATH");
  if (!path || !*path) return {};
  const std::string dirs = path;
  // The whole PATH is searched for node first, so a nodejs in an earlier folder loses to a node in
  // a later one.
  for (const char* name : {"node", "nodejs"}) {
    std::size_t start = 0;
    // With "/a:/b" (size 5) the entries end at 2 and 5; start then becomes 6 and the loop stops.
    while (start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      // An empty entry means the current folder, which is no place to look for an interpreter
      // a game starts on its own.
      if (end > start) {
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
#ifndef __EMSCRIPTEN__
        // Folders usually pass the X_OK test too, so a folder named node has to be ruled out
        // separately.
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate))
          return candidate;
#endif
      }
      start = end + 1;
    }
  }
  return {};
}

int relayMain(const std::vector<std::string>& args) {
#ifdef __EMSCRIPTEN__
  (void)args;
  std::cerr << "ragbox relay: the relay runs on a desktop or a server, not in a browser\n";
  return 2;
#else
  const std::filesystem::path node = findNodeInterpreter();
  if (node.empty()) {
    std::cerr << "ragbox relay: Node.js is not installed (no node or nodejs on PATH); install it "
                 "with apt-get install nodejs node-ws, or run bash tools/setup.sh\n";
    return 1;
  }
  const std::filesystem::path script = relayScriptPath();
  if (script.empty()) {
    std::cerr << "ragbox relay: the relay's script relay.mjs is not beside the game (looked in "
                 "share/ragbox beside the program, and $RAGBOX_RELAY_SCRIPT)\n";
    return 1;
  }
  // The interpreter is started with an argument vector, never through a shell, so no argument
  // is ever read as a command.
  std::vector<std::string> argv{node.string(), script.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  // These pointers reach into argv's strings, so argv must not change from here on; execv needs
  // the null after the last one.
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  ::execv(node.c_str(), raw.data());
  std::cerr << "ragbox relay: cannot start " << node.string() << ": " << std::strerror(errno) << "\n";
  return 1;
#endif
}

}  // namespace ragbox::app
