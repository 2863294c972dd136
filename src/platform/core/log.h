#pragma once

#include <spdlog/fmt/fmt.h>

#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rb::log {

enum class Level { Debug, Info, Error, Off };

// Sets up the console sink (standard error, so that tools can print JSON on standard output)
// and, when a folder is given, a rotating file in it. Safe to call again: the sinks are rebuilt.
void init(Level level, const std::filesystem::path& logFolder = {});
void setLevel(Level level);
bool parseLevel(std::string_view text, Level& out);

void write(Level level, std::string_view message);

template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Info, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Debug, fmt::format(format, std::forward<Args>(args)...));
}

struct Line {
  Level level;
  std::string text;
};

// The last lines written at info level or above, oldest first, for the state dump and tests.
std::vector<Line> recentLines();
inline constexpr std::size_t kRecentLineCount = 200;
void clearRecentLines();
const char* levelName(Level level);

}  // namespace rb::log
