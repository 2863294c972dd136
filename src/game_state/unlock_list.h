#pragma once

#include <string>
#include <string_view>
#include <vector>

// An unlock list is a string of entries "0" (unlocked) or "1" (locked) joined by ",", one per
// fighter (9) or arena (4) in index order. The stored list is the player's save data and may be
// short, long or damaged; every caller goes through these helpers so that such a list never
// crashes the game or unlocks something by accident. Entry 0 (the first fighter, the first
// arena) is owned from the first start and nothing locks it, so it reads as unlocked and is
// written as "0" whatever the stored list says: a damaged list never takes it away.
namespace UnlockList {

// True for entry 0, and otherwise only when entry `index` is exactly "0". A missing or
// unreadable entry counts as locked.
bool isUnlocked(std::string_view list, int index);

// The unlocked state of entries 0 to count-1, read as isUnlocked() reads them.
std::vector<bool> parse(std::string_view list, int count);

// The list with exactly `count` entries: entry 0 written as "0", other well-formed entries
// kept, extra ones dropped, and missing or unreadable ones written as "1" (locked).
std::string normalise(std::string_view list, int count);

// normalise(list, count) with entry `index` set to "0". An index outside 0 to count-1 changes
// no entry.
std::string unlock(std::string_view list, int index, int count);

}  // namespace UnlockList
