/*
 * Offers two ways to a share sheet, both ending in a routine that polls for the picture's file.
 * ShareScreenshotWithText reuses one fixed file name and adds the store link and the latest
 * replay; Screenshot captures at the end of the frame and saves under a dated name, so earlier
 * captures remain until Clear_SavedScreenShots. The routines run over later frames and read the
 * component's members when they resume.
 */
#include "services/sharing/sharing.h"

#include <spdlog/fmt/fmt.h>

#include <ctime>
#include <system_error>

#include "platform/phone/app_identity.h"
#include "platform/render/capture.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/render_images.h"
#include "platform/phone/share_sheet.h"
#include "platform/storage/data_folder.h"
#include "services/store_links/most_used_method.h"

namespace {

// Seconds between two looks for the file; the waits have no time limit.
constexpr double kPollSeconds = 0.05;

// The error_code form reports a failed lookup as false instead of throwing; a folder of that name
// does not count as the file.
bool fileExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

Sharing::~Sharing() {
  // A later instance may have taken the pointer over in its onStart, so only an instance that
  // still holds it clears it.
  if (sharing == this) sharing = nullptr;
}

void Sharing::onStart() {
  sharing = this;
}

void Sharing::ShareScreenshotWithText(const rb::Image* texture) {
  url = ragbox::services::storeSettings().playStoreHost +
        "/store/apps/details?id=" + rb::appIdentity().packageIdentifier;
  const std::filesystem::path path = rb::persistentDataPath(engine()) / ScreenshotName;
  std::error_code ec;
  // The name is the same each time, so a leftover picture would end delayedShare's wait at once
  // and be shared in place of the new one.
  if (fileExists(path) && !std::filesystem::remove(path, ec))
    rb::log::error("Sharing: cannot delete the old picture {}: {}", path.string(), ec.message());
  std::string error;
  if (!texture || texture->empty()) {
    // A headless run has no screen to capture: the capture is refused with its reason and the
    // routine below keeps waiting for a file that never comes, until the scene goes.
    if (!rb::captureScreenToFile(engine(), path, error))
      rb::log::error("Sharing: screen capture refused: {}", error);
  } else if (!rb::writePng(*texture, path, error)) {
    rb::log::error("Sharing: the picture was not written: {}", error);
  }
  startRoutine(delayedShare(path));
}

std::filesystem::path Sharing::latestReplay(const std::filesystem::path& dataFolder) {
  // The replays folder names its files by when they were saved ("20261224-210501-000.rbr",
  // a kept one "...-000-keep.rbr"), so the newest has the greatest name once the suffix is
  // set aside.
  std::filesystem::path newest;
  std::string newestStem;
  // A missing replays folder sets ec, the loop does not run and the empty path is returned.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dataFolder / "replays", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // 23 characters are the 19 of the time stamp and the 4 of ".rbr", so substr below has a full
    // stamp to take. The stamp's fields have fixed widths, which makes text order the same as time
    // order.
    if (it->path().extension() != ".rbr" || name.size() < 23 || !it->is_regular_file(ec)) continue;
    const std::string stem = name.substr(0, 19);
    if (stem > newestStem) {
      newestStem = stem;
      newest = it->path();
    }
  }
  return newest;
}

// The path is taken by value because the routine outlives the caller's local variable; a reference
// would dangle after the first wait. DelayedShare_Image does the same.
rb::Routine Sharing::delayedShare(std::filesystem::path path) {
  while (!fileExists(path)) co_await rb::WaitSeconds{kPollSeconds};
  rb::NativeShare share;
  share.AddFile(path.string());
  // The last match's replay goes beside the picture, for a friend to watch it.
  if (const std::filesystem::path replay = latestReplay(rb::persistentDataPath(engine()));
      !replay.empty())
    share.AddFile(replay.string());
  share.SetSubject(rb::appIdentity().productName)
      .SetText("Explore and release your Inner artist as did I\n" + url + "\n")
      .Share();
}

void Sharing::Screenshot() {
  startRoutine(GetScreenshot());
}

// A refused capture ends the routine here, so no file is written and no wait is started.
rb::Routine Sharing::GetScreenshot() {
  co_await rb::EndOfFrame{};
  rb::Image screen;
  std::string error;
  if (!rb::captureScreenNow(engine(), screen, error)) {
    rb::log::error("Sharing: screen capture refused: {}", error);
    co_return;
  }
  Save_Screenshot(screen);
}

// 24 December 2026, 21:05:01 with "screenshot.png" gives "24-12-2026_21:05:01_screenshot.png". The
// stamp's 19 characters fit the buffer with room to spare.
std::string Sharing::datedName(const std::tm& local, const std::string& name) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d-%m-%Y_%H:%M:%S", &local);
  return std::string(stamp) + "_" + name;
}

void Sharing::Save_Screenshot(const rb::Image& screenshot) {
  const std::filesystem::path path =
      rb::persistentDataPath(engine()).string() + "/" + datedName(localNow(), ScreenshotName);
  std::string error;
  if (!rb::writePng(screenshot, path, error))
    rb::log::error("Sharing: the capture was not saved: {}", error);
  startRoutine(DelayedShare_Image(path));
}

rb::Routine Sharing::DelayedShare_Image(std::filesystem::path path) {
  while (!fileExists(path)) co_await rb::WaitSeconds{kPollSeconds};
  ShareSheet_Image(path);
}

void Sharing::ShareSheet_Image(const std::filesystem::path& path) {
  rb::NativeShare()
      .AddFile(path.string())
      .SetSubject("Subject goes here")
      .SetText("Hello world!")
      .Share();
}

// Removes by extension, so it takes PNG files of other origin too. The match is case-sensitive,
// and subfolders such as the replays are not entered.
void Sharing::Clear_SavedScreenShots() {
  std::error_code ec;
  const std::filesystem::path folder = rb::persistentDataPath(engine());
  if (folder.empty()) return;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec) || entry.path().extension() != ".png") continue;
    // Each removal has its own error code; a failure is logged and the remaining files are still
    // tried.
    std::error_code rm;
    if (!std::filesystem::remove(entry.path(), rm))
      rb::log::error("Sharing: cannot delete {}: {}", entry.path().string(), rm.message());
  }
}

void Sharing::dumpState(rb::Json& out) const {
  out["Sharing"] = {{"ScreenshotName", ScreenshotName}, {"url", url}, {"current", sharing == this}};
}
