#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"

namespace rb {

// The platform's open-URL facility on a desktop. Web addresses (http and https) go to the
// desktop's opener, started directly with the address as its one argument, never through a
// shell, so nothing in an address is ever run as a command. Deep links into a phone's store
// and social apps, which a desktop has no app for, are recorded, logged and shown to the
// player as a short notice. Anything else is refused with an error. Every request, whatever
// became of it, is kept for the state dump under "opened_urls".
class UrlOpener : public Subsystem {
 public:
  enum class Outcome { Opened, Recorded, Refused, Failed };
  static const char* outcomeName(Outcome outcome);

  struct Request {
    // The address as it can be shown: control bytes escaped, overlong ones cut short.
    std::string url;
    Outcome outcome = Outcome::Refused;
    // Whether the desktop's opener was started for it.
    bool launched = false;
    std::string reason;
    std::uint64_t frame = 0;
  };

  struct Config {
    // Whether web addresses are handed to the desktop's opener. Headless runs and tests leave
    // it off, so that nothing outside the game is ever started by them.
    bool launch = false;
    // The desktop's opener, found on the PATH when it has no folder.
    std::string program = "xdg-open";
    // How long a deep-link notice stays up, in real seconds (a paused game still shows it).
    double noticeSeconds = 3.0;
  };

  // Addresses longer than this are refused: no store or social link comes near it, and
  // browsers and openers treat longer ones inconsistently.
  static constexpr std::size_t kMaxLength = 2048;
  // Requests kept for the state dump; older ones are counted, not kept.
  static constexpr std::size_t kMaxKept = 500;

  UrlOpener() : UrlOpener(Config{}) {}
  explicit UrlOpener(Config config);
  ~UrlOpener() override;

  // The opener of the engine that runs now, or null.
  static UrlOpener* current();

  Outcome open(std::string_view url);
  // Why an address would be refused, or empty when it would be opened or recorded.
  static std::string refusalReason(std::string_view url);
  // The address made safe to log: control and non-ASCII bytes as \xNN, at most 200 characters.
  static std::string displayForm(std::string_view url);

  const std::vector<Request>& requests() const { return requests_; }
  std::uint64_t droppedRequests() const { return dropped_; }
  const Config& config() const { return config_; }

  // The deep-link notice now on screen, or empty.
  const std::string& noticeText() const { return noticeText_; }
  bool noticeVisible() const { return !noticeText_.empty(); }

  // Collects the opener processes that have ended and logs the ones that failed; returns how
  // many are still running. Every frame does this by itself.
  std::size_t reapChildren();

  void onRender(Engine& engine) override;
  void dumpState(Json& root) const override;

 private:
  struct Child {
    int pid = 0;
    std::size_t request = 0;  // index into requests_, shifted when old requests are dropped
  };
  void record(Request request);
  bool launch(const std::string& url, std::string& error, int& pid);
  void showNotice(Engine& engine);
  void hideNotice(Engine& engine);

  Config config_;
  std::vector<Request> requests_;
  std::uint64_t dropped_ = 0;
  std::vector<Child> children_;
  std::string noticeText_;
  bool noticeChanged_ = false;
  double noticeUntil_ = 0.0;
  std::uint64_t noticeObject_ = 0;
};

// Opens an address with the opener of the engine that runs now. Game code calls this; true
// when the address was opened or recorded.
bool openUrl(std::string_view url);

}  // namespace rb
