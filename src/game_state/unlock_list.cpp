/*
 * Reads the comma-separated unlock string and writes it back in a clean form. isUnlocked(),
 * parse() and build() all cut the list with split() and compare whole entries, so a blank or a
 * stray character never reads as unlocked. normalise() and unlock() both go through build(), which
 * writes a new list of the asked length instead of patching the old one.
 */
#include "game_state/unlock_list.h"

namespace UnlockList {
namespace {

// The views point into the caller's text and must not outlive it. "0,,1" gives "0", "" and "1"; an
// empty list gives one empty entry.
std::vector<std::string_view> split(std::string_view list) {
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) {
      entries.push_back(list.substr(start));
      return entries;
    }
    entries.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
}

bool wellFormed(std::string_view entry) {
  return entry == "0" || entry == "1";
}

std::string build(std::string_view list, int count, int unlockIndex) {
  const std::vector<std::string_view> entries = split(list);
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    const auto at = static_cast<std::size_t>(i);
    // The -1 from normalise() matches no entry. The list "1,1,x" with count 4 and unlockIndex 1
    // becomes "0,0,1,1".
    if (i == unlockIndex || i == 0) {
      out += '0';
    } else if (at < entries.size() && wellFormed(entries[at])) {
      out += entries[at];
    } else {
      out += '1';
    }
  }
  return out;
}

}  // namespace

bool isUnlocked(std::string_view list, int index) {
  if (index < 0) return false;
  if (index == 0) return true;
  const std::vector<std::string_view> entries = split(list);
  const auto at = static_cast<std::size_t>(index);
  return at < entries.size() && entries[at] == "0";
}

std::vector<bool> parse(std::string_view list, int count) {
  const std::vector<std::string_view> entries = split(list);
  // A negative count gives an empty result; cast directly, it would become a huge size.
  std::vector<bool> unlocked(count > 0 ? static_cast<std::size_t>(count) : 0, false);
  for (std::size_t i = 0; i < unlocked.size() && i < entries.size(); ++i) {
    unlocked[i] = entries[i] == "0";
  }
  if (!unlocked.empty()) unlocked[0] = true;
  return unlocked;
}

std::string normalise(std::string_view list, int count) {
  return build(list, count, -1);
}

std::string unlock(std::string_view list, int index, int count) {
  return build(list, count, index);
}

}  // namespace UnlockList
