#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "match/replay_file.h"

namespace ragbox::app {

class Game;

// A digest of everything that shapes the fight (the tuning values and the templates), so a
// replay names what it was played with and a changed build can tell it would not replay.
std::string fightSettingsDigest(const std::filesystem::path& assetDir);
// A JSON text without the spaces, tabs and line breaks between its tokens (those inside strings
// stay). The digest hashes this, so the browser's package, which drops the indentation to save
// download, digests the same as the desktop's indented files and their replays play on both.
std::string withoutJsonLayout(std::string_view text);
// The game's version, as replays record it.
std::string buildVersion();

// Gives a game's recorder its place to keep recordings: the replays folder of the data
// folder when the game keeps preferences (a player's run), nowhere otherwise.
void connectReplayRecorder(Game& game);

// What a headless re-run of a recording found.
struct ReplayCheck {
  bool ran = false;        // false when the recording's scene did not build
  bool matched = false;    // every step, round and the end agree
  std::string message;     // for the player: what agreed, or where it first differed
  std::uint64_t firstStep = 0;      // the first step that differs (1 is the match's first)
  std::vector<std::string> bodies;  // the bodies that differ at the first checkpoint after it
  std::uint64_t endHash = 0;        // the re-run's
  match::Replay rerun;
};

// Re-simulates a recording headless, as fast as the machine goes, and compares it with what
// was recorded: from its start, or from one of its snapshots (a later round) to its end.
ReplayCheck verifyReplay(const match::Replay& recorded, const std::filesystem::path& assetDir,
                         int fromSnapshot = -1);

struct LabTool;
// `lab seek --replay FILE`: how long a seek to each round of a replay takes in a running game.
LabTool labSeekTool();

// `ragbox replay FILE [--headless] [--verify] [--force]`: 0 when it played (and verified),
// 1 on a divergence, 2 when the file or the arguments are refused.
int replayMain(const std::vector<std::string>& args);

}  // namespace ragbox::app
