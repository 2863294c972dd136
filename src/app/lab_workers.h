#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/json.h"

namespace ragbox::app {

// What became of one job run in a worker process: its JSON report, or why there is none (the
// worker was killed by a signal, exited with an error, printed no report or ran past its
// time).
struct WorkerOutcome {
  bool ok = false;
  rb::Json report;
  std::string failure;
};

// Runs job 0 to count-1, each in a forked worker process of its own with at most `workers`
// at a time, and gives back the outcomes in job order. A worker that crashes or hangs costs
// only its own job: it is reported, and the others carry on. `wallSeconds` bounds each
// worker's real time (0: no bound); one that overruns is killed.
std::vector<WorkerOutcome> runInWorkers(std::size_t count, unsigned workers, double wallSeconds,
                                        const std::function<rb::Json(std::size_t)>& job);

// The worker count a lab tool uses when none is given: one per core.
unsigned defaultWorkerCount();

}  // namespace ragbox::app
