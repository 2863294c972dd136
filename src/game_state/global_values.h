#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "game_state/difficulty.h"
#include "platform/core/json.h"

// The state that outlives one scene. Every member is static: it exists once per process, keeps
// its value across scene loads and is lost when the process ends. Only the preference-backed
// properties (Coins, Players, Arenas, Rate, Like, Score) persist across launches.
class GlobalValues {
 public:
  GlobalValues() = delete;

  // Match flags, which every match scene puts back to these values when it starts.
  static inline bool Player1Down = false;
  static inline bool Player2Down = false;
  static inline bool IsGameStart = false;
  static inline bool ISGameOver = false;
  // "p1" or "p2" once a fighter has gone down this round; empty while nobody has.
  static inline std::string PlayerDownName;

  // The score of the match in progress and the choices that carry from scene to scene.
  static inline int blueScore = 0;
  static inline int redScore = 0;
  static inline bool cameraReached = false;
  static inline int numberOfScreens = 0;
  static inline int player1Id = 0;
  static inline int player2Id = 7;
  static inline int arenaId = 0;
  static inline bool isAmazon = false;

  // The ad network's unit identifiers. They are build settings, read from
  // assets/settings/ads.json by loadSettings(); until then they hold the test units below.
  static constexpr std::string_view kDefaultBannerId = "ragbox-banner-test-0001";
  static constexpr std::string_view kDefaultInterstitialId = "ragbox-interstitial-test-0001";
  static constexpr std::string_view kDefaultVideoId = "ragbox-rewarded-test-0001";
  static inline std::string bannerID1{kDefaultBannerId};
  static inline std::string bannerID2{kDefaultBannerId};
  static inline std::string interstitialID{kDefaultInterstitialId};
  static inline std::string videoID{kDefaultVideoId};

  // Coins needed to unlock each fighter and arena; entry 0 is unlocked from the start.
  static constexpr int fighterCount = 9;
  static constexpr int arenaCount = 4;
  static constexpr std::array<int, fighterCount> playersPrice{0,    500,  1000, 1500, 2000,
                                                              3000, 4000, 5500, 7000};
  static constexpr std::array<int, arenaCount> arenasPrice{0, 2000, 4000, 7000};

  // The balance and the win count stay between 0 and these caps, so that no reward can wrap
  // them round and the coin label always shows the whole number.
  static constexpr int coinCap = 999'999'999;
  static constexpr int scoreCap = 999'999'999;
  // value + delta, kept between 0 and cap without overflowing on the way.
  static int addCapped(int value, int delta, int cap);

  // Preference-backed properties. Each getter reads the store with its default; each setter
  // writes the value and commits the store at once, so a reward is never lost to a crash. A
  // setter returns false, with the value in memory left as the disk holds it, when the disk
  // refuses: callers show the player the new value only after a true.
  // Coins and Score read a stored value below 0 as 0 and one above the cap as the cap, and
  // their setters store the value held to the same range.
  static int Coins();
  static bool setCoins(int value);
  // The unlock lists are stored unchanged; read them with the UnlockList helpers.
  static std::string Players();
  static bool setPlayers(std::string_view value);
  static std::string Arenas();
  static bool setArenas(std::string_view value);
  static int Rate();
  static bool setRate(int value);
  static int Like();
  static bool setLike(int value);
  static int Score();
  static bool setScore(int value);
  // The player's record in online matches, read like Score. An online match pays no coins
  // and counts for neither the single-player wins nor the leaderboard's win streak, which are
  // earned against the computer: nothing checks who the other player of an online match is
  // (one person can play both sides), so those rewards would come free. addOnlineResult adds
  // one win or one loss and commits it at once; false, with nothing changed, when the disk
  // refuses.
  static int OnlineWins();
  static int OnlineLosses();
  static bool addOnlineResult(bool won);
  // The computer opponent's level. A stored name that is none of the three (a damaged or
  // hand-edited store) reads as Normal.
  static ::Difficulty Difficulty();
  static void setDifficulty(::Difficulty level);

  // Puts the five match flags back to their initial values; scores and choices stay.
  static void resetMatchFlags();
  // Puts every static field back to its value at process start (the preference store is not
  // touched). Tests use it to stand in for a restart.
  static void resetForNewProcess();

  // Reads the advert unit identifiers from a settings file: an object with the non-empty
  // strings "bannerID", "interstitialID" and "videoID" and nothing else but a comment. A bad
  // file is refused with an error naming the file and the field, and changes nothing.
  static bool loadSettings(const std::filesystem::path& file);
};

// Every static field and property of GlobalValues by its name, for the state dump.
rb::Json dumpGlobalValues();
