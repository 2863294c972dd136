/*
 * Holds the rules for state shared between scenes: how stored counts are bounded, how changes
 * reach the disk and how the advert identifiers are loaded. Getters of stored values ask the
 * preference store on each call and keep no copy, while the match flags, scores and choices are
 * plain static fields. Setters go through the two commit helpers below, which write one key at a
 * time. The capped counts are clamped both on writing and on reading, so callers do not have to
 * check the range.
 */
#include "game_state/global_values.h"

#include <algorithm>
#include <optional>

#include "game_state/pref_keys.h"
#include "platform/core/log.h"
#include "platform/core/settings_reader.h"
#include "platform/storage/pref_store.h"

namespace {

// The result of the commit is handed back so that a setter's caller can tell a refused write from
// a saved one.
bool setIntAndFlush(const IntPref& pref, int value) {
  return rb::preferences().commit({{std::string(pref.key), value}});
}

bool setStringAndFlush(const StringPref& pref, std::string_view value) {
  return rb::preferences().commit({{std::string(pref.key), std::string(value)}});
}

// Reads a count that is never negative and never above its cap. A stored value outside that
// range can only come from a damaged or edited store; it is logged once for each value seen
// (the balance is read every frame) and read as the nearer bound.
int readBounded(const IntPref& pref, int cap, std::optional<int>& lastReported) {
  const int stored = pref.get();
  const int bounded = std::clamp(stored, 0, cap);
  // An empty lastReported differs from every int, so the first bad value is logged. With -5
  // stored, the first read logs and returns 0, later reads return 0 silently, and a change to -7
  // is logged again.
  if (bounded != stored && lastReported != stored) {
    lastReported = stored;
    rb::log::error("The stored {} is {}, outside 0 to {}; it reads as {}", pref.key, stored, cap,
                   bounded);
  }
  return bounded;
}

// An identifier is sent to the ad network as it is, so blank or control characters in it can
// only be a mistake in the file.
bool validIdentifier(const std::string& text) {
  if (text.empty()) return false;
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
  // would be refused as if they were control characters.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

int GlobalValues::addCapped(int value, int delta, int cap) {
  // The sum is made in a wider type because two ints can exceed int: 999,999,999 + 2,000,000,000
  // is clamped to the cap instead of overflowing. In the other direction, 300 - 500 gives 0.
  const long long sum = static_cast<long long>(value) + delta;
  return static_cast<int>(std::clamp<long long>(sum, 0, cap));
}

int GlobalValues::Coins() {
  // Each bounded getter has its own record, so a bad value under one key does not silence the
  // report for another.
  static std::optional<int> reported;
  return readBounded(PrefKeys::Coins, coinCap, reported);
}
bool GlobalValues::setCoins(int value) {
  return setIntAndFlush(PrefKeys::Coins, std::clamp(value, 0, coinCap));
}
std::string GlobalValues::Players() {
  return PrefKeys::Players.get();
}
bool GlobalValues::setPlayers(std::string_view value) {
  return setStringAndFlush(PrefKeys::Players, value);
}
std::string GlobalValues::Arenas() {
  return PrefKeys::Arenas.get();
}
bool GlobalValues::setArenas(std::string_view value) {
  return setStringAndFlush(PrefKeys::Arenas, value);
}
int GlobalValues::Rate() {
  return PrefKeys::Rate.get();
}
bool GlobalValues::setRate(int value) {
  return setIntAndFlush(PrefKeys::Rate, value);
}
int GlobalValues::Like() {
  return PrefKeys::Like.get();
}
bool GlobalValues::setLike(int value) {
  return setIntAndFlush(PrefKeys::Like, value);
}
int GlobalValues::Score() {
  static std::optional<int> reported;
  return readBounded(PrefKeys::SingleScore, scoreCap, reported);
}
bool GlobalValues::setScore(int value) {
  return setIntAndFlush(PrefKeys::SingleScore, std::clamp(value, 0, scoreCap));
}

int GlobalValues::OnlineWins() {
  static std::optional<int> reported;
  return readBounded(PrefKeys::onlineWins, scoreCap, reported);
}
int GlobalValues::OnlineLosses() {
  static std::optional<int> reported;
  return readBounded(PrefKeys::onlineLosses, scoreCap, reported);
}
bool GlobalValues::addOnlineResult(bool won) {
  const IntPref& pref = won ? PrefKeys::onlineWins : PrefKeys::onlineLosses;
  // Counting starts from the bounded value, so a stored -3 reads as 0 and one more result stores
  // 1. At the cap the count stays where it is.
  const int count = addCapped(won ? OnlineWins() : OnlineLosses(), 1, scoreCap);
  return setIntAndFlush(pref, count);
}

::Difficulty GlobalValues::Difficulty() {
  const std::string stored = PrefKeys::difficulty.get();
  // The match is exact, case included, so "Easy" is not recognised and gives Normal.
  if (const auto level = difficultyFromName(stored)) return *level;
  return ::Difficulty::Normal;
}
void GlobalValues::setDifficulty(::Difficulty level) {
  setStringAndFlush(PrefKeys::difficulty, difficultyName(level));
}

void GlobalValues::resetMatchFlags() {
  Player1Down = false;
  Player2Down = false;
  IsGameStart = false;
  ISGameOver = false;
  PlayerDownName.clear();
}

void GlobalValues::resetForNewProcess() {
  // The values below repeat the initialisers in the class, so a changed default or a new static
  // field has to be entered in both places.
  resetMatchFlags();
  blueScore = 0;
  redScore = 0;
  cameraReached = false;
  numberOfScreens = 0;
  player1Id = 0;
  player2Id = 7;
  arenaId = 0;
  isAmazon = false;
  bannerID1 = kDefaultBannerId;
  bannerID2 = kDefaultBannerId;
  interstitialID = kDefaultInterstitialId;
  videoID = kDefaultVideoId;
}

bool GlobalValues::loadSettings(const std::filesystem::path& file) {
  // Every field is checked before any is applied, so a bad file changes nothing.
  rb::SettingsReader reader;
  std::optional<std::string> banner;
  std::optional<std::string> interstitial;
  std::optional<std::string> video;
  if (reader.load(file)) {
    auto read = [&](const char* field) -> std::optional<std::string> {
      std::optional<std::string> value = reader.text(field);
      // Only a value that was read but is malformed is reported here; an absent one is passed on
      // as it came from the reader.
      if (value && !validIdentifier(*value)) {
        reader.fail(field, "a non-empty string without spaces");
        return std::nullopt;
      }
      return value;
    };
    banner = read("bannerID");
    interstitial = read("interstitialID");
    video = read("videoID");
  }
  // The dereferences further down rely on this check: finish() must return false whenever the load
  // or one of the three reads failed, since the optionals may then be empty.
  if (!reader.finish()) {
    rb::log::error("The advert settings are refused: {}; the test units stay in use",
                   reader.error());
    return false;
  }

  // Both banners are served by the same unit, so one field fills both.
  bannerID1 = *banner;
  bannerID2 = *banner;
  interstitialID = *interstitial;
  videoID = *video;
  return true;
}

rb::Json dumpGlobalValues() {
  rb::Json out = rb::Json::object();
  out["Player1Down"] = GlobalValues::Player1Down;
  out["Player2Down"] = GlobalValues::Player2Down;
  out["IsGameStart"] = GlobalValues::IsGameStart;
  out["ISGameOver"] = GlobalValues::ISGameOver;
  out["PlayerDownName"] = GlobalValues::PlayerDownName;
  out["blueScore"] = GlobalValues::blueScore;
  out["redScore"] = GlobalValues::redScore;
  out["cameraReached"] = GlobalValues::cameraReached;
  out["numberOfScreens"] = GlobalValues::numberOfScreens;
  out["player1Id"] = GlobalValues::player1Id;
  out["player2Id"] = GlobalValues::player2Id;
  out["arenaId"] = GlobalValues::arenaId;
  out["isAmazon"] = GlobalValues::isAmazon;
  out["bannerID1"] = GlobalValues::bannerID1;
  out["bannerID2"] = GlobalValues::bannerID2;
  out["interstitialID"] = GlobalValues::interstitialID;
  out["videoID"] = GlobalValues::videoID;
  out["playersPrice"] = GlobalValues::playersPrice;
  out["arenasPrice"] = GlobalValues::arenasPrice;
  // From here on the values come through the getters, so a stored balance of -5 appears as 0;
  // dumpPreferenceKeys() shows the number as stored.
  out["Coins"] = GlobalValues::Coins();
  out["Players"] = GlobalValues::Players();
  out["Arenas"] = GlobalValues::Arenas();
  out["Rate"] = GlobalValues::Rate();
  out["Like"] = GlobalValues::Like();
  out["Score"] = GlobalValues::Score();
  out["Difficulty"] = std::string(difficultyName(GlobalValues::Difficulty()));
  return out;
}
