// A stand-in for the desktop's opener in tests: it writes down how it was started (its parent's
// process id, then every argument ending in a NUL byte) into the file named by
// RAGBOX_ARGV_RECORD, and exits with RAGBOX_ARGV_EXIT (0 when unset).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("RAGBOX_ARGV_RECORD");
  if (record != nullptr && *record != '\0') {
    std::ofstream out(record, std::ios::binary | std::ios::trunc);
    out << getppid() << '\n';
    for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
  }
  const char* code = std::getenv("RAGBOX_ARGV_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
