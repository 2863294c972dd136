/*
 * Keeps finished recordings as files in one folder and reads them back. The file name is the only
 * index: a UTC time and a count give the order, and a suffix marks the files that the rotation
 * spares. Saving lists the folder to choose the next name, writes the encoded replay, then drops
 * the oldest plain files over the limit. Files whose names do not fit the pattern are left out of
 * the listing, so the rotation never touches them. Reading takes a path from anywhere and does not
 * go through the store.
 */
#include "match/replay_store.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "platform/core/files.h"

namespace ragbox::match {
namespace {

constexpr std::string_view kExtension = ".rbr";
constexpr std::string_view kKeptSuffix = "-keep.rbr";
// A recording of a long match is tens of kilobytes; anything this large is not one.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

bool endsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "20261224-210501-000": fifteen characters of date and time, a dash and a three-digit count.
bool isStoreName(const std::string& stem) {
  if (stem.size() != 19 || stem[8] != '-' || stem[15] != '-') return false;
  for (std::size_t i = 0; i < stem.size(); ++i)
    if (i != 8 && i != 15 && (stem[i] < '0' || stem[i] > '9')) return false;
  return true;
}

// The store's own stem of a file name, and whether it is kept; empty for other files.
std::string storeStem(const std::string& name, bool& kept) {
  // The longer suffix is tested first because a kept name ends with the plain extension too; cut
  // by that alone, its stem would still carry "-keep" and be refused.
  kept = endsWith(name, kKeptSuffix);
  if (!kept && !endsWith(name, kExtension)) return {};
  const std::string stem =
      name.substr(0, name.size() - (kept ? kKeptSuffix.size() : kExtension.size()));
  return isStoreName(stem) ? stem : std::string();
}

// UTC, so that a change of the local clock for summer time cannot put a later name before an
// earlier one.
std::string timestampNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

}  // namespace

// At least one is kept, since with a limit of 0 the rotation at the end of a save would remove the
// file just written.
ReplayStore::ReplayStore(std::filesystem::path folder, int keepLast)
    : folder_(std::move(folder)), keepLast_(std::max(1, keepLast)) {}

std::vector<ReplayStore::Entry> ReplayStore::list() const {
  std::vector<std::pair<std::string, Entry>> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end;
       it.increment(ec)) {
    // An entry that cannot be examined is only skipped: the increment sets the error code afresh
    // before the loop tests it.
    if (!it->is_regular_file(ec)) continue;
    bool kept = false;
    const std::string stem = storeStem(it->path().filename().string(), kept);
    if (stem.empty()) continue;
    found.push_back({stem, Entry{it->path(), kept}});
  }
  // Newest first. The stems are digits of fixed width, so comparing them as text compares their
  // times and then their counts.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Entry> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::optional<std::filesystem::path> ReplayStore::save(const Replay& replay, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) {
    error = fmt::format("cannot create the replays folder {}: {}", folder_.string(), ec.message());
    return std::nullopt;
  }
  // The count after the highest of this second's, never a lower free one, so that names keep
  // the order of saving when the rotation has dropped earlier ones.
  const std::string stamp = timestampNow();
  int next = 0;
  for (const Entry& e : list()) {
    bool kept = false;
    const std::string stem = storeStem(e.file.filename().string(), kept);
    // With "20261224-210501-004" in the folder, kept or plain, the text after the stamp and dash
    // is "004", so the next count is 5.
    if (stem.compare(0, stamp.size(), stamp) == 0)
      next = std::max(next, std::stoi(stem.substr(stamp.size() + 1)) + 1);
  }
  // A fourth digit would make a stem of 20 characters, which isStoreName refuses, so the file
  // would never be listed or rotated.
  if (next > 999) {
    error = "too many replays saved in one second";
    return std::nullopt;
  }
  const std::filesystem::path file = folder_ / fmt::format("{}-{:03d}{}", stamp, next, kExtension);
  if (!rb::writeFileWhole(file, encodeReplay(replay), error)) return std::nullopt;
  // Only after a successful write, so a failed save costs no older recording.
  rotate();
  return file;
}

void ReplayStore::rotate() {
  int plain = 0;
  for (const Entry& e : list()) {
    if (e.kept) continue;
    // The list runs from the newest, so with a limit of 3 and five plain files the fourth and
    // fifth go. One that cannot be removed is tried again at the next save.
    if (++plain <= keepLast_) continue;
    std::error_code ec;
    std::filesystem::remove(e.file, ec);
  }
}

std::optional<std::filesystem::path> ReplayStore::keep(const std::filesystem::path& file,
                                                       std::string& error) {
  bool kept = false;
  const std::string stem = storeStem(file.filename().string(), kept);
  // The folder is compared as a path, not looked up on disk, so the file must be spelled as list
  // or save gave it.
  if (stem.empty() || file.parent_path() != folder_) {
    error = fmt::format("{} is not a replay of the replays folder", file.string());
    return std::nullopt;
  }
  if (kept) return file;
  const auto target = folder_ / (stem + std::string(kKeptSuffix));
  std::error_code ec;
  std::filesystem::rename(file, target, ec);
  if (ec) {
    error = fmt::format("cannot keep {}: {}", file.string(), ec.message());
    return std::nullopt;
  }
  return target;
}

ReplayReadResult readReplayFile(const std::filesystem::path& file, Replay& out) {
  ReplayReadResult result;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) {
    result.error = ReplayReadError::NotAReplay;
    result.message = fmt::format("{}: cannot read the file", file.string());
    return result;
  }
  // Checked before the contents are read into memory.
  if (size > kMaxFileBytes) {
    result.error = ReplayReadError::NotAReplay;
    result.message = fmt::format("{}: {} bytes is too large for a replay", file.string(), size);
    return result;
  }
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets the fail bit without the end-of-file bit and is caught here.
  if (!in.good() && !in.eof()) {
    result.error = ReplayReadError::NotAReplay;
    result.message = fmt::format("{}: cannot read the file", file.string());
    return result;
  }
  result = decodeReplay(bytes, out);
  if (!result.ok()) result.message = file.string() + ": " + result.message;
  return result;
}

}  // namespace ragbox::match
