/*
 * Gives tests throwaway folders, whole-file reads and writes, a search of recent log lines, and a
 * way to run the binary named by RAGBOX_BINARY as a child process. runRagbox() builds on the
 * others: a TempDir holds one file per output stream, the child writes into them, and readFile()
 * collects both before the folder goes on return. Since output goes to files, a child that prints
 * a lot cannot block on a full pipe.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/core/log.h"

namespace ragbox::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // The pid separates test processes running side by side, the counter separates objects within
  // one process, and the random number separates this run from leftovers of an earlier one with
  // the same pid.
  path_ = std::filesystem::temp_directory_path() /
          ("ragbox_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have made parts read-only; give them back before removing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::filesystem::path assetDir() {
  const char* env = std::getenv("RAGBOX_ASSETS");
  return env ? std::filesystem::path(env) : std::filesystem::path("assets");
}

ProcessResult runRagbox(const std::vector<std::string>& args) { return runRagbox(args, {}); }

ProcessResult runRagbox(const std::vector<std::string>& args, const RunOptions& options) {
  const char* binary = std::getenv("RAGBOX_BINARY");
  if (!binary) throw std::runtime_error("RAGBOX_BINARY is not set");
  TempDir capture;
  const auto outFile = capture / "out.txt";
  const auto errFile = capture / "err.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // This runs in the child after the fork, so the test's own environment stays as it was.
    for (const auto& [name, value] : options.env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary, argv.data());
    ::_exit(127);
  }
  ProcessResult result;
  int status = 0;
  if (options.timeoutSeconds > 0.0) {
    // Polled, so that a child that hangs is killed at the deadline instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(options.timeoutSeconds);
    // waitpid() gives 0 while the child runs. Once it gives the pid, the child is reaped and
    // status is filled in.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        result.timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } else {
    ::waitpid(pid, &status, 0);
  }
  // A child ended by a signal is reported the way shells do it: SIGKILL (9) at the deadline gives
  // 128 + 9 = 137. A failed execv() shows up as 127.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outFile);
  result.err = readFile(errFile);
  return result;
}

bool logContains(const std::string& text) {
  for (const auto& line : rb::log::recentLines())
    if (line.text.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace ragbox::test
