/*
 * Starts a Node.js script as a child process, learns its port by polling the log file that takes
 * the child's output, and kills it again. The constructor does the whole start: when it returns,
 * either port_ is set or problem_ holds the reason. The log file is the only link between the two
 * processes, and log() rereads it in full on each call.
 */
#include "support/relay_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace ragbox::test {

namespace {

std::string findNode() {
  for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node", "/usr/bin/nodejs"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

RelayProcess::RelayProcess(const std::vector<std::string>& args)
    : RelayProcess(std::string(), args) {}

RelayProcess::RelayProcess(const std::string& script, const std::vector<std::string>& args) {
  const std::string node = findNode();
  if (node.empty()) {
    problem_ = "Node.js is not installed (bash tools/setup.sh installs it)";
    return;
  }
  static int serial = 0;
  logFile_ = std::filesystem::temp_directory_path() /
             ("ragbox-relay-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".log");
  const std::string path = script.empty() ? std::string(RAGBOX_RELAY_SCRIPT)
                                          : std::string(RAGBOX_TEST_TOOLS_DIR) + "/" + script;
  std::vector<std::string> argv{node, path, "--port", "0"};
  argv.insert(argv.end(), args.begin(), args.end());
  // raw points into the strings of argv, so argv must not change from here to the exec. Built
  // before the fork, it leaves the child only system calls to make.
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  // O_CLOEXEC closes this descriptor at the exec; the copies that dup2() puts on 1 and 2 do not
  // inherit the flag and stay open.
  const int out = ::open(logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(out);
  const std::regex listening("listening port=(\\d+)");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch m;
    const std::string text = log();
    if (std::regex_search(text, m, listening)) {
      port_ = std::stoi(m[1]);
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid() has reaped the child, so its number may be reused; -1 keeps kill() from
      // signalling a stranger.
      pid_ = -1;
      problem_ = "the relay ended at once: " + log();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The child may still run here, so pid_ stays set and the destructor ends it.
  problem_ = "the relay did not say it listens within 20 s: " + log();
}

RelayProcess::~RelayProcess() {
  kill();
  std::error_code ec;
  if (!logFile_.empty()) std::filesystem::remove(logFile_, ec);
}

void RelayProcess::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

std::string RelayProcess::log() const {
  std::ifstream in(logFile_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ragbox::test
