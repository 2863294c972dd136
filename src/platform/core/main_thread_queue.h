#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace rb {

// Work handed from other threads to the main loop. A phone service may report on a thread of
// its own; whoever receives such a report posts the work here, and the main loop runs it at a
// fixed point of the frame, in the order it was posted, so game code never runs off the main
// thread and never needs a lock.
class MainThreadQueue {
 public:
  // The thread that constructs the queue is its owner: the only thread that may drain it.
  MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // Safe from any thread. After close() the work is dropped, so late reports from a service
  // never reach an owner that has gone.
  void post(std::function<void()> work);
  // Runs, on the owner thread, everything posted before the call, oldest first, and returns how
  // many ran. Work posted while it runs waits for the next drain, so a drain always ends. Called
  // from another thread it runs nothing and logs an error.
  std::size_t drain();
  // Drops what is pending and refuses later posts.
  void close();

  bool isOwnerThread() const { return std::this_thread::get_id() == owner_; }
  std::thread::id ownerThread() const { return owner_; }
  std::size_t pending() const;
  bool closed() const;

 private:
  const std::thread::id owner_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> work_;
  bool closed_ = false;
};

}  // namespace rb
