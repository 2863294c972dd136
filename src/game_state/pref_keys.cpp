/*
 * Connects the declared preference keys to the store and lists them as rows that other code can
 * walk. A single key's get() supplies its declared default, and set() changes the store without
 * flushing. all() builds its table once, on first use, and dumpPreferenceKeys() walks it to read
 * each key by its type.
 */
#include "game_state/pref_keys.h"

#include <spdlog/fmt/fmt.h>

#include <map>

#include "platform/storage/pref_store.h"

int IntPref::get() const {
  return rb::preferences().getInt(key, defaultValue);
}

void IntPref::set(int value) const {
  rb::preferences().setInt(key, value);
}

std::string StringPref::get() const {
  return rb::preferences().getString(key, defaultValue);
}

void StringPref::set(std::string_view value) const {
  rb::preferences().setString(key, value);
}

namespace PrefKeys {

IntPref AdsIndex(int index) {
  // The keys are made once and kept for the life of the process, because an IntPref only
  // views its key. Map nodes never move, so the views stay valid as more keys are made.
  static std::map<int, std::string> keys;
  auto it = keys.find(index);
  // The index is also the default value, so AdsIndex(3) has the key "AdsIndex3" and reads as 3
  // until something is stored, which gives the entries their starting order.
  if (it == keys.end()) it = keys.emplace(index, fmt::format("AdsIndex{}", index)).first;
  return IntPref{it->second, index,
                 "Position of cross-promotion entry i in the rotating order (default i)", false};
}

// The rows are entered by hand, so a new key declared in the header appears in the table and in
// the dump only once it is added here too.
const std::vector<Entry>& all() {
  static const std::vector<Entry> table = [] {
    std::vector<Entry> rows;
    auto addInt = [&rows](const IntPref& pref) {
      // An int row leaves the string default empty and a string row sets the int default to 0; the
      // type tells which of the two applies.
      rows.push_back(Entry{
          pref.key, Entry::Type::Int, pref.defaultValue, {}, pref.meaning, pref.flushedByWriter});
    };
    auto addString = [&rows](const StringPref& pref) {
      rows.push_back(Entry{pref.key, Entry::Type::String, 0, pref.defaultValue, pref.meaning,
                           pref.flushedByWriter});
    };
    addInt(Coins);
    addString(Players);
    addString(Arenas);
    addInt(Rate);
    addInt(Like);
    addInt(SingleScore);
    addInt(showad);
    addInt(sound);
    addInt(remindLater);
    addInt(LatestAds1);
    for (int i = 0; i < AdsIndexCount; ++i) addInt(AdsIndex(i));
    addInt(gpcount);
    addInt(israted1);
    addInt(winStreak);
    addInt(bestWinStreak);
    addInt(onlineWins);
    addInt(onlineLosses);
    addInt(reducedMotion);
    addString(difficulty);
    addInt(windowWidth);
    addInt(windowHeight);
    addString(renderQuality);
    for (const IntPref* setting : {&musicVolume, &effectsVolume, &fullScreen, &vsync, &frameCounter,
                                   &textSize, &highContrast, &holdToToggle})
      addInt(*setting);
    addString(language);
    addString(padPlayer1);
    addString(padPlayer2);
    addString(keysPlayer1);
    addString(keysPlayer2);
    return rows;
  }();
  return table;
}

}  // namespace PrefKeys

rb::Json dumpPreferenceKeys() {
  rb::Json out = rb::Json::object();
  // Values are read directly from the store, without the clamping that GlobalValues applies, so a
  // damaged number shows as it is.
  const rb::PrefStore& store = rb::preferences();
  for (const PrefKeys::Entry& entry : PrefKeys::all()) {
    const std::string key(entry.key);
    if (entry.type == PrefKeys::Entry::Type::Int) {
      out[key] = store.getInt(entry.key, entry.intDefault);
    } else {
      out[key] = store.getString(entry.key, entry.stringDefault);
    }
  }
  return out;
}
