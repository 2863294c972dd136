#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/routine.h"

namespace rb {

class Behaviour;

// Delayed calls by name and timed routines, all on game time and all owned by a behaviour, so
// they die with it.
class Scheduler {
 public:
  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  ~Scheduler();

  void addCall(Behaviour& owner, std::string operation, double due, double repeat);
  void cancelCall(const Behaviour& owner, std::string_view operation);
  void cancelCalls(const Behaviour& owner);
  bool hasCall(const Behaviour& owner, std::string_view operation) const;

  RoutineId startRoutine(Behaviour& owner, Routine routine, double now, std::uint64_t frame);
  void stopRoutine(RoutineId id);
  void stopRoutines(const Behaviour& owner);
  bool routineRunning(RoutineId id) const;

  // Drops everything the behaviour owns.
  void dropOwner(const Behaviour& owner);

  // Runs the calls that are due and resumes routines whose wait has ended.
  void runDue(double now, std::uint64_t frame);
  // Resumes the routines that wait for the end of the frame.
  void runEndOfFrame(double now, std::uint64_t frame);

  std::size_t pendingCallCount() const;
  // The delayed calls as a saved step keeps them.
  struct CallState {
    Behaviour* owner;
    std::string operation;
    double due;
    double repeat;
    std::uint64_t order;
  };
  std::vector<CallState> calls() const;
  std::uint64_t nextOrder() const { return nextOrder_; }
  void restoreCalls(const std::vector<CallState>& calls, std::uint64_t nextOrder);
  std::size_t runningRoutineCount() const;

 private:
  struct Call {
    Behaviour* owner;
    std::string operation;
    double due;
    double repeat;  // negative: once
    std::uint64_t order;
    bool cancelled = false;
  };
  struct Slot {
    RoutineId id;
    Behaviour* owner;
    Routine::Handle handle;
    double resumeAt = 0.0;
    std::uint64_t suspendedInFrame = 0;
    bool running = false;
    bool cancelled = false;
  };

  void resume(Slot& slot, double now, std::uint64_t frame);
  void arm(Slot& slot, double now, std::uint64_t frame);
  void sweep();

  std::vector<Call> calls_;
  std::vector<Slot> routines_;
  std::uint64_t nextOrder_ = 0;
  RoutineId nextRoutineId_ = 1;
  int depth_ = 0;
};

}  // namespace rb
