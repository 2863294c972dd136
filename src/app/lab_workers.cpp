/*
 * Runs jobs in forked child processes and collects each one's JSON report through a pipe.
 * runInWorkers is one loop that fills the free places, waits briefly for output, drains the pipes
 * without blocking, and hands a worker to finish once its pipe reaches end of file. finish then
 * reaps the child and decides whether its text counts as a report.
 */
#include "app/lab_workers.h"

#include <sched.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spdlog/fmt/fmt.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace ragbox::app {

unsigned defaultWorkerCount() {
#ifndef __EMSCRIPTEN__
  // The cores this process may run on (its CPU affinity, as taskset or a container sets it),
  // which may be far fewer than the machine has. The browser's runtime has none to ask.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

struct Worker {
  pid_t pid = -1;
  int fd = -1;
  std::size_t job = 0;
  std::string text;
  std::chrono::steady_clock::time_point started;
  bool killed = false;
};

// One write may take only part of the text, so it goes on from where the last stopped. On an error
// it gives up, and the parent then finds a report cut short.
void writeAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

WorkerOutcome finish(Worker& w) {
  ::close(w.fd);
  int status = 0;
  while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
  }
  WorkerOutcome out;
  // Tested first, because a worker stopped for its time also died of a signal and would otherwise
  // be reported as a crash.
  if (w.killed) {
    out.failure = "ran past its time and was stopped";
  } else if (WIFSIGNALED(status)) {
    out.failure =
        fmt::format("crashed with signal {} ({})", WTERMSIG(status), ::strsignal(WTERMSIG(status)));
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out.failure = fmt::format("exited with code {}", WEXITSTATUS(status));
  } else {
    // Without exceptions, broken text comes back as a discarded value, so one bad report cannot
    // end the whole run.
    out.report = rb::Json::parse(w.text, nullptr, /*allow_exceptions=*/false);
    if (out.report.is_discarded() || !out.report.is_object()) {
      out.report = rb::Json();
      out.failure = "gave no report";
    } else {
      out.ok = true;
    }
  }
  return out;
}

}  // namespace

std::vector<WorkerOutcome> runInWorkers(std::size_t count, unsigned workers, double wallSeconds,
                                        const std::function<rb::Json(std::size_t)>& job) {
  std::vector<WorkerOutcome> outcomes(count);
  std::vector<Worker> running;
  std::size_t next = 0;
  // With 0 workers no job would ever be started.
  workers = std::max(1u, workers);
  while (next < count || !running.empty()) {
    while (next < count && running.size() < workers) {
      int fds[2];
      if (::pipe(fds) != 0) {
        outcomes[next++].failure = fmt::format("could not start: {}", std::strerror(errno));
        continue;
      }
      // The parent closes its write end before the next fork, so later workers do not inherit it
      // and end of file comes when this worker exits.
      const pid_t pid = ::fork();
      if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        outcomes[next++].failure = fmt::format("could not start: {}", std::strerror(errno));
        continue;
      }
      if (pid == 0) {
        ::close(fds[0]);
        // The child has its own copy of next, still at this job; the parent moves on only after
        // the fork.
        const rb::Json report = job(next);
        writeAll(fds[1], report.dump());
        ::close(fds[1]);
        // No destructors of the parent's objects run in the worker: it leaves at once.
        ::_exit(0);
      }
      ::close(fds[1]);
      ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
      Worker w;
      w.pid = pid;
      w.fd = fds[0];
      w.job = next++;
      w.started = std::chrono::steady_clock::now();
      running.push_back(std::move(w));
    }
    if (running.empty()) break;
    // Every running worker is read as its report comes, so a full pipe never stalls one.
    std::vector<pollfd> polls;
    // The poll waits at most 100 ms, so the time limit is checked even while no worker writes.
    for (const Worker& w : running) polls.push_back({w.fd, POLLIN, 0});
    ::poll(polls.data(), polls.size(), 100);
    for (std::size_t i = 0; i < running.size();) {
      Worker& w = running[i];
      bool ended = false;
      char buffer[8192];
      for (;;) {
        const ssize_t n = ::read(w.fd, buffer, sizeof(buffer));
        if (n > 0) {
          w.text.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        if (n == 0) ended = true;
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      if (!ended && wallSeconds > 0 && !w.killed &&
          std::chrono::duration<double>(std::chrono::steady_clock::now() - w.started).count() >
              wallSeconds) {
        ::kill(w.pid, SIGKILL);
        // The worker stays listed until its pipe closes; the flag prevents a second kill.
        w.killed = true;
      }
      if (ended) {
        outcomes[w.job] = finish(w);
        // The next worker slides into place i, so i stays put.
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  return outcomes;
}

}  // namespace ragbox::app
