#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace rb {

// The desktop's stand-in for a phone's native share sheet. A share request is built the way a
// phone's is (a file, then a subject, then a text, then share) and, once shared, is kept for the
// state dump under "shares" and written to the log. Nothing is read back from it, as a phone's
// sheet reports nothing either.
class ShareSheet : public Subsystem {
 public:
  struct Request {
    // "share_sheet" for the native sheet, "android_intent" for a send intent started
    // through the Java bridge.
    std::string via = "share_sheet";
    std::string mimeType;
    std::string file;
    // Further files offered beside the first (a match's replay beside its picture).
    std::vector<std::string> moreFiles;
    std::string subject;
    std::string text;
    bool fileExisted = false;
    std::uint64_t frame = 0;
    // What the player did with the panel of this request.
    bool textCopied = false;
    bool folderOpened = false;
  };
  // Shares kept for the state dump; older ones are counted, not kept.
  static constexpr std::size_t kMaxKept = 200;

  // `headless` runs record what the panel's buttons would do without touching the desktop.
  explicit ShareSheet(bool headless = true);
  ~ShareSheet() override;
  // The share sheet of the engine that runs now, or null when it has none.
  static ShareSheet* current();

  // Records the request and opens the panel that stands in for the phone's sheet: the picture,
  // the text, and buttons that copy the text, open the picture's folder and close the panel.
  void share(Request request);
  const std::vector<Request>& shares() const { return shares_; }
  void dumpState(Json& root) const override;
  void onRender(Engine& engine) override;

  // The panel's buttons, for the latest request.
  void copyText();
  void openFolder();
  void closePanel();
  // The desktop program that opens the picture's folder (xdg-open unless a test says otherwise).
  void setFolderOpener(std::string program) { folderOpener_ = std::move(program); }
  // Shows the game's own panel for the latest request, when the browser's sheet refused it.
  void showFallbackPanel(Engine& engine);

 private:
  void showPanel(Engine& engine, const Request& request);

  bool headless_;
  std::string folderOpener_ = "xdg-open";
  std::vector<Request> shares_;
  std::uint64_t dropped_ = 0;
  std::uint64_t panelObject_ = 0;
  std::vector<int> children_;
};

// A share request of the game, in the order the platform's share sheet needs its parts. Each
// setter returns the request so the calls read in that order.
class NativeShare {
 public:
  // The first file is the request's own; each further one is offered beside it.
  NativeShare& AddFile(std::string path);
  NativeShare& SetSubject(std::string subject);
  NativeShare& SetText(std::string text);
  // Hands the request to the share sheet of the engine that runs now; false (logged) when the
  // run has none.
  bool Share();

 private:
  ShareSheet::Request request_;
};

}  // namespace rb
