#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "match/replay_file.h"
#include "platform/core/engine.h"
#include "platform/core/state_buffer.h"
#include "platform/input/input.h"
#include "platform/ui/ui_system.h"

namespace ragbox::match {

// Records every match: from the load of a match scene until the match is over or the player
// leaves it, the real time of every frame that stepped the scene and every input that reached
// it in that frame (keys, pointers, pad actions), with the physics state hash after every
// step, checkpoints naming each body's hash, and marks for rounds, pauses and reloads. The
// next round, a restart and a continue reload the scene inside one recording; a match that
// carries on after its end (a continue) begins a new recording from the score it carries.
//
// It only watches: nothing in the game calls it and it changes nothing, so a recording that
// cannot be made or kept never touches the fight.
class ReplayRecorder : public rb::Subsystem {
 public:
  // Keeps a finished recording; gives back the file it was saved as, or nothing when it was
  // not saved (the sink logs why).
  using Sink = std::function<std::optional<std::filesystem::path>(Replay&&)>;
  // Physics steps between checkpoints: one a second. A file keeps every other one.
  static constexpr int kCheckpointSteps = 50;
  static_assert(Replay::kFileCheckpointSteps % kCheckpointSteps == 0,
                "the checkpoints a file keeps must be checkpoints the recorder takes");

  ReplayRecorder(std::string build, std::string settingsDigest);
  ~ReplayRecorder() override;

  // Where finished recordings go; without a sink they are dropped.
  void setSink(Sink sink) { sink_ = std::move(sink); }
  bool recording() const { return replay_.has_value(); }
  const Replay* current() const { return replay_ ? &*replay_ : nullptr; }
  // Ends the recording now (the game is closing), handing it to the sink.
  void stop(rb::Engine& engine, const std::string& result);
  // Where the recording ends when that is not the state the engine is in now (an online match
  // that ran on guesses past the last step it is sure of): the physics step count and state
  // hash after its last recorded frame.
  struct EndState {
    std::uint64_t step = 0;
    std::uint64_t hash = 0;
  };
  void stop(rb::Engine& engine, const std::string& result, const EndState& end);
  // Ends the recording without keeping it.
  void discard();
  // The file the last finished recording was saved as, if the sink saved it.
  const std::optional<std::filesystem::path>& lastFile() const { return lastFile_; }

  // An online match: its inputs reach the fight only as the two players' pad actions (keys
  // and pointers on this copy of the game are the local player's controls, which the match
  // turns into pad actions itself), and its recordings are marked as online ones.
  void setOnline(bool online) { online_ = online; }
  bool online() const { return online_; }
  // Which recording is in progress (or was the last): one more for each begun.
  std::uint64_t recordingNumber() const { return recordingNumber_; }
  // Where the recording stands, for a match that goes back to an earlier step (an online
  // match mending a wrong guess of the other player's input): saved with the match's state and
  // put back with it, it takes back everything recorded since, so what a wrong guess led to
  // never reaches the replay. False, with the reason, when the position is not one of the
  // recording in progress.
  void savePosition(rb::StateWriter& out) const;
  bool rewind(rb::StateReader& in, std::string& error);
  // The body paths of each checkpoint of the recording in progress or the last one, for
  // naming the bodies of a divergence.
  const std::vector<std::vector<std::string>>& checkpointPaths() const { return paths_; }
  // The recording in progress as a replay of the match so far, ending at the last frame.
  std::optional<Replay> soFar(rb::Engine& engine) const;
  // The last recording finished, kept for whoever asks (the replay screen, tests).
  const std::optional<Replay>& last() const { return last_; }

  static bool isMatchScene(std::string_view scene);

  void onSceneLoading(rb::Engine& engine, std::string_view scene) override;
  void onSceneLoaded(rb::Engine& engine) override;
  void onPhysicsStep(rb::Engine& engine, double stepSeconds) override;
  void onRender(rb::Engine& engine) override;

 private:
  void begin(rb::Engine& engine, std::string_view scene);
  ReplayStart snapshot(rb::Engine& engine) const;
  void finish(rb::Engine& engine, std::string result, const EndState* end = nullptr);
  void recordFrame(rb::Engine& engine);
  void mark(rb::Engine& engine, ReplayMark::Kind kind);
  std::uint64_t worldHash(rb::Engine& engine) const;

  std::string build_;
  std::string settingsDigest_;
  Sink sink_;
  std::optional<Replay> replay_;
  std::optional<Replay> last_;
  std::vector<std::vector<std::string>> paths_;
  std::vector<ReplayEvent> pending_;
  std::array<bool, static_cast<std::size_t>(rb::Key::Count)> keysHeld_{};
  int padBits_ = 0;
  float screenWidth_ = 0.0f;
  float screenHeight_ = 0.0f;
  bool paused_ = false;
  int blue_ = 0;
  int red_ = 0;
  std::uint32_t frames_ = 0;
  bool online_ = false;
  // Counts the recordings begun, so a saved position is never applied to another recording.
  std::uint64_t recordingNumber_ = 0;
  std::optional<std::filesystem::path> lastFile_;
  rb::UiSystem* ui_ = nullptr;
  // The pointer filter outlives nothing: it checks this before touching the recorder.
  std::shared_ptr<ReplayRecorder*> alive_;
};

}  // namespace ragbox::match
