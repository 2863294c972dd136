#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ragbox::test {

// The relay of online matches run as its own process on a free loopback port, for tests that
// connect real clients to it. Its log goes to a file that the test can read. The process is
// ended when the object goes.
class RelayProcess {
 public:
  explicit RelayProcess(const std::vector<std::string>& args = {});
  // Another relay script of the tests' own (tests/tools/NAME), with the same port and log.
  RelayProcess(const std::string& script, const std::vector<std::string>& args);
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  // Empty when the relay did not start; then problem() says why.
  bool running() const { return port_ > 0; }
  const std::string& problem() const { return problem_; }
  int port() const { return port_; }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_); }
  std::string log() const;
  // Ends the relay at once, as a crash or a pulled cable would.
  void kill();

 private:
  std::filesystem::path logFile_;
  int pid_ = -1;
  int port_ = 0;
  std::string problem_;
};

}  // namespace ragbox::test
