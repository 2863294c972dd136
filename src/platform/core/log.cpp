#include "platform/core/log.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten/console.h>
#include <spdlog/sinks/base_sink.h>
#endif

#include <mutex>

namespace rb::log {
namespace {

struct State {
  std::mutex mutex;
  std::deque<Line> recent;
  Level level = Level::Info;
  std::shared_ptr<spdlog::logger> logger;
};

State& state() {
  static State instance;
  return instance;
}

spdlog::level::level_enum toSpd(Level level) {
  switch (level) {
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Info:
      return spdlog::level::info;
    case Level::Error:
      return spdlog::level::err;
    case Level::Off:
      return spdlog::level::off;
  }
  return spdlog::level::info;
}

#if defined(__EMSCRIPTEN__)
// The browser's console has a level of its own for every line. The game's error lines (which
// include routine diagnostics, such as a fighter's fist touching its own arm) are shown as
// warnings, keeping their "[error]" tag; the console's error level is left to failures of the
// page itself (a file that does not load, the runtime stopping), so that one stands out.
class BrowserConsoleSink : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string text(formatted.data(), formatted.size());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (msg.level >= spdlog::level::warn) {
      emscripten_console_warn(text.c_str());
    } else {
      emscripten_console_log(text.c_str());
    }
  }
  void flush_() override {}
};
using ConsoleSink = BrowserConsoleSink;
#else
using ConsoleSink = spdlog::sinks::stderr_color_sink_mt;
#endif

std::shared_ptr<spdlog::logger> makeConsoleLogger() {
  auto sink = std::make_shared<ConsoleSink>();
  auto logger = std::make_shared<spdlog::logger>("ragbox", sink);
  logger->set_pattern("[%l] %v");
  return logger;
}

}  // namespace

void init(Level level, const std::filesystem::path& logFolder) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<spdlog::sink_ptr> sinks;
  sinks.push_back(std::make_shared<ConsoleSink>());
  if (!logFolder.empty()) {
    // A log file that cannot be opened (read-only folder) must not stop the game: keep the
    // console only and say so there.
    try {
      std::filesystem::create_directories(logFolder);
      sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          (logFolder / "ragbox.log").string(), 1024 * 1024, 3));
    } catch (const std::exception& e) {
      sinks.front()->log(spdlog::details::log_msg(
          "ragbox", spdlog::level::err,
          fmt::format("cannot open the log file in {}: {}", logFolder.string(), e.what())));
    }
  }
  s.logger = std::make_shared<spdlog::logger>("ragbox", sinks.begin(), sinks.end());
  s.logger->set_pattern("[%l] %v");
  s.level = level;
  s.logger->set_level(toSpd(level));
  s.logger->flush_on(spdlog::level::err);
}

void setLevel(Level level) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.level = level;
  if (s.logger) s.logger->set_level(toSpd(level));
}

bool parseLevel(std::string_view text, Level& out) {
  if (text == "debug") out = Level::Debug;
  else if (text == "info") out = Level::Info;
  else if (text == "error") out = Level::Error;
  else if (text == "off") out = Level::Off;
  else return false;
  return true;
}

const char* levelName(Level level) {
  switch (level) {
    case Level::Debug:
      return "debug";
    case Level::Info:
      return "info";
    case Level::Error:
      return "error";
    case Level::Off:
      return "off";
  }
  return "info";
}

void write(Level level, std::string_view message) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.logger) s.logger = makeConsoleLogger();
  // The in-memory record keeps info and error lines whatever the console level, because the
  // state dump is how tests read what the game said.
  if (level != Level::Debug) {
    s.recent.push_back(Line{level, std::string(message)});
    if (s.recent.size() > kRecentLineCount) s.recent.pop_front();
  }
  if (level >= s.level && s.level != Level::Off) s.logger->log(toSpd(level), message);
}

std::vector<Line> recentLines() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return {s.recent.begin(), s.recent.end()};
}

void clearRecentLines() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.recent.clear();
}

}  // namespace rb::log
