#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace rb {

// The app's persistent data folder: where the preference store lives and where shared
// pictures are written. Set by the application at start; empty until then.
const std::filesystem::path& persistentDataPath();
void setPersistentDataPath(std::filesystem::path folder);

// The desktop's stand-in for a phone's native share sheet. A share request is built the way a
// phone's is (a file, then a subject, then a text, then share) and, once shared, is kept for the
// state dump under "shares" and written to the log. Nothing is read back from it, as a phone's
// sheet reports nothing either.
class ShareSheet : public Subsystem {
 public:
  struct Request {
    std::string file;
    std::string subject;
    std::string text;
    bool fileExisted = false;
    std::uint64_t frame = 0;
  };
  // Shares kept for the state dump; older ones are counted, not kept.
  static constexpr std::size_t kMaxKept = 200;

  ShareSheet();
  ~ShareSheet() override;
  static ShareSheet* current();

  void share(Request request);
  const std::vector<Request>& shares() const { return shares_; }
  void dumpState(Json& root) const override;

 private:
  std::vector<Request> shares_;
  std::uint64_t dropped_ = 0;
};

// A share request of the game, in the order the platform's share sheet needs its parts. Each
// setter returns the request so the calls read in that order.
class NativeShare {
 public:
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
