#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace ragbox::match {
struct Replay;
}

namespace ragbox::app {

class Game;
class ReplayViewer;

// Watching inside the running game: the replay viewer (of the match just played, of the round
// just played, of a saved file) and the home screen's exhibition run in a guest game of their
// own, beside the player's. While a guest runs, the player's game is not stepped at all, so
// nothing of its match, coins or adverts changes; closing the guest puts back everything the
// two share (the process's static state, the preference store in use, the current engine)
// and the player is where they were.
//
// The buttons only ask (request); the guest is opened and closed between two frames, by
// whoever runs the frames (betweenFrames), never inside a frame of either game.
class ReplayScreen : public rb::Subsystem {
 public:
  enum class Kind { None, Match, Round, File, Watch };

  explicit ReplayScreen(Game& host);
  ~ReplayScreen() override;

  void request(Kind kind, std::filesystem::path file = {});
  // The engine the frames go to now: the guest's while one runs, else the player's.
  rb::Engine& activeEngine();
  bool guestOpen() const;
  Kind guestKind() const;
  Game* guest();
  ReplayViewer* viewer();

  // The real time to run the active engine's next frame with.
  double frameSeconds(double realSeconds);
  // Opens a requested guest or closes a finished one. True when the active engine changed.
  bool betweenFrames();
  // Closes a guest at once (the run is ending).
  void closeNow();

  // Whatever must follow the frames from one engine to the other (the window, the renderer,
  // the script runner) is moved by these, in the order they were added.
  using Move = std::function<void(rb::Engine& from, rb::Engine& to)>;
  int addTraveller(Move move);
  void removeTraveller(int id);

  // The player's recorder saved a match: the last match's file, for keeping and sharing it.
  void noteSaved(const std::filesystem::path& file);
  const std::filesystem::path& lastSaved() const { return lastSaved_; }
  // Keeps the match being played once it is saved (Keep on a round of a match in progress).
  void keepWhenSaved() { keepPending_ = true; }
  // The viewer kept a file: the last match's file has its new name.
  void noteKept(const std::filesystem::path& file) {
    if (lastSaved_.stem().string() + "-keep.rbr" == file.filename().string()) lastSaved_ = file;
  }
  const std::string& lastError() const { return error_; }
  // The digest of the fight's settings in this build, worked out once: a replay with another
  // would not play the same.
  const std::string& settingsDigest();
  int opened() const { return opened_; }

  void dumpState(rb::Json& root) const override;

 private:
  struct Guest;
  struct Shared;
  bool open(Kind kind, const std::filesystem::path& file);
  void close();
  void fail(const std::string& why);

  Game& host_;
  Kind requested_ = Kind::None;
  std::filesystem::path requestedFile_;
  bool closeRequested_ = false;
  std::unique_ptr<Guest> guest_;
  std::vector<std::pair<int, Move>> travellers_;
  int nextTraveller_ = 1;
  std::filesystem::path lastSaved_;
  bool keepPending_ = false;
  std::string error_;
  std::string digest_;
  int opened_ = 0;
};

}  // namespace ragbox::app
