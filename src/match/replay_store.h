#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "match/replay_file.h"

namespace ragbox::match {

// The replays folder in the data folder: the last matches, oldest dropped first, and the
// favourites the player kept, which are never dropped. Files are named by when they were
// saved ("20261224-210501-000.rbr"); a kept one ends in "-keep.rbr". Files of other names are
// left alone.
class ReplayStore {
 public:
  static constexpr int kDefaultKeepLast = 20;

  explicit ReplayStore(std::filesystem::path folder, int keepLast = kDefaultKeepLast);

  const std::filesystem::path& folder() const { return folder_; }

  // Writes the replay whole (a temporary file, then a rename) and drops the oldest beyond the
  // last `keepLast` that are not kept. Empty, with the reason, when it cannot be written; the
  // files already there are then untouched.
  std::optional<std::filesystem::path> save(const Replay& replay, std::string& error);

  struct Entry {
    std::filesystem::path file;
    bool kept = false;
  };
  // Newest first.
  std::vector<Entry> list() const;

  // Marks a saved replay as a favourite. The new path, or empty with the reason.
  std::optional<std::filesystem::path> keep(const std::filesystem::path& file, std::string& error);

 private:
  void rotate();

  std::filesystem::path folder_;
  int keepLast_;
};

// Reads a replay file, refusing one that is missing, too large, damaged or not a replay.
ReplayReadResult readReplayFile(const std::filesystem::path& file, Replay& out);

}  // namespace ragbox::match
