#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game_state/difficulty.h"
#include "platform/phone/ad_network_config.h"
#include "platform/core/log.h"

namespace ragbox::app {

// What the command line asked for. Flags are parsed from one table (command_line.cpp), so a
// new flag is one row there and one field here.
struct CommandLine {
  enum class Mode { Play, Lab, Replay, Relay, Help, Version, ManPage };
  Mode mode = Mode::Play;
  bool headless = false;
  std::optional<std::filesystem::path> scriptFile;
  std::optional<std::filesystem::path> dumpStateFile;
  std::uint64_t seed = 1;
  bool seedGiven = false;
  std::filesystem::path dataDir;  // empty: the default data folder
  std::filesystem::path assetDir;  // empty: the build's asset folder
  rb::log::Level logLevel = rb::log::Level::Info;
  std::string scene = "HomeScene";
  // An endless exhibition of computer fighters, until a key or a tap.
  bool watch = false;
  // The fighters and the arena of a match started straight from the command line; absent flags
  // leave the game's own starting choices.
  std::optional<int> player1Id;
  std::optional<int> player2Id;
  std::optional<int> arenaId;
  std::optional<double> maxSeconds;
  std::optional<std::uint64_t> maxFrames;
  // Wall-clock seconds: the limit that ends even a paused run, whose game time stands still.
  std::optional<double> maxRealSeconds;
  // Real seconds per frame of a headless run.
  double frameSeconds = 1.0 / 60.0;
  // A capture of the window at this game time, written as a PNG (windowed runs only).
  std::optional<double> screenshotAt;
  std::filesystem::path screenshotFile;
  // Rendering quality for windowed runs; when given it is also remembered for later runs.
  std::optional<std::string> quality;
  bool vsync = true;
  // The computer opponent's level; when given it is also remembered for later runs.
  std::optional<Difficulty> difficulty;
  std::vector<std::string> labArgs;
  // The arguments after `ragbox replay`.
  std::vector<std::string> replayArgs;
  // The arguments after `ragbox relay`, for the relay's own command line.
  std::vector<std::string> relayArgs;
  // The relay of online matches (a ws:// address); empty: the one of the online settings.
  std::string relayUrl;
  // The ad network stand-in: its settings file (empty: the build's) and what the flags change.
  std::filesystem::path adsFile;
  rb::AdNetworkOverrides adsOverrides;
};

struct ParseResult {
  CommandLine options;
  std::string error;  // empty on success
};

ParseResult parseCommandLine(const std::vector<std::string>& args);
std::string usageText();
// The manual page (roff, section 6) written from the same flag table as usageText(), so the
// installed manual and --help cannot tell different stories. `ragbox --man-page` prints it.
std::string manPageText();
std::string versionText();

// Shared number parsing for flags and lab arguments: the whole text must be a number.
bool parseDouble(const std::string& text, double& out);
bool parseUnsigned(const std::string& text, std::uint64_t& out);
bool parseInt(const std::string& text, int& out);

}  // namespace ragbox::app
