#include "platform/core/main_thread_queue.h"

#include "platform/core/log.h"

namespace rb {

MainThreadQueue::MainThreadQueue() : owner_(std::this_thread::get_id()) {}

void MainThreadQueue::post(std::function<void()> work) {
  if (!work) return;
  std::lock_guard lock(mutex_);
  if (closed_) return;
  work_.push_back(std::move(work));
}

std::size_t MainThreadQueue::drain() {
  if (!isOwnerThread()) {
    log::error("main-thread queue drained from another thread; nothing was run");
    return 0;
  }
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(work_);
  }
  std::size_t ran = 0;
  for (auto& work : batch) {
    // A piece of work may close the queue (its owner being destroyed); what is left of the batch
    // belongs to that owner and must not run.
    if (closed()) break;
    work();
    ++ran;
  }
  return ran;
}

void MainThreadQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  work_.clear();
}

std::size_t MainThreadQueue::pending() const {
  std::lock_guard lock(mutex_);
  return work_.size();
}

bool MainThreadQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace rb
