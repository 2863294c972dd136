#pragma once

#include <filesystem>
#include <string>

#include "platform/core/component.h"
#include "platform/core/image.h"
#include "platform/core/routine.h"

// Shares a picture with a link to the game's store page: writes the picture (a given one, or
// a capture of the screen) into the persistent data folder, waits until the file is there and
// hands it to the platform's share sheet. The home screen's share button reaches it through
// `sharing`.
class Sharing : public rb::Behaviour {
 public:
  static inline Sharing* sharing = nullptr;

  std::string ScreenshotName = "screenshot.png";
  std::string url;

  ~Sharing() override;
  void onStart() override;
  void dumpState(rb::Json& out) const override;

  // The home screen's share action. A null texture shares a capture of the screen.
  void ShareScreenshotWithText(const rb::Image* texture);
  void Screenshot();
  rb::Routine GetScreenshot();
  void Save_Screenshot(const rb::Image& screenshot);
  rb::Routine DelayedShare_Image(std::filesystem::path path);
  void ShareSheet_Image(const std::filesystem::path& path);
  // Deletes the PNG files at the top level of the persistent data folder.
  void Clear_SavedScreenShots();

  // The dated file name of a saved capture for a local time: "dd-MM-yyyy_HH:mm:ss_" + name.
  static std::string datedName(const std::tm& local, const std::string& name);
  // The newest replay in the data folder's replays folder, or empty when there is none.
  static std::filesystem::path latestReplay(const std::filesystem::path& dataFolder);

 private:
  rb::Routine delayedShare(std::filesystem::path path);
};
