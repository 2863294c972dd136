#include "game_state/global_values.h"

#include <fstream>
#include <optional>

#include "game_state/pref_keys.h"
#include "platform/core/log.h"
#include "platform/storage/pref_store.h"

namespace {

void setIntAndFlush(const IntPref& pref, int value) {
  pref.set(value);
  rb::preferences().flush();
}

void setStringAndFlush(const StringPref& pref, std::string_view value) {
  pref.set(value);
  rb::preferences().flush();
}

// An identifier is sent to the ad network as it is, so blank or control characters in it can
// only be a mistake in the file.
bool validIdentifier(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

int GlobalValues::Coins() {
  return PrefKeys::Coins.get();
}
void GlobalValues::setCoins(int value) {
  setIntAndFlush(PrefKeys::Coins, value);
}
std::string GlobalValues::Players() {
  return PrefKeys::Players.get();
}
void GlobalValues::setPlayers(std::string_view value) {
  setStringAndFlush(PrefKeys::Players, value);
}
std::string GlobalValues::Arenas() {
  return PrefKeys::Arenas.get();
}
void GlobalValues::setArenas(std::string_view value) {
  setStringAndFlush(PrefKeys::Arenas, value);
}
int GlobalValues::Rate() {
  return PrefKeys::Rate.get();
}
void GlobalValues::setRate(int value) {
  setIntAndFlush(PrefKeys::Rate, value);
}
int GlobalValues::Like() {
  return PrefKeys::Like.get();
}
void GlobalValues::setLike(int value) {
  setIntAndFlush(PrefKeys::Like, value);
}
int GlobalValues::Score() {
  return PrefKeys::SingleScore.get();
}
void GlobalValues::setScore(int value) {
  setIntAndFlush(PrefKeys::SingleScore, value);
}

::Difficulty GlobalValues::Difficulty() {
  const std::string stored = PrefKeys::difficulty.get();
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
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    rb::log::error("Cannot read the advert settings {}; the test units stay in use", file.string());
    return false;
  }
  const rb::Json root = rb::Json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) {
    rb::log::error("The advert settings {} are not valid JSON; the test units stay in use",
                   file.string());
    return false;
  }
  if (!root.is_object()) {
    rb::log::error("The advert settings {} must be a JSON object; the test units stay in use",
                   file.string());
    return false;
  }

  // Every field is checked before any is applied, so a bad file changes nothing.
  auto read = [&](const char* field) -> std::optional<std::string> {
    const auto it = root.find(field);
    if (it == root.end()) {
      rb::log::error("The advert settings {} have no field \"{}\"; the test units stay in use",
                     file.string(), field);
      return std::nullopt;
    }
    if (!it->is_string() || !validIdentifier(it->get<std::string>())) {
      rb::log::error(
          "The advert settings {}: field \"{}\" must be a non-empty string without "
          "spaces; the test units stay in use",
          file.string(), field);
      return std::nullopt;
    }
    return it->get<std::string>();
  };
  const std::optional<std::string> banner = read("bannerID");
  if (!banner) return false;
  const std::optional<std::string> interstitial = read("interstitialID");
  if (!interstitial) return false;
  const std::optional<std::string> video = read("videoID");
  if (!video) return false;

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
  out["Coins"] = GlobalValues::Coins();
  out["Players"] = GlobalValues::Players();
  out["Arenas"] = GlobalValues::Arenas();
  out["Rate"] = GlobalValues::Rate();
  out["Like"] = GlobalValues::Like();
  out["Score"] = GlobalValues::Score();
  out["Difficulty"] = std::string(difficultyName(GlobalValues::Difficulty()));
  return out;
}
