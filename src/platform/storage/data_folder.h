#pragma once

#include <filesystem>

#include "platform/core/engine.h"

namespace rb {

// The app's persistent data folder: where the preference store lives and where shared
// pictures are written. Each engine has its own, added by the application at start, so two
// engines of one process (a game and a test's scratch engine) never write into each other's.
class DataFolder : public Subsystem {
 public:
  explicit DataFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& path() const { return folder_; }
  void setPath(std::filesystem::path folder) { folder_ = std::move(folder); }

 private:
  std::filesystem::path folder_;
};

// The data folder of an engine; empty when the engine has none, as a run without a data folder
// writes nothing that outlives it.
const std::filesystem::path& persistentDataPath(const Engine& engine);

}  // namespace rb
