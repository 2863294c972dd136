#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "match/replay_file.h"
#include "platform/core/engine.h"

namespace ragbox::match {

// Plays a recording's input back into the engine, frame by frame, where the window and the
// game pads gave it: keys and pointers in the input phase of their frame, the pads' state
// before the poll of theirs, and a held simulation at the end of a frame that had one. Whoever
// runs the frames asks it for each frame's real time.
class ReplayFeeder : public rb::Subsystem {
 public:
  explicit ReplayFeeder(const Replay& replay);

  // Puts the engine where the recording began (clock, random source, screen, held keys and
  // pads, the shared match state), or where its snapshot `snapshot` was taken, and loads the
  // recorded scene. False when the scene does not build or there is no such snapshot.
  bool start(rb::Engine& engine, int snapshot = -1);

  bool done() const { return frame_ >= frameCount_; }
  std::uint32_t frame() const { return frame_; }
  std::uint32_t frameCount() const { return frameCount_; }
  // The real time of the next frame to run.
  double nextFrameSeconds() const;

  // While held, frames run without stepping the scene and the recording waits (a paused or
  // slowed viewer shows the same picture again).
  void setHold(bool hold) { hold_ = hold; }
  bool held() const { return hold_; }
  // The screen the recording's pointers were given on. A window of another size gets them
  // scaled to its own, so they still land on the same buttons.
  rb::Vec2 recordedScreen() const { return recordedScreen_; }

  // Called with true just before the recording's pointers of a frame are handed to the UI and
  // with false once the UI has handled them (only in frames that have such pointers), so that a viewer's own controls can stand aside for them.
  void setPointerGate(std::function<void(bool)> gate) { gate_ = std::move(gate); }
  // The recording's pointer ids are given to the UI mixed with this mask, so a live pointer
  // of the same id (a viewer's finger 0 while the recording holds its own finger 0 down) is
  // never taken for the recorded one. Mixing is one to one, so the recording's presses and
  // releases still pair up as they did.
  void setPointerIdMask(std::int64_t mask) { idMask_ = mask; }

  void onInput(rb::Engine& engine) override;
  void onRender(rb::Engine& engine) override;

 private:
  void setPads(rb::Engine& engine, std::uint32_t frame);

  const Replay& replay_;
  std::uint32_t frameCount_ = 0;
  std::uint32_t frame_ = 0;
  std::size_t nextEvent_ = 0;
  std::size_t frameFirst_ = 0;
  // Where the next frame's time is in the runs.
  std::size_t run_ = 0;
  std::uint32_t inRun_ = 0;
  int padBits_ = 0;
  bool hold_ = false;
  rb::Vec2 recordedScreen_{1280.0f, 720.0f};
  std::function<void(bool)> gate_;
  std::int64_t idMask_ = 0;
};

}  // namespace ragbox::match
