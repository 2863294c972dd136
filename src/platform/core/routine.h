#pragma once

#include <exception>
#include <utility>

#include "platform/core/coroutine.h"

namespace rb {

// A timed routine: a coroutine that waits on game time. Start one with
// Behaviour::startRoutine; inside it, co_await one of the waits below.
class Routine {
 public:
  enum class Wait { None, Seconds, NextFrame, EndOfFrame };

  struct promise_type {
    Wait wait = Wait::None;
    double seconds = 0.0;
    Routine get_return_object() {
      return Routine(coro::coroutine_handle<promise_type>::from_promise(*this));
    }
    coro::suspend_always initial_suspend() noexcept { return {}; }
    coro::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    // Routines are game code, which throws nothing; an escaping exception is a programming
    // error that must not be silently swallowed.
    void unhandled_exception() { std::terminate(); }
  };
  using Handle = coro::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle handle) : handle_(handle) {}
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { reset(); }

  bool valid() const { return static_cast<bool>(handle_); }
  Handle release() { return std::exchange(handle_, {}); }

 private:
  void reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// Waits the given game seconds. A wait never resumes in the frame it began, even for zero
// seconds, so "wait 0" means "on the next frame step".
struct WaitSeconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle handle) const noexcept {
    handle.promise().wait = Routine::Wait::Seconds;
    handle.promise().seconds = seconds;
  }
  void await_resume() const noexcept {}
};

// Resumes in the timed-call phase of the next frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle handle) const noexcept {
    handle.promise().wait = Routine::Wait::NextFrame;
  }
  void await_resume() const noexcept {}
};

// Resumes after this frame has been rendered.
struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle handle) const noexcept {
    handle.promise().wait = Routine::Wait::EndOfFrame;
  }
  void await_resume() const noexcept {}
};

}  // namespace rb
