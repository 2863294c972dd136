/*
 * Replaces a file through a neighbouring temporary and a rename, and finds the running program's
 * folder from a Linux /proc link.
 */
#include "platform/core/files.h"

#include <fstream>

namespace rb {

bool writeFileWhole(const std::filesystem::path& file, std::string_view bytes, std::string& error) {
  std::filesystem::path temp = file;
  temp += ".part";
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = file.string() + ": cannot be written";
      return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a late write error, such as a full disk, into the stream's state before
    // the check; the destructor would swallow it.
    out.flush();
    if (!out) {
      error = file.string() + ": writing it failed";
      out.close();
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    // The message is read first, since remove overwrites ec.
    error = file.string() + ": " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

std::filesystem::path executableFolder() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && self.has_parent_path()) return self.parent_path();
#endif
  return {};
}

}  // namespace rb
