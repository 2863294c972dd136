/*
 * Keeps delayed calls and suspended coroutines for behaviours and runs them when game time or the
 * frame number reaches them. Cancelling marks an entry: runDue erases marked calls near its end,
 * and sweep frees marked routines once no routine is executing. Both lists can change while an
 * owner's code runs, so the running loops first collect order numbers or ids and then look each
 * one up again. runDue handles calls before routines, and runEndOfFrame takes the routines that
 * wait for the frame's end.
 */
#include "platform/core/scheduler.h"

#include <algorithm>

#include "platform/core/component.h"
#include "platform/core/log.h"

namespace rb {

// The slots own their coroutine frames, so frames still suspended are destroyed here.
Scheduler::~Scheduler() {
  for (Slot& slot : routines_)
    if (slot.handle) slot.handle.destroy();
}

// due is an absolute game time that runDue compares with now. The order number breaks ties and
// identifies the call while calls_ changes.
void Scheduler::addCall(Behaviour& owner, std::string operation, double due, double repeat) {
  calls_.push_back(Call{&owner, std::move(operation), due, repeat, nextOrder_++});
}

// Marks every matching call, not just the first. Erasing is left to runDue, which may be in the
// middle of its loop when an operation cancels something.
void Scheduler::cancelCall(const Behaviour& owner, std::string_view operation) {
  for (Call& c : calls_)
    if (c.owner == &owner && c.operation == operation) c.cancelled = true;
}

void Scheduler::cancelCalls(const Behaviour& owner) {
  for (Call& c : calls_)
    if (c.owner == &owner) c.cancelled = true;
}

bool Scheduler::hasCall(const Behaviour& owner, std::string_view operation) const {
  return std::any_of(calls_.begin(), calls_.end(), [&](const Call& c) {
    return !c.cancelled && c.owner == &owner && c.operation == operation;
  });
}

RoutineId Scheduler::startRoutine(Behaviour& owner, Routine routine, double now,
                                  std::uint64_t frame) {
  // Ids start at 1, so 0 can stand for no routine.
  if (!routine.valid()) return 0;
  const RoutineId id = nextRoutineId_++;
  routines_.push_back(Slot{id, &owner, routine.release()});
  // Run the routine's body up to its first wait right away, as the caller expects.
  resume(routines_.back(), now, frame);
  sweep();
  return id;
}

void Scheduler::stopRoutine(RoutineId id) {
  for (Slot& s : routines_)
    if (s.id == id) s.cancelled = true;
  // When a routine stops itself or another from its own body, this sweep does nothing, and the
  // frame is freed after the outermost resume has returned.
  sweep();
}

void Scheduler::stopRoutines(const Behaviour& owner) {
  for (Slot& s : routines_)
    if (s.owner == &owner) s.cancelled = true;
  sweep();
}

bool Scheduler::routineRunning(RoutineId id) const {
  return std::any_of(routines_.begin(), routines_.end(),
                     [&](const Slot& s) { return s.id == id && !s.cancelled && s.handle; });
}

// Calls and slots hold bare pointers to their owner, and runDue calls through them, so this must
// run before the behaviour is gone.
void Scheduler::dropOwner(const Behaviour& owner) {
  cancelCalls(owner);
  stopRoutines(owner);
}

// Records when the wait began. Seconds with 0.5 at now 10.0 gives resumeAt 10.5; the other waits
// never look at resumeAt.
void Scheduler::arm(Slot& slot, double now, std::uint64_t frame) {
  auto& promise = slot.handle.promise();
  slot.suspendedInFrame = frame;
  slot.resumeAt = now + (promise.wait == Routine::Wait::Seconds ? promise.seconds : 0.0);
}

void Scheduler::resume(Slot& slot, double now, std::uint64_t frame) {
  // The vector may grow while the routine runs (it can start routines), so work on the id.
  const RoutineId id = slot.id;
  // The handle is copied too, since slot may dangle once the body has run.
  Routine::Handle handle = slot.handle;
  slot.running = true;
  ++depth_;
  handle.resume();
  --depth_;
  auto it = std::find_if(routines_.begin(), routines_.end(),
                         [&](const Slot& s) { return s.id == id; });
  if (it == routines_.end()) return;
  it->running = false;
  if (handle.done()) {
    it->cancelled = true;
  } else {
    // A routine stopped during its own run is armed as well, but its cancelled mark stays, so a
    // later sweep still frees it.
    arm(*it, now, frame);
  }
}

void Scheduler::sweep() {
  // Destroying a coroutine while it executes is undefined behaviour, so nothing is freed until the
  // outermost resume has returned.
  if (depth_ > 0) return;
  for (Slot& s : routines_) {
    if (s.cancelled && !s.running && s.handle) {
      s.handle.destroy();
      s.handle = {};
    }
  }
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                 [](const Slot& s) { return !s.handle; }),
                  routines_.end());
}

void Scheduler::runDue(double now, std::uint64_t frame) {
  // Calls first, in the order they fall due (ties in the order they were made).
  std::vector<std::size_t> due;
  for (std::size_t i = 0; i < calls_.size(); ++i)
    if (!calls_[i].cancelled && calls_[i].due <= now) due.push_back(i);
  // Calls due at 2.0 (order 5), 1.5 (order 7) and 2.0 (order 3) run as 7, 3, 5.
  std::sort(due.begin(), due.end(), [&](std::size_t a, std::size_t b) {
    if (calls_[a].due != calls_[b].due) return calls_[a].due < calls_[b].due;
    return calls_[a].order < calls_[b].order;
  });
  std::vector<std::uint64_t> dueOrders;
  for (std::size_t i : due) dueOrders.push_back(calls_[i].order);
  for (std::uint64_t order : dueOrders) {
    // Look the call up again each time: an earlier call may have cancelled or added calls.
    auto it = std::find_if(calls_.begin(), calls_.end(),
                           [&](const Call& c) { return c.order == order; });
    if (it == calls_.end() || it->cancelled) continue;
    Behaviour* owner = it->owner;
    // Copied because the operation may add calls and so move the entry it came from.
    const std::string operation = it->operation;
    // Due at 1.0 with interval 0.5 and now 1.2, the next due time is 1.5, not 1.7.
    if (it->repeat >= 0.0) {
      // A repeating call fires at most once per frame, then waits its interval from when it
      // was due, so it keeps its rhythm.
      it->due += it->repeat;
      if (it->due <= now && it->repeat == 0.0) it->due = now;
    } else {
      // Marked before it runs, so hasCall no longer reports it and the operation can schedule
      // itself again.
      it->cancelled = true;
    }
    owner->callOperation(operation);
  }
  calls_.erase(std::remove_if(calls_.begin(), calls_.end(),
                              [](const Call& c) { return c.cancelled; }),
               calls_.end());

  // Routines whose wait has ended; never one that suspended in this very frame.
  std::vector<RoutineId> ready;
  for (const Slot& s : routines_) {
    if (s.cancelled || !s.handle || s.running) continue;
    const auto wait = s.handle.promise().wait;
    // A routine that suspends in frame 7 is resumed here in frame 8 at the earliest, even after a
    // wait of 0 seconds.
    if (s.suspendedInFrame >= frame) continue;
    if (wait == Routine::Wait::NextFrame || (wait == Routine::Wait::Seconds && s.resumeAt <= now))
      ready.push_back(s.id);
  }
  for (RoutineId id : ready) {
    auto it = std::find_if(routines_.begin(), routines_.end(),
                           [&](const Slot& s) { return s.id == id; });
    if (it == routines_.end() || it->cancelled) continue;
    resume(*it, now, frame);
  }
  sweep();
}

// Has no frame test, so a routine that began this wait during runDue resumes in the same frame.
// One that waits for the frame's end again is not in ready and runs on the next pass.
void Scheduler::runEndOfFrame(double now, std::uint64_t frame) {
  std::vector<RoutineId> ready;
  for (const Slot& s : routines_)
    if (!s.cancelled && s.handle && !s.running &&
        s.handle.promise().wait == Routine::Wait::EndOfFrame)
      ready.push_back(s.id);
  for (RoutineId id : ready) {
    auto it = std::find_if(routines_.begin(), routines_.end(),
                           [&](const Slot& s) { return s.id == id; });
    if (it == routines_.end() || it->cancelled) continue;
    resume(*it, now, frame);
  }
  sweep();
}

std::size_t Scheduler::pendingCallCount() const {
  return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(),
                                                [](const Call& c) { return !c.cancelled; }));
}

std::size_t Scheduler::runningRoutineCount() const {
  return static_cast<std::size_t>(std::count_if(routines_.begin(), routines_.end(),
                                                [](const Slot& s) { return !s.cancelled; }));
}

std::vector<Scheduler::CallState> Scheduler::calls() const {
  std::vector<CallState> out;
  for (const Call& c : calls_)
    if (!c.cancelled) out.push_back(CallState{c.owner, c.operation, c.due, c.repeat, c.order});
  return out;
}

// nextOrder must lie above every restored order, because runDue finds calls by that number.
// Routines are left as they are.
void Scheduler::restoreCalls(const std::vector<CallState>& calls, std::uint64_t nextOrder) {
  calls_.clear();
  for (const CallState& c : calls)
    calls_.push_back(Call{c.owner, c.operation, c.due, c.repeat, c.order});
  nextOrder_ = nextOrder;
}

}  // namespace rb
