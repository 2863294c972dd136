#include "platform/host/host_loop.h"

#include <utility>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

namespace rb {

#if defined(__EMSCRIPTEN__)
namespace {

struct HostedLoop {
  std::function<bool()> frame;
  std::function<void()> done;
};

HostedLoop& hostedLoop() {
  static HostedLoop loop;
  return loop;
}

void hostedFrame() {
  HostedLoop& loop = hostedLoop();
  if (!loop.frame || loop.frame()) return;
  // The loop is cancelled before `done` runs, so nothing it does can start another frame.
  emscripten_cancel_main_loop();
  std::function<void()> done = std::move(loop.done);
  loop = HostedLoop{};
  if (done) done();
}

}  // namespace

void runFrameLoop(std::function<bool()> frame, std::function<void()> done) {
  hostedLoop() = HostedLoop{std::move(frame), std::move(done)};
  // Zero frames per second means the browser's own animation frames, which follow the
  // display and pause in a hidden tab. The caller's stack is kept (no simulated infinite
  // loop), so main() returns normally and the page goes on calling hostedFrame.
  emscripten_set_main_loop(hostedFrame, 0, 0);
}

#else

void runFrameLoop(std::function<bool()> frame, std::function<void()> done) {
  while (frame()) {
  }
  if (done) done();
}

#endif

}  // namespace rb
