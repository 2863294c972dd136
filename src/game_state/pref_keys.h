#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json.h"

// A preference kept as an int: its key, the default every read passes, and what it means.
// It converts to its key, so it can be handed to the store directly.
struct IntPref {
  std::string_view key;
  int defaultValue;
  std::string_view meaning;
  // True when the code that writes the key flushes the store at once.
  bool flushedByWriter;

  constexpr operator std::string_view() const { return key; }
  // Reads the current store with this key's default.
  int get() const;
  // Writes the current store without flushing; the value reaches disk at the next flush.
  void set(int value) const;
};

// A preference kept as a string; see IntPref.
struct StringPref {
  std::string_view key;
  std::string_view defaultValue;
  std::string_view meaning;
  bool flushedByWriter;

  constexpr operator std::string_view() const { return key; }
  std::string get() const;
  void set(std::string_view value) const;
};

// Every key the game keeps in the preference store, each declared once here with its type,
// default and meaning. Code that reads or writes a preference names it through this table,
// never with a string literal, so a misspelt key cannot silently read its default forever.
namespace PrefKeys {

inline constexpr IntPref Coins{"Coins", 500, "Coin balance (GlobalValues::Coins)", true};
inline constexpr StringPref Players{"Players", "0,1,1,1,1,1,1,1,1",
                                    "Fighter unlock list (GlobalValues::Players)", true};
inline constexpr StringPref Arenas{"Arenas", "0,1,1,1", "Arena unlock list (GlobalValues::Arenas)",
                                   true};
inline constexpr IntPref Rate{
    "Rate", 0, "1 once the reward for rating the game has been granted (GlobalValues::Rate)", true};
inline constexpr IntPref Like{
    "Like", 0, "1 once the reward for liking the game's page has been granted (GlobalValues::Like)",
    true};
inline constexpr IntPref SingleScore{
    "SingleScore", 0, "Matches won against the computer (GlobalValues::Score)", true};
inline constexpr IntPref showad{
    "showad", 1, "Pacing counter for full-screen adverts between rounds: 1 or 2", false};
inline constexpr IntPref sound{"sound", 1, "Sound on (non-zero) or off (0)", false};
inline constexpr IntPref remindLater{
    "remindLater", 0,
    "1 once the player has opened the rating link from the home screen; the rating panel is "
    "then no longer offered",
    false};
inline constexpr IntPref LatestAds1{
    "LatestAds1", 0, "1 once the order of the cross-promotion entries has been initialised", false};
// "AdsIndex0" to "AdsIndex15": the position of cross-promotion entry i in the rotating order.
inline constexpr int AdsIndexCount = 16;
IntPref AdsIndex(int index);
inline constexpr IntPref gpcount{
    "gpcount", 0, "Games-played count consulted by the rating gate; nothing sets it", false};
inline constexpr IntPref israted1{"israted1", 0, "1 once the player has accepted the rating prompt",
                                  false};

inline constexpr IntPref winStreak{
    "winStreak", 0, "Matches won against the computer in a row, up to now; a lost match ends it",
    false};
inline constexpr IntPref bestWinStreak{
    "bestWinStreak", 0,
    "The longest run of matches won against the computer; reported to the leaderboard", false};
inline constexpr IntPref onlineWins{
    "onlineWins", 0,
    "Online matches won, a win by forfeit included (GlobalValues::addOnlineResult)", true};
inline constexpr IntPref onlineLosses{
    "onlineLosses", 0, "Online matches lost, leaving one included (GlobalValues::addOnlineResult)",
    true};
inline constexpr IntPref reducedMotion{
    "reducedMotion", 0,
    "1 when the player has asked for reduced motion: no camera shake on hits and no slow-motion "
    "zoom on a knock-down",
    false};
// The computer opponent's level, chosen on the single-player selection screen: "easy",
// "normal" or "hard". Written through GlobalValues, which flushes at once.
inline constexpr StringPref difficulty{
    "difficulty", "normal",
    "Level of the computer opponent: easy, normal or hard (GlobalValues::Difficulty)", true};

// Keys of the desktop build's own: the window and how richly it draws. Written when the window
// closes (the size) or when --quality is given, and flushed with the store at the end of a run.
inline constexpr IntPref windowWidth{
    "windowWidth", 1280, "Width of the game's window in screen units, remembered between runs",
    false};
inline constexpr IntPref windowHeight{
    "windowHeight", 720, "Height of the game's window in screen units, remembered between runs",
    false};
inline constexpr StringPref renderQuality{
    "renderQuality", "medium",
    "Rendering quality of windowed runs: low, medium or high (set with --quality)", false};

// The player's settings, changed on the settings screen and applied at once. Each is checked
// on every read (see front_end/settings_menu.h): a stored value out of its range is logged and
// read as the default, so a damaged store can never leave the game silent or unreadable.
inline constexpr IntPref musicVolume{"musicVolume", 100, "Music volume in percent, 0 to 100",
                                     true};
inline constexpr IntPref effectsVolume{"effectsVolume", 100,
                                       "Sound-effect volume in percent, 0 to 100", true};
inline constexpr IntPref fullScreen{
    "fullScreen", 0, "1 when windowed runs fill the screen (the settings, F11 or Alt+Enter)", true};
inline constexpr IntPref vsync{"vsync", 1,
                               "1 when windowed runs wait for the display between frames", true};
inline constexpr IntPref frameCounter{"frameCounter", 0,
                                      "1 when a frame-rate counter shows in a corner", true};
inline constexpr IntPref textSize{"textSize", 100, "Size of on-screen text in percent: 100, 125 or 150",
                                  true};
inline constexpr IntPref highContrast{
    "highContrast", 0, "1 when every text is drawn on a solid dark background", true};
inline constexpr IntPref holdToToggle{
    "holdToToggle", 0,
    "1 when a tap on crouch, punch or walk holds it until the next tap, for players who cannot "
    "hold a key",
    true};
inline constexpr StringPref language{
    "language", "en", "Language of the on-screen texts: en, or a catalogue of assets/lang", true};
inline constexpr StringPref padPlayer1{
    "padPlayer1", "",
    "Player 1's pad buttons (punch, double punch, forward, crouch) by name; empty for the pad's "
    "default map",
    true};
inline constexpr StringPref padPlayer2{"padPlayer2", "",
                                       "Player 2's pad buttons in the same order", true};
inline constexpr StringPref keysPlayer1{
    "keysPlayer1", "",
    "Player 1's keys (forwards, backwards, punch, double punch, crouch) by name; empty for the "
    "defaults D, A, F, G, S",
    true};
inline constexpr StringPref keysPlayer2{
    "keysPlayer2", "",
    "Player 2's keys in the same order; empty for the defaults Left, Right, K, L, Down", true};

// One row of the table, for code that walks every key (the state dump, tests).
struct Entry {
  enum class Type { Int, String };
  std::string_view key;
  Type type;
  int intDefault;
  std::string_view stringDefault;
  std::string_view meaning;
  bool flushedByWriter;
};

// Every key in table order, with the sixteen "AdsIndex" keys spelt out.
const std::vector<Entry>& all();

}  // namespace PrefKeys

// Every key of the table with the value a read returns now (the stored value or the default).
rb::Json dumpPreferenceKeys();
