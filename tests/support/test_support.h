#pragma once

#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace ragbox::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& file, const std::string& text);
std::string readFile(const std::filesystem::path& file);

// The build's asset folder, as the test runner was told.
std::filesystem::path assetDir();

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  bool timedOut = false;
};

// Runs the game's binary with arguments (no shell), capturing both output streams.
ProcessResult runRagbox(const std::vector<std::string>& args);

struct RunOptions {
  // Variables set (with a value) or taken out (without one) in the child's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Seconds after which the child is killed and the result marked timedOut; 0 waits for ever.
  double timeoutSeconds = 0.0;
};
ProcessResult runRagbox(const std::vector<std::string>& args, const RunOptions& options);

// True when any of the last log lines contains the text.
bool logContains(const std::string& text);

}  // namespace ragbox::test
