#pragma once

#include <functional>

namespace rb {

// Runs `frame` once per displayed frame until it returns false, then calls `done` once.
//
// On the desktop this is a plain loop that returns after `done`. In the browser the page owns
// the loop: every animation frame calls `frame`, and this function returns at once, before the
// first frame. Whatever `frame` and `done` use must therefore live on the heap, not on the
// caller's stack.
void runFrameLoop(std::function<bool()> frame, std::function<void()> done);

}  // namespace rb
