/*
 * Checks the values the game keeps between and during matches: preference keys with defaults, the
 * GlobalValues properties stored through them, the unlock lists and the advert settings.
 * Properties such as Coins go through the process-wide preference store to a file, while match
 * flags, scores and chosen ids live in static memory. The fixture therefore resets both around
 * each test, and openStore() followed by resetForNewProcess() stands for a restart. Damaged input
 * is fed in directly, and the tests look at both the value read back and the error logged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game_state/global_values.h"
#include "game_state/pref_keys.h"
#include "game_state/unlock_list.h"
#include "platform/core/log.h"
#include "platform/storage/pref_store.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Every test gets a fresh process state and its own store file in a temporary folder.
class GameStateTest : public ::testing::Test {
 protected:
  // The log is cleared last, so errorLogged() sees only lines written by the test body.
  void SetUp() override {
    GlobalValues::resetForNewProcess();
    openStore();
    rb::log::clearRecentLines();
  }
  void TearDown() override {
    // The global pointer is cleared before the store it points to is destroyed; openStore() keeps
    // the same order.
    rb::setPreferences(nullptr);
    store_.reset();
    GlobalValues::resetForNewProcess();
  }

  // Closes the store and opens it again, as a restart of the game would.
  void openStore() {
    rb::setPreferences(nullptr);
    // The old store is closed before the file is opened again. Closing also writes values not yet
    // flushed, which the restart test relies on.
    store_.reset();
    store_ = std::make_unique<rb::PrefStore>(dir_ / "prefs.db");
    rb::setPreferences(store_.get());
  }

  // True only if a single line at Error level contains every text; texts spread over several lines
  // do not count. This ties a key or file name to its own message.
  bool errorLogged(const std::vector<std::string>& texts) {
    for (const rb::log::Line& line : rb::log::recentLines()) {
      bool all = line.level == rb::log::Level::Error;
      for (const std::string& text : texts) all = all && line.text.find(text) != std::string::npos;
      if (all) return true;
    }
    return false;
  }

  // Must be declared before dir_, which is initialised from it; members are built in declaration
  // order.
  ragbox::test::TempDir temp_;
  fs::path dir_ = temp_.path();
  std::unique_ptr<rb::PrefStore> store_;
};

TEST_F(GameStateTest, FreshInstallReadsEveryDefault) {
  // The comparison covers the whole dump, so a key that is added, removed or given another default
  // fails here until the table matches.
  const rb::Json expectedKeys = {
      {"Coins", 500},        {"Players", "0,1,1,1,1,1,1,1,1"},
      {"Arenas", "0,1,1,1"}, {"Rate", 0},
      {"Like", 0},           {"SingleScore", 0},
      {"showad", 1},         {"sound", 1},
      {"remindLater", 0},    {"LatestAds1", 0},
      {"AdsIndex0", 0},      {"AdsIndex1", 1},
      {"AdsIndex2", 2},      {"AdsIndex3", 3},
      {"AdsIndex4", 4},      {"AdsIndex5", 5},
      {"AdsIndex6", 6},      {"AdsIndex7", 7},
      {"AdsIndex8", 8},      {"AdsIndex9", 9},
      {"AdsIndex10", 10},    {"AdsIndex11", 11},
      {"AdsIndex12", 12},    {"AdsIndex13", 13},
      {"AdsIndex14", 14},    {"AdsIndex15", 15},
      {"gpcount", 0},        {"israted1", 0},
      {"winStreak", 0},      {"bestWinStreak", 0},
      {"onlineWins", 0},     {"onlineLosses", 0},
      {"reducedMotion", 0},
      {"difficulty", "normal"},
      {"windowWidth", 1280}, {"windowHeight", 720},
      {"renderQuality", "medium"},
      {"musicVolume", 100},  {"effectsVolume", 100},
      {"fullScreen", 0},     {"vsync", 1},
      {"frameCounter", 0},   {"textSize", 100},
      {"highContrast", 0},
      {"holdToToggle", 0},   {"language", "en"},        {"keysPlayer1", ""},
      {"keysPlayer2", ""},   {"padPlayer1", ""},        {"padPlayer2", ""},
  };
  EXPECT_EQ(dumpPreferenceKeys(), expectedKeys);
  EXPECT_EQ(PrefKeys::AdsIndex(7).get(), 7);
  // The typed key answers 7 from its default, while the raw read returns its fallback of -1:
  // reading a default does not store it.
  EXPECT_EQ(rb::preferences().getInt(PrefKeys::AdsIndex(7), -1), -1);  // nothing was written

  // This dump mixes static fields with stored properties. Score is the property kept under the
  // SingleScore key.
  const rb::Json expectedState = {
      {"Player1Down", false},
      {"Player2Down", false},
      {"IsGameStart", false},
      {"ISGameOver", false},
      {"PlayerDownName", ""},
      {"blueScore", 0},
      {"redScore", 0},
      {"cameraReached", false},
      {"numberOfScreens", 0},
      {"player1Id", 0},
      {"player2Id", 7},
      {"arenaId", 0},
      {"isAmazon", false},
      {"bannerID1", "ragbox-banner-test-0001"},
      {"bannerID2", "ragbox-banner-test-0001"},
      {"interstitialID", "ragbox-interstitial-test-0001"},
      {"videoID", "ragbox-rewarded-test-0001"},
      {"playersPrice", {0, 500, 1000, 1500, 2000, 3000, 4000, 5500, 7000}},
      {"arenasPrice", {0, 2000, 4000, 7000}},
      {"Coins", 500},
      {"Players", "0,1,1,1,1,1,1,1,1"},
      {"Arenas", "0,1,1,1"},
      {"Rate", 0},
      {"Like", 0},
      {"Score", 0},
      {"Difficulty", "normal"},
  };
  EXPECT_EQ(dumpGlobalValues(), expectedState);
}

TEST_F(GameStateTest, PropertiesFlushAtOnceAndSurviveARestart) {
  GlobalValues::setScore(3);
  // The balance starts from the default, so 500 + 50 = 550 is stored.
  GlobalValues::setCoins(GlobalValues::Coins() + 50);
  // Entry 1 of the default "0,1,1,1" turns to 0, which means owned, giving "0,0,1,1".
  GlobalValues::setArenas(UnlockList::unlock(GlobalValues::Arenas(), 1, GlobalValues::arenaCount));
  GlobalValues::setRate(1);
  GlobalValues::setLike(1);
  GlobalValues::setDifficulty(Difficulty::Hard);
  // Keys written without a flush wait for the next one.
  PrefKeys::sound.set(0);

  // A second reader of the same file sees the properties while the game still runs.
  {
    rb::PrefStore other(dir_ / "prefs.db");
    EXPECT_EQ(other.getInt(PrefKeys::SingleScore, 0), 3);
    EXPECT_EQ(other.getInt(PrefKeys::Coins, 0), 550);
    EXPECT_EQ(other.getString(PrefKeys::Arenas, ""), "0,0,1,1");
    // The fallback of 1 comes back because the 0 is still only in the first store's memory.
    EXPECT_EQ(other.getInt(PrefKeys::sound, 1), 1);
    EXPECT_EQ(other.getString(PrefKeys::difficulty, ""), "hard");
  }

  // These two are static fields with no key behind them; they are changed here so that the reset
  // can be seen to restore 7 and 0.
  GlobalValues::player2Id = 2;
  GlobalValues::blueScore = 2;
  openStore();
  GlobalValues::resetForNewProcess();
  EXPECT_EQ(GlobalValues::Score(), 3);
  EXPECT_EQ(GlobalValues::Coins(), 550);
  EXPECT_EQ(GlobalValues::Arenas(), "0,0,1,1");
  EXPECT_EQ(GlobalValues::Rate(), 1);
  EXPECT_EQ(GlobalValues::Like(), 1);
  EXPECT_EQ(GlobalValues::Difficulty(), Difficulty::Hard);
  EXPECT_EQ(PrefKeys::sound.get(), 0);  // reached disk on the orderly close
  EXPECT_EQ(GlobalValues::player2Id, 7);
  EXPECT_EQ(GlobalValues::blueScore, 0);
}

TEST_F(GameStateTest, ValuesOfTheWrongTypeReadAsDefaults) {
  // Written through the raw store, which accepts either type for a key; the mismatch shows only
  // when the property is read.
  rb::preferences().setString(PrefKeys::Coins, "lots");
  rb::preferences().setInt(PrefKeys::Players, 11);
  // A level that is none of the three, or not a string at all, plays as Normal.
  rb::preferences().setString(PrefKeys::difficulty, "brutal");
  EXPECT_EQ(GlobalValues::Difficulty(), Difficulty::Normal);
  rb::preferences().setInt(PrefKeys::difficulty, 2);
  EXPECT_EQ(GlobalValues::Difficulty(), Difficulty::Normal);
  EXPECT_EQ(GlobalValues::Coins(), 500);
  EXPECT_TRUE(errorLogged({"Coins", "a number"}));
  EXPECT_EQ(GlobalValues::Players(), "0,1,1,1,1,1,1,1,1");
  EXPECT_TRUE(errorLogged({"Players", "text"}));
  // Writing the property replaces the text with a number, so later reads no longer use the
  // default.
  GlobalValues::setCoins(40);
  EXPECT_EQ(GlobalValues::Coins(), 40);
}

// The balance and the win count read, and are stored, within 0 and their caps: a stored value
// outside is reported and read as the nearer bound, and adding never wraps round.
TEST_F(GameStateTest, CoinsAndWinsStayBetweenZeroAndTheirCaps) {
  // The largest int. The smallest is written -kMax - 1, because 2147483648 does not fit an int
  // literal.
  constexpr int kMax = 2147483647;
  struct Case {
    int stored;
    int read;
    bool reported;
  };
  const std::vector<Case> cases = {
      {-5, 0, true},
      {-kMax - 1, 0, true},
      {0, 0, false},
      {4999500, 4999500, false},
      {GlobalValues::coinCap, GlobalValues::coinCap, false},
      {GlobalValues::coinCap + 1, GlobalValues::coinCap, true},
      {kMax, GlobalValues::coinCap, true},
  };
  // The one table of cases serves both keys, which works only while the two caps are equal.
  static_assert(GlobalValues::coinCap == GlobalValues::scoreCap);
  for (const char* key : {"Coins", "SingleScore"}) {
    const auto read = key == std::string("Coins") ? GlobalValues::Coins : GlobalValues::Score;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << key << " stored " << c.stored);
      rb::preferences().setInt(key, c.stored);
      // Cleared for each case, so that an in-range value is not counted as reported because of an
      // earlier case's error.
      rb::log::clearRecentLines();
      EXPECT_EQ(read(), c.read);
      // The message must quote the value as stored, not the bound that was returned.
      EXPECT_EQ(errorLogged({key, std::to_string(c.stored)}), c.reported);
    }
  }

  struct Sum {
    int value;
    int delta;
    int expected;
  };
  // The sums reach past the int range on both sides: kMax + kMax is 4294967294 and must give the
  // cap, and the smallest int minus 1 must give 0. Bounds met exactly count too, as in 500 - 500 =
  // 0.
  const int cap = GlobalValues::coinCap;
  for (const Sum& sum : std::vector<Sum>{{100, 50, 150},
                                         {cap - 10, 50, cap},
                                         {kMax, 50, cap},
                                         {kMax, kMax, cap},
                                         {10, -20, 0},
                                         {-kMax - 1, -1, 0},
                                         {500, -500, 0}}) {
    EXPECT_EQ(GlobalValues::addCapped(sum.value, sum.delta, cap), sum.expected)
        << sum.value << " + " << sum.delta;
  }

  // A reward on a balance stored at the top of the int range stores the cap, not a wrapped
  // negative number; the setters hold what they are given to the same range.
  rb::preferences().setInt("Coins", kMax);
  // Coins() already reads the stored maximum as the cap, and adding 50 leaves it there, so the cap
  // is what gets written.
  ASSERT_TRUE(GlobalValues::setCoins(GlobalValues::addCapped(GlobalValues::Coins(), 50, cap)));
  ASSERT_TRUE(GlobalValues::setScore(kMax));
  openStore();
  // Read from the raw store, because Coins() and Score() would limit the value themselves and hide
  // a setter that stored too much.
  EXPECT_EQ(rb::preferences().getInt("Coins", 0), cap);
  EXPECT_EQ(rb::preferences().getInt("SingleScore", 0), cap);
  ASSERT_TRUE(GlobalValues::setCoins(-30));
  // With a fallback of 1, a 0 can only be the stored value.
  EXPECT_EQ(rb::preferences().getInt("Coins", 1), 0);
}

TEST_F(GameStateTest, UnlockingFighterFourOnTheDefaultList) {
  // Indices count from 0, so fighter 4 is the fifth entry. Only that entry changes.
  const std::string list =
      UnlockList::unlock(GlobalValues::Players(), 4, GlobalValues::fighterCount);
  EXPECT_EQ(list, "0,1,1,1,0,1,1,1,1");
  GlobalValues::setPlayers(list);
  openStore();
  EXPECT_EQ(GlobalValues::Players(), "0,1,1,1,0,1,1,1,1");
  EXPECT_EQ(UnlockList::parse(GlobalValues::Players(), GlobalValues::fighterCount),
            std::vector<bool>({true, false, false, false, true, false, false, false, false}));
}

// A stored list may be short, long or damaged. Reading it never unlocks what is not plainly
// "0" (except entry 0, which is always owned), and unlocking always writes back a list of the
// right length.
struct MalformedListCase {
  const char* list;
  // How many entries the list should have; missing ones are filled in as locked and surplus ones
  // dropped.
  int count;
  // An index outside 0 to count - 1 unlocks nothing, but the list is still mended: -1 turns
  // "1,0,1,1" into "0,0,1,1".
  int unlockIndex;
  const char* afterUnlock;
  std::vector<bool> unlocked;  // as parse() reads the original list
};

TEST(UnlockListTest, MalformedListsAreReadSafelyAndMendedOnUnlock) {
  // An entry counts as owned only if its text is exactly "0". In "0,x,1, 0" the last entry has a
  // leading space and so reads as locked until index 3 is unlocked; "x" is written back as 1.
  // "0;0;0;0" has no commas, so it is one unreadable entry and three missing ones, and only entry
  // 0 is owned.
  const std::vector<MalformedListCase> cases = {
      {"0,1,1,1", 4, 2, "0,1,0,1", {true, false, false, false}},
      {"", 4, 1, "0,0,1,1", {true, false, false, false}},
      {"0,1",
       9,
       4,
       "0,1,1,1,0,1,1,1,1",
       {true, false, false, false, false, false, false, false, false}},
      {"0,1,1,1,0,0,0", 4, 1, "0,0,1,1", {true, false, false, false}},
      {"0,x,1, 0", 4, 3, "0,1,1,0", {true, false, false, false}},
      {"0;0;0;0", 4, 2, "0,1,0,1", {true, false, false, false}},
      {"0,1,1,1,", 4, 0, "0,1,1,1", {true, false, false, false}},
      {",,,", 4, 0, "0,1,1,1", {true, false, false, false}},
      {"00,0,10,0", 4, 3, "0,0,1,0", {true, true, false, true}},
      {"0,1,1,1", 4, 4, "0,1,1,1", {true, false, false, false}},
      // The first fighter and the first arena are owned whatever the stored list says.
      {"1,0,1,1", 4, -1, "0,0,1,1", {true, true, false, false}},
      {"a,b,c", 4, 2, "0,1,0,1", {true, false, false, false}},
      {"1,1,1,1,1,1,1,1,1",
       9,
       3,
       "0,1,1,0,1,1,1,1,1",
       {true, false, false, false, false, false, false, false, false}},
      {"",
       9,
       -1,
       "0,1,1,1,1,1,1,1,1",
       {true, false, false, false, false, false, false, false, false}},
  };
  for (const MalformedListCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "list \"" << c.list << "\", unlock " << c.unlockIndex);
    EXPECT_EQ(UnlockList::unlock(c.list, c.unlockIndex, c.count), c.afterUnlock);
    EXPECT_EQ(UnlockList::parse(c.list, c.count), c.unlocked);
    for (int i = 0; i < c.count; ++i) {
      // isUnlocked() is not told the count, so it is checked against parse() at every index,
      // including those past the end of a short list.
      EXPECT_EQ(UnlockList::isUnlocked(c.list, i), c.unlocked[static_cast<std::size_t>(i)]) << i;
    }
  }
  // Indices outside the list are locked, even though every entry present is owned.
  EXPECT_FALSE(UnlockList::isUnlocked("0,0,0", -1));
  EXPECT_FALSE(UnlockList::isUnlocked("0,0,0", 3));
  // normalise() mends without unlocking: the two missing entries are added as 1.
  EXPECT_EQ(UnlockList::normalise("0,0", 4), "0,0,1,1");
}

TEST_F(GameStateTest, MatchFlagsResetWhileTheScoreCarriesOver) {
  // Every field gets a value other than its default, so a reset that clears too little or too much
  // shows up.
  GlobalValues::Player1Down = true;
  GlobalValues::Player2Down = true;
  GlobalValues::IsGameStart = true;
  GlobalValues::ISGameOver = true;
  GlobalValues::PlayerDownName = "p2";
  GlobalValues::blueScore = 2;
  GlobalValues::redScore = 1;
  GlobalValues::player1Id = 3;
  GlobalValues::arenaId = 2;
  GlobalValues::numberOfScreens = 1;
  GlobalValues::cameraReached = true;

  GlobalValues::resetMatchFlags();
  EXPECT_FALSE(GlobalValues::Player1Down);
  EXPECT_FALSE(GlobalValues::Player2Down);
  EXPECT_FALSE(GlobalValues::IsGameStart);
  EXPECT_FALSE(GlobalValues::ISGameOver);
  EXPECT_EQ(GlobalValues::PlayerDownName, "");
  // The win counts span the rounds of a match and the ids hold the players' choices, so a reset of
  // the flags must leave them. The screen count and cameraReached are kept too.
  EXPECT_EQ(GlobalValues::blueScore, 2);
  EXPECT_EQ(GlobalValues::redScore, 1);
  EXPECT_EQ(GlobalValues::player1Id, 3);
  EXPECT_EQ(GlobalValues::arenaId, 2);
  EXPECT_EQ(GlobalValues::numberOfScreens, 1);
  EXPECT_TRUE(GlobalValues::cameraReached);
}

TEST_F(GameStateTest, AdvertSettingsLoadFromTheBuildFile) {
  ASSERT_TRUE(GlobalValues::loadSettings(ragbox::test::assetDir() / "settings" / "ads.json"));
  EXPECT_FALSE(GlobalValues::bannerID1.empty());
  // The file has a single bannerID field, which fills both banner values.
  EXPECT_EQ(GlobalValues::bannerID1, GlobalValues::bannerID2);
  EXPECT_FALSE(GlobalValues::interstitialID.empty());
  EXPECT_FALSE(GlobalValues::videoID.empty());

  const fs::path file = dir_ / "ads.json";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // loadSettings() opens it. The comment field is accepted, unlike the unknown names in the next
  // test.
  std::ofstream(file) << R"({"bannerID": "b-1", "interstitialID": "i-1", "videoID": "v-1",
                            "comment": "fields of other readers are left alone"})";
  ASSERT_TRUE(GlobalValues::loadSettings(file));
  EXPECT_EQ(GlobalValues::bannerID1, "b-1");
  EXPECT_EQ(GlobalValues::bannerID2, "b-1");
  EXPECT_EQ(GlobalValues::interstitialID, "i-1");
  EXPECT_EQ(GlobalValues::videoID, "v-1");
}

TEST_F(GameStateTest, BadAdvertSettingsAreRefusedAndChangeNothing) {
  struct Case {
    const char* text;
    // Entries that begin with a colon also fix the wording that follows it, while the shorter ones
    // only require the word to appear somewhere in the line.
    const char* named;  // what the error must name besides the file
  };
  const std::vector<Case> cases = {
      {R"({"bannerID": "b", "interstitialID": "i")", "JSON"},
      {R"(["b", "i", "v"])", "object"},
      {R"({"bannerID": "b", "videoID": "v"})", "interstitialID"},
      {R"({"bannerID": "", "interstitialID": "i", "videoID": "v"})", "bannerID"},
      {R"({"bannerID": "b", "interstitialID": "i", "videoID": 12})", "videoID"},
      {R"({"bannerID": "b", "interstitialID": "i i", "videoID": "v"})", "interstitialID"},
      // Each message names the file and the field the way every settings file does.
      {R"({"bannerID": "b", "interstitialID": "i", "videoID": "v", "videoId": "v"})",
       ": videoId: unknown field (did you mean videoID?)"},
      {R"({"bannerID": "b", "interstitialID": "i", "videoID": "v", "rewardID": "r"})",
       ": rewardID: unknown field; expected one of bannerID, interstitialID, videoID"},
      {R"({"bannerID": "b", "videoID": "v"})", ": interstitialID: missing; expected a string"},
      {R"({"bannerID": "b", "interstitialID": "i", "videoID": 12})",
       ": videoID: expected a string, found 12"},
      {R"({"bannerID": "", "interstitialID": "i", "videoID": "v"})",
       ": bannerID: expected a non-empty string without spaces"},
      {R"({"bannerID": "b", "interstitialID": "i")", ": not valid JSON"},
  };
  // Loading is all or nothing. With a videoID of 12 the bannerID "b" is valid, yet it must not be
  // applied, so the whole dump is compared after each refusal.
  const rb::Json before = dumpGlobalValues();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const fs::path file = dir_ / "ads.json";
    std::ofstream(file, std::ios::trunc) << c.text;
    rb::log::clearRecentLines();
    EXPECT_FALSE(GlobalValues::loadSettings(file));
    EXPECT_TRUE(errorLogged({file.string(), c.named}));
    EXPECT_EQ(dumpGlobalValues(), before);
  }
  // A file that cannot be found is refused in the same way, with its path in the error.
  EXPECT_FALSE(GlobalValues::loadSettings(dir_ / "missing.json"));
  EXPECT_TRUE(errorLogged({(dir_ / "missing.json").string()}));
}

}  // namespace
