#include "app/web_generated_assets.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include "generators.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/storage/persistent_storage.h"

#ifndef RAGBOX_GENERATORS_VERSION
#error "the generators' version comes from the build (tools/CMakeLists.txt)"
#endif

namespace ragbox::app {
namespace {

// The generators' version that made what is in the folder; written last, so a start cut off
// while generating finds no version and starts again.
constexpr const char* kVersionFile = ".version";

std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a generator as its command line would, with the folder as its last argument.
int runGenerator(int (*generator)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return generator(static_cast<int>(args.size()), argv.data());
}

}  // namespace

bool ensureGeneratedAssets(const std::filesystem::path& folder, std::string& error) {
  std::error_code ec;
  if (readText(folder / kVersionFile) == RAGBOX_GENERATORS_VERSION &&
      std::filesystem::is_directory(folder / "images", ec) &&
      std::filesystem::is_directory(folder / "sounds", ec))
    return true;

  const auto started = std::chrono::steady_clock::now();
  std::filesystem::remove(folder / kVersionFile, ec);
  for (const char* part : {"images", "sounds"}) std::filesystem::remove_all(folder / part, ec);
  const bool made =
      runGenerator(ragboxGenerateArt, {"ragbox_gen_art", (folder / "images").string()}) == 0 &&
      runGenerator(ragboxGenerateSounds, {"ragbox_gen_sounds", "--compact-music",
                                          (folder / "sounds").string()}) == 0;
  if (!made || !rb::writeFileWhole(folder / kVersionFile, RAGBOX_GENERATORS_VERSION, error)) {
    if (error.empty()) error = "the generators could not write into " + folder.string();
    for (const char* part : {"images", "sounds"}) std::filesystem::remove_all(folder / part, ec);
    return false;
  }
  // The theme icons are for installed desktop games; the page has its own.
  std::filesystem::remove_all(folder / "icons", ec);
  rb::syncPersistentStorage();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  rb::log::info("made the game's pictures and sounds in {:.1f} s (generators {})", seconds,
                RAGBOX_GENERATORS_VERSION);
  return true;
}

}  // namespace ragbox::app
