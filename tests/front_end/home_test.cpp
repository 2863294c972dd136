// The home screen driven through its real UI by scripts, headless, and read back from the
// state dump and the preference store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/core/json.h"
#include "platform/storage/pref_store.h"
#include "support/test_support.h"

namespace {

using ragbox::test::TempDir;

// One finished run: what the process returned, and the state dump it left as parsed JSON. The
// tests read the screen through object(), shown() and text(), and saved values through pref().
// Lookups go by exact full path, so a renamed or moved object makes them fail just as a hidden one
// does.
struct HomeRun {
  ragbox::test::ProcessResult process;
  rb::Json dump;

  // The pointer leads into dump, so it is good for as long as this HomeRun lives and its dump is
  // left alone. The loop takes references for that reason: the address of a copy would dangle.
  const rb::Json* object(const std::string& path) const {
    for (const auto& o : dump["objects"])
      if (o["path"] == path) return &o;
    // Absent and inactive look the same from here, so a mistyped path passes any check that
    // expects something to be hidden.
    return nullptr;
  }
  // The dump lists active objects only, so a listed object is one on screen.
  bool shown(const std::string& path) const { return object(path) != nullptr; }
  std::string text(const std::string& path) const {
    const rb::Json* o = object(path);
    return o && o->contains("text") ? (*o)["text"].get<std::string>() : "<none>";
  }
  // The key must be in the dump: a lookup on a const JSON object neither inserts nor defaults a
  // missing one.
  const rb::Json& pref(const std::string& key) const { return dump["preferences"][key]; }
  // Dereferences the lookup unchecked, so it may be used only on a dump that lists an object at
  // the path Home.
  const rb::Json& home() const { return (*object("Home"))["HomeScript"]; }
};

// The four screens that the transition and back key tests check together: one of them must be
// shown and the other three hidden. The paths also serve as prefixes for the objects inside each
// screen.
const std::string kHome = "Canvas/Background/HomePanel";
const std::string kSingle = "Canvas/Background/SinglePanel";
const std::string kDouble = "Canvas/Background/DoublePanel";
const std::string kArena = "Canvas/Background/ArenaPanel";

// Runs the game from its home screen with a script; the data folder persists between runs of
// one test, as the player's phone keeps its preferences.
HomeRun runHome(const TempDir& dir, const std::string& script,
                std::vector<std::string> extra = {}) {
  // The script and dump paths are the same for all runs in one folder, so a later run replaces
  // both, while the data folder beside them carries over.
  ragbox::test::writeFile(dir / "script.txt", script);
  std::vector<std::string> args = {"--headless",
                                   "--data-dir",
                                   (dir / "data").string(),
                                   "--script",
                                   (dir / "script.txt").string(),
                                   "--dump-state",
                                   (dir / "dump.json").string()};
  // Extra options go after the common ones, for example a random seed, the behaviour of the ad
  // viewer or a limit on frames.
  args.insert(args.end(), extra.begin(), extra.end());
  HomeRun run;
  run.process = ragbox::test::runRagbox(args);
  // With exceptions off, an unreadable dump becomes a discarded JSON value instead of throwing.
  // That is why tests assert the exit code first, which also prints the log of a failed run.
  run.dump = rb::Json::parse(ragbox::test::readFile(dir / "dump.json"), nullptr, false);
  return run;
}

// Writes preferences before the game starts, as an earlier session would have left them.
void seedPrefs(const TempDir& dir, int coins, const std::string& players = "",
               const std::string& arenas = "") {
  // The game has not run yet in a new folder, so the directory that holds the store must be made
  // here.
  std::filesystem::create_directories(dir / "data");
  rb::PrefStore store(dir / "data" / "prefs.db");
  store.setInt("Coins", coins);
  // An empty argument leaves the key unwritten, so the game falls back on its own default for that
  // list.
  if (!players.empty()) store.setString("Players", players);
  if (!arenas.empty()) store.setString("Arenas", arenas);
  // A fatal assertion leaves only this helper, not the test that called it. The store goes out of
  // scope here, before the game opens the same file.
  ASSERT_TRUE(store.flush());
}

// Closes the cross-promotion panel that the first home visit of a run shows.
const std::string kClosePromo = "wait 0.1\ntap CloseMoreGames\n";

TEST(HomeScreen, FirstLaunchMakesTheRunLongObjectsOnceAndShowsTheCrossPromotion) {
  TempDir dir;
  // The script leaves the cross-promotion panel open, because the panel itself is what this run
  // looks for. The home screen lies under it and counts as shown too.
  HomeRun first = runHome(dir, "wait 0.5\nquit\n");
  ASSERT_EQ(first.process.exitCode, 0) << first.process.err;
  EXPECT_TRUE(first.shown("Canvas/CustomAdsPanel"));
  EXPECT_TRUE(first.shown(kHome));
  EXPECT_FALSE(first.shown(kSingle));
  // Nothing was seeded, so this is the starting balance. The purchase tests rely on it: 500 is
  // exactly the price of fighter 1.
  EXPECT_EQ(first.text("Canvas/CoinCounter/Coins"), "500");
  EXPECT_NE(first.process.err.find("16 Apps"), std::string::npos);

  // Into a match: both objects survive the load, and no second one is made.
  HomeRun match =
      runHome(dir, kClosePromo + "tap SinglePlayer\ntap SingleSelect\ntap Play\nwait 0.5\nquit\n");
  ASSERT_EQ(match.process.exitCode, 0) << match.process.err;
  EXPECT_EQ(match.dump["scene"], "SingleMode");
  // Counted over the whole list rather than asked through shown(), which stops at the first match
  // and would miss a duplicate. Each comparison adds 0 or 1.
  int ads = 0, sound = 0;
  for (const auto& o : match.dump["objects"]) {
    ads += o["path"] == "Ads";
    sound += o["path"] == "Sound";
  }
  EXPECT_EQ(ads, 1);
  EXPECT_EQ(sound, 1);
}

TEST(HomeScreen, SoundToggleSwapsTheIconsAndIsRemembered) {
  TempDir dir;
  // Three runs share the folder. This one turns the sound off, the next one taps nothing and must
  // find it off, and the last one taps the same toggle and so turns it on.
  HomeRun off = runHome(dir, kClosePromo + "tap SoundToggle\nwait 0.1\nquit\n");
  ASSERT_EQ(off.process.exitCode, 0) << off.process.err;
  const std::string icons = kHome + "/Icons/SoundToggle/";
  EXPECT_TRUE(off.shown(icons + "SoundOff"));
  EXPECT_FALSE(off.shown(icons + "SoundOn"));
  EXPECT_EQ(off.pref("sound"), 0);

  HomeRun again = runHome(dir, "wait 0.2\nquit\n");
  EXPECT_TRUE(again.shown(icons + "SoundOff")) << "start-up shows the stored setting";
  HomeRun on = runHome(dir, kClosePromo + "tap SoundToggle\nwait 0.1\nquit\n");
  EXPECT_TRUE(on.shown(icons + "SoundOn"));
  EXPECT_FALSE(on.shown(icons + "SoundOff"));
}

TEST(HomeScreen, TheComputersLevelIsChosenRememberedAndPlayed) {
  TempDir dir;
  const std::string levels = kSingle + "/Difficulty/";
  // Collects every level whose ring is on screen, so comparing with a one-element list checks two
  // things at once: the right level is ringed and the other two are not.
  auto ringed = [&](const HomeRun& run) {
    std::vector<std::string> on;
    for (const char* level : {"LevelEasy", "LevelNormal", "LevelHard"})
      if (run.shown(levels + level + "/Chosen")) on.push_back(level);
    return on;
  };
  // The rings sit on the single-player screen, and the dump lists active objects only, so that
  // screen has to be open when the run quits.
  HomeRun first = runHome(dir, kClosePromo + "tap SinglePlayer\nwait 0.1\nquit\n");
  ASSERT_EQ(first.process.exitCode, 0) << first.process.err;
  EXPECT_EQ(ringed(first), std::vector<std::string>{"LevelNormal"}) << "Normal until one is chosen";
  // Nobody has chosen a level yet, and still the dump must give the default under this key rather
  // than lack it.
  EXPECT_EQ(first.pref("difficulty"), "normal");

  HomeRun hard = runHome(dir, kClosePromo + "tap SinglePlayer\ntap LevelHard\nwait 0.1\nquit\n");
  EXPECT_EQ(ringed(hard), std::vector<std::string>{"LevelHard"});
  // The choice is stored by the tap itself: the script quits without starting a match.
  EXPECT_EQ(hard.pref("difficulty"), "hard");

  // The next launch shows it and the match is played at it.
  HomeRun match = runHome(dir, kClosePromo + "tap SinglePlayer\nwait 0.1\ntap SingleSelect\n"
                                             "tap Play\nwait 0.5\nquit\n");
  ASSERT_EQ(match.dump["scene"], "SingleMode");
  const rb::Json* computer = match.object("Player2");
  // Stops the test before the null pointer would be dereferenced below.
  ASSERT_NE(computer, nullptr);
  EXPECT_EQ((*computer)["AI"]["level"], "hard");
  EXPECT_EQ((*computer)["AI"]["enabled"], true);
}

TEST(HomeScreen, EveryScreenTransitionIncludingBack) {
  // Each case is a set of steps from the home screen, the one screen that must be left showing,
  // and the value isSingle must then have.
  struct Case {
    const char* name;
    std::string script;
    std::string screen;
    bool isSingle;
  };
  // Once both players have confirmed, the arena screen comes after a delay. Waiting 0.7 outlasts
  // it, whereas the cases that wait 0.2 act while the switch is still pending.
  const std::string toArenaTwo = "tap TwoPlayers\ntap P1Select\ntap P2Select\nwait 0.7\n";
  const std::vector<Case> cases = {
      {"single", "tap SinglePlayer\n", kSingle, true},
      {"two players", "tap TwoPlayers\n", kDouble, false},
      {"single back", "tap SinglePlayer\ntap SelectionBack\n", kHome, false},
      {"two back", "tap TwoPlayers\ntap DoubleBack\n", kHome, false},
      {"single to arena", "tap SinglePlayer\ntap SingleSelect\n", kArena, true},
      {"arena back to single", "tap SinglePlayer\ntap SingleSelect\ntap ArenaBack\n", kSingle,
       true},
      {"two to arena", toArenaTwo, kArena, false},
      {"arena back to two", toArenaTwo + "tap ArenaBack\n", kDouble, false},
      // Back wins over the switch to the arena screen that both confirmations scheduled.
      {"two back before the switch",
       "tap TwoPlayers\ntap P1Select\ntap P2Select\nwait 0.2\ntap DoubleBack\nwait 0.5\n", kHome,
       false},
      {"two back before the switch, then single",
       "tap TwoPlayers\ntap P1Select\ntap P2Select\nwait 0.2\ntap DoubleBack\n"
       "tap SinglePlayer\nwait 0.5\n",
       kSingle, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that nothing stored by one case reaches the next.
    TempDir dir;
    HomeRun run = runHome(dir, kClosePromo + c.script + "wait 0.1\nquit\n");
    ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
    // All four screens are compared, so a transition that opens the new screen without closing the
    // old one fails as well.
    for (const std::string& screen : {kHome, kSingle, kDouble, kArena})
      EXPECT_EQ(run.shown(screen), screen == c.screen) << screen;
    // The flag follows the path taken: true on the single-player screen and on the arena screen
    // reached from it, false on the two-player side and after going back home.
    EXPECT_EQ(run.home()["isSingle"], c.isSingle);
  }
  // Back from the arena on the two-player side resets both choices.
  TempDir dir;
  // A run of its own, because the table checks which screen is shown but not the ticks and arrows
  // inside it.
  HomeRun run = runHome(dir, kClosePromo + toArenaTwo + "tap ArenaBack\nwait 0.1\nquit\n");
  EXPECT_FALSE(run.shown(kDouble + "/P1Side/P1Tick"));
  EXPECT_FALSE(run.shown(kDouble + "/P2Side/P2Tick"));
  EXPECT_TRUE(run.shown(kDouble + "/P1Side/P1Next"));
  EXPECT_EQ(run.home()["p1Selected"], false);
}

TEST(Unlocking, BuyingFighterOneWithTheDefaultCoins) {
  TempDir dir;
  // Next moves to fighter 1, and the wait gives the page change time before the select. Selecting
  // a locked fighter opens the purchase dialog, and ConfirmYes pays: 500 - 500 leaves 0 coins.
  HomeRun run = runHome(dir, kClosePromo +
                                 "tap SinglePlayer\ntap SingleNext\nwait 0.5\ntap SingleSelect\n"
                                 "tap ConfirmYes\nwait 3\nquit\n");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_EQ(run.pref("Coins"), 0);
  // One entry for each of the nine fighters, in order, with 0 for unlocked and 1 for locked. The
  // purchase turns the second entry, fighter 1, from 1 to 0 and leaves the rest.
  EXPECT_EQ(run.pref("Players"), "0,0,1,1,1,1,1,1,1");
  EXPECT_EQ(run.text("Canvas/CoinCounter/Coins"), "0");
  EXPECT_EQ(run.text("Canvas/Toast/Message"), "Player unlocked successfully.");
  EXPECT_FALSE(run.shown("Canvas/ConfirmPanel"));
  // The select button swaps its price for the ready mark without the screen being left and opened
  // again.
  EXPECT_TRUE(run.shown(kSingle + "/SingleSelect/Ready"));
  EXPECT_FALSE(run.shown(kSingle + "/SingleSelect/PriceBadge"));
  EXPECT_NE(run.process.err.find("Elapsed Time: "), std::string::npos);
  // Fighter 1's lock is hidden in all three scrollers, fighter 2's is not; and the next visit
  // shows the same.
  HomeRun next = runHome(dir, kClosePromo + "tap TwoPlayers\nwait 0.1\nquit\n");
  for (const std::string& pages : {kDouble + "/P1Side/P1Area/P1Scroller/Pages/",
                                   kDouble + "/P2Side/P2Area/P2Scroller/Pages/"}) {
    EXPECT_FALSE(next.shown(pages + "Fighter1/Lock")) << pages;
    // This also guards the check before it: a lock counts as hidden when its whole screen is
    // closed, so seeing fighter 2's lock proves that the pages are listed.
    EXPECT_TRUE(next.shown(pages + "Fighter2/Lock")) << pages;
  }
  // The single-player scroller needs another run, since its screen and the two-player screen are
  // not open together.
  HomeRun single = runHome(dir, kClosePromo + "tap SinglePlayer\nwait 0.1\nquit\n");
  EXPECT_FALSE(single.shown(kSingle + "/SingleScroller/Pages/Fighter1/Lock"));
  EXPECT_TRUE(single.shown(kSingle + "/SingleScroller/Pages/Fighter2/Lock"));
}

TEST(Unlocking, ADamagedListNeverLocksTheFirstFighterOrArena) {
  // One list holds no numbers and one marks every entry as locked. Neither may take away fighter 0
  // or arena 0, without which a player could not start a match.
  for (const std::string list : {"", "a,b,c", "1,1,1,1,1,1,1,1,1"}) {
    SCOPED_TRACE("'" + list + "'");
    TempDir dir;
    {
      std::filesystem::create_directories(dir / "data");
      rb::PrefStore store(dir / "data" / "prefs.db");
      // Coins is left unset, so the default 500 pays for the purchase in the second run below.
      store.setString("Players", list);
      store.setString("Arenas", list);
      ASSERT_TRUE(store.flush());
    }
    // Back from fighter 1 to fighter 0 runs the page change, which shows its price if locked.
    HomeRun run = runHome(dir, kClosePromo +
                                   "tap SinglePlayer\ntap SingleNext\nwait 0.5\ntap SinglePrev\n"
                                   "wait 0.5\n"
                                   "tap SingleSelect\nwait 0.1\nquit\n");
    ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
    EXPECT_FALSE(run.shown(kSingle + "/SingleScroller/Pages/Fighter0/Lock"));
    EXPECT_FALSE(run.shown("Canvas/ConfirmPanel")) << "fighter 0 is not for sale";
    // Selecting fighter 0 went straight to the arena screen, as it does for an unlocked fighter.
    EXPECT_TRUE(run.shown(kArena));
    EXPECT_FALSE(run.shown(kArena + "/Play/PriceBadge"));

    // Runs on the same damaged data, to see what a purchase writes back over it.
    HomeRun bought = runHome(dir, kClosePromo +
                                      "tap SinglePlayer\ntap SingleNext\nwait 0.5\n"
                                      "tap SingleSelect\ntap ConfirmYes\nwait 0.1\nquit\n");
    // The stored list is whole again whatever it held before: nine entries, fighter 0 open,
    // fighter 1 bought, the others locked.
    EXPECT_EQ(bought.pref("Players"), "0,0,1,1,1,1,1,1,1");
  }
}

TEST(Unlocking, OneCoinShortChangesNothingAndOffersAVideo) {
  TempDir dir;
  // One below the price of 500, the nearest balance that must still be refused.
  seedPrefs(dir, 499);
  HomeRun run = runHome(dir, kClosePromo +
                                 "tap SinglePlayer\ntap SingleNext\nwait 0.5\ntap SingleSelect\n"
                                 "tap ConfirmYes\nwait 0.1\nquit\n");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_EQ(run.text("Canvas/Toast/Message"), "Not enough coins.");
  EXPECT_FALSE(run.shown("Canvas/ConfirmPanel"));
  // The refusal closes the purchase dialog and opens the offer of free coins in its place.
  EXPECT_TRUE(run.shown("Canvas/WatchAdPanel"));
  EXPECT_EQ(run.pref("Coins"), 499);
  // seedPrefs stored no list here, so this is the default: fighter 0 open and the other eight
  // locked.
  EXPECT_EQ(run.pref("Players"), "0,1,1,1,1,1,1,1,1");
  EXPECT_TRUE(run.shown(kSingle + "/SingleScroller/Pages/Fighter1/Lock"));
}

TEST(Unlocking, BuyingAnArenaAndPlayingInIt) {
  TempDir dir;
  seedPrefs(dir, 2100);
  // Stops at the dialog to read its text. Quitting without an answer buys nothing, so the next run
  // still has the 2100 coins.
  HomeRun run = runHome(dir, kClosePromo +
                                 "tap SinglePlayer\ntap SingleSelect\ntap ArenaNext\nwait 0.5\n"
                                 "tap Play\nwait 0.1\nquit\n");
  EXPECT_EQ(run.text("Canvas/ConfirmPanel/Panel/ConfirmText"),
            "Do you want to Unlock this arena for 2000 Coins???");
  // The first Play opens the dialog because arena 1 is locked, ConfirmYes buys it, and the second
  // Play starts the match. 2100 - 2000 leaves the 100 coins checked below.
  HomeRun bought =
      runHome(dir, kClosePromo +
                       "tap SinglePlayer\ntap SingleSelect\ntap ArenaNext\nwait 0.5\n"
                       "tap Play\ntap ConfirmYes\nwait 0.1\ntap Play\nwait 0.3\nquit\n");
  ASSERT_EQ(bought.process.exitCode, 0) << bought.process.err;
  EXPECT_EQ(bought.pref("Coins"), 100);
  // Four arenas, coded like the fighters: 0 is unlocked. Arena 1 has joined arena 0.
  EXPECT_EQ(bought.pref("Arenas"), "0,0,1,1");
  EXPECT_EQ(bought.dump["scene"], "SingleMode");
  EXPECT_EQ(bought.dump["GlobalValues"]["arenaId"], 1);
}

TEST(Selection, TwoPlayersConfirmThenOneWithdrawsWithinHalfASecond) {
  TempDir dir;
  // Player 1 withdraws 0.2 after both confirmed, while the switch to the arena screen is pending.
  // Unlike DoubleBack in the transition test, this does not call the switch off.
  HomeRun run = runHome(dir, kClosePromo +
                                 "tap TwoPlayers\ntap P1Select\ntap P2Select\n"
                                 "wait 0.2\ntap P1Tick\nwait 0.5\nquit\n");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_TRUE(run.shown(kArena)) << "the scheduled change still happens";
  EXPECT_FALSE(run.shown(kDouble));
  // Neither player turned a page, so both keep fighter 0, and player 1's withdrawal does not
  // change that.
  EXPECT_EQ(run.dump["GlobalValues"]["player1Id"], 0);
  EXPECT_EQ(run.dump["GlobalValues"]["player2Id"], 0);

  // A locked fighter asks to unlock and leaves that player unconfirmed.
  TempDir other;
  // P2Next brings up fighter 1, which is locked in a new folder, so P2Select opens the purchase
  // dialog instead of confirming.
  HomeRun locked = runHome(
      other, kClosePromo + "tap TwoPlayers\ntap P2Next\nwait 0.5\ntap P2Select\nwait 0.1\nquit\n");
  EXPECT_TRUE(locked.shown("Canvas/ConfirmPanel"));
  EXPECT_EQ(locked.text("Canvas/ConfirmPanel/Panel/ConfirmText"),
            "Do you want to Unlock this player for 500 Coins???");
  EXPECT_EQ(locked.home()["p2Selected"], false);
}

TEST(Selection, TheComputerGetsAnUnlockedFighterEvenFromADamagedList) {
  struct Case {
    const char* list;
    // A set, because the pick among unlocked fighters is random: each id in it is a correct
    // result.
    std::set<int> allowed;
  };
  // The allowed ids are the places of the zeros: "0,1,1,0,1,1,1,1,1" has them at 0 and 3, which
  // gives {0, 3}. A list too short or without numbers leaves only fighter 0.
  const std::vector<Case> cases = {
      {"0,1,1,0,1,1,1,1,1", {0, 3}},
      {"1,1,1,1,1,1,1,1,1", {0}},  // no fighter unlocked at all: fighter 0
      {"garbage", {0}},
      {"", {0}},
      {"0,1", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    TempDir dir;
    {
      std::filesystem::create_directories(dir / "data");
      rb::PrefStore store(dir / "data" / "prefs.db");
      store.setString("Players", c.list);
      ASSERT_TRUE(store.flush());
    }
    // Several seeds, so that the rule is tried on more than one random pick.
    for (const char* seed : {"1", "2", "3"}) {
      HomeRun run =
          runHome(dir, kClosePromo + "tap SinglePlayer\ntap SingleSelect\nwait 0.1\nquit\n",
                  {"--seed", seed});
      ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
      EXPECT_TRUE(run.shown(kArena));
      // player2Id is the computer's fighter in a single-player game, and it is already set when
      // the arena screen opens.
      EXPECT_TRUE(c.allowed.count(run.dump["GlobalValues"]["player2Id"].get<int>()));
    }
  }
}

TEST(FreeCoins, AWatchedVideoPaysFiftyAndAnEarlyCloseNothing) {
  struct Case {
    const char* viewer;
    // The balance after the run, from 499 at the start: 499 + 50 = 549 for a video watched to its
    // end, still 499 for one closed early.
    int coins;
    const char* toast;
  };
  const std::vector<Case> cases = {
      {"watch", 549, "You have been rewarded with 50 coins."},
      {"close:0.5", 499, "Not enough coins."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewer);
    TempDir dir;
    // 499 coins make the purchase of fighter 1 fail, and that refusal opens the panel with the
    // WatchAd button.
    seedPrefs(dir, 499);
    HomeRun run = runHome(dir,
                          kClosePromo +
                              "wait 3\ntap SinglePlayer\ntap SingleNext\nwait 0.5\n"
                              "tap SingleSelect\ntap ConfirmYes\ntap WatchAd\nwait 40\nquit\n",
                          {"--ads-viewer", c.viewer});
    ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
    EXPECT_EQ(run.pref("Coins"), c.coins);
    // The counter on screen has to agree with the stored balance, so a reward that is saved but
    // not displayed fails here.
    EXPECT_EQ(run.text("Canvas/CoinCounter/Coins"), std::to_string(c.coins));
    EXPECT_TRUE(run.shown("Canvas/WatchAdPanel")) << "the offer stays open";
    // True in both cases: it goes with a video having been started, not with the reward. The test
    // without a ready video expects false.
    EXPECT_EQ(run.home()["videoRegistered"], true);
  }
}

TEST(FreeCoins, NoVideoReadyShowsAdNotAvailable) {
  TempDir dir;
  seedPrefs(dir, 499);
  // With a fill of 0 the ad service has no video to give, so the tap on WatchAd has to end in a
  // message.
  HomeRun run = runHome(dir,
                        kClosePromo +
                            "tap SinglePlayer\ntap SingleNext\nwait 0.5\ntap SingleSelect\n"
                            "tap ConfirmYes\nwait 0.1\ntap WatchAd\nwait 0.1\nquit\n",
                        {"--ads-fill", "0"});
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_EQ(run.text("Canvas/Toast/Message"), "Ad Not Available");
  EXPECT_EQ(run.home()["videoRegistered"], false);
  EXPECT_TRUE(run.shown("Canvas/WatchAdPanel"));
}

TEST(HomeScreen, TheRatingLinkStopsTheRatingPanel) {
  TempDir dir;
  HomeRun run = runHome(dir, kClosePromo + "tap Rate\nwait 0.1\nquit\n");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_EQ(run.pref("remindLater"), 1);
  // Must hold before back() is called, which is undefined on an empty list.
  ASSERT_FALSE(run.dump["opened_urls"].empty());
  EXPECT_NE(run.dump["opened_urls"].back()["url"].get<std::string>().find("org.ragbox.boxing"),
            std::string::npos);
}

TEST(Sharing, TheShareButtonSharesTheIconPicture) {
  TempDir dir;
  // Uses each control of the share sheet in turn, then taps a home screen button to show that the
  // closed sheet no longer takes the taps.
  HomeRun run = runHome(dir, kClosePromo +
                                 "tap Share\nwait 0.2\ntap ShareCopyText\ntap ShareOpenFolder\n"
                                 "tap ShareClose\nwait 0.1\ntap SinglePlayer\nwait 0.1\nquit\n");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  // Exactly one share, which also makes the index 0 below valid.
  ASSERT_EQ(run.dump["shares"].size(), 1u);
  const rb::Json& share = run.dump["shares"][0];
  EXPECT_EQ(share["file"], (dir / "data" / "screenshot.png").string());
  EXPECT_EQ(share["fileExisted"], true);
  EXPECT_EQ(share["via"], "share_sheet");
  EXPECT_EQ(share["textCopied"], true);
  EXPECT_EQ(share["folderOpened"], true);
  EXPECT_FALSE(run.shown("ShareSheet")) << "closed";
  EXPECT_TRUE(run.shown(kSingle)) << "the home screen takes taps again once it is closed";
  EXPECT_EQ(share["subject"], "Ragbox");
  EXPECT_EQ(share["text"],
            "Explore and release your Inner artist as did I\n"
            "https://play.google.com/store/apps/details?id=org.ragbox.boxing\n");
  const std::string png = ragbox::test::readFile(dir / "data" / "screenshot.png");
  // A PNG file starts with an eight-byte signature whose second to fourth bytes are the letters
  // PNG. The size check makes sure there is more than the signature, and that substr has those
  // bytes to read.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST(CrossPromotionPanel, TappingAHolderOpensItsAppAndRotatesTheStoredOrder) {
  TempDir dir;
  const std::string panel = "Canvas/CustomAdsPanel/Panel/";
  // The holders are named after the app they show: 0 to 3 at first; tapping app 0's holder
  // puts app 4 there, tapping app 4's holder then puts app 5 there.
  HomeRun run = runHome(dir, "wait 0.1\ntap " + panel + "0\ntap " + panel + "4\ntap " + panel +
                                 "2\nwait 0.1\nquit\n");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  std::vector<std::string> urls;
  for (const auto& u : run.dump["opened_urls"]) urls.push_back(u["url"]);
  // One address for each tap, in the order of the taps: app 0, app 4, app 2.
  EXPECT_EQ(urls, (std::vector<std::string>{"market://details?id=org.ragbox.blockdrop",
                                            "market://details?id=org.ragbox.ninjarun",
                                            "market://details?id=org.ragbox.skyhop"}));
  const rb::Json& promo = (*run.object("Canvas/CustomAdsPanel"))["CustomAds"];
  // Listed by place, not by app: the first place went from 0 to 4 to 5, the third from 2 to 6, and
  // the second and fourth were not touched.
  EXPECT_EQ(promo["holders"], rb::Json({"5", "1", "6", "3"}));
  // Still 4 after three taps: moving each tapped app to the end of the order shifts the next
  // unshown one into place 4.
  EXPECT_EQ(promo["currentAdIndex"], 4);
  // Each tapped app goes to the end. From 0 to 15 in order, tapping 0 gives 1, 2, 3, 4 and so on
  // up to 15, 0; tapping 4 and then 2 leaves 1, 3, 5 to 15, 0, 4, 2.
  const std::vector<int> order = {1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 4, 2};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(run.pref("AdsIndex" + std::to_string(i)), order[i]) << i;
  // The next run starts with the first four of the stored order.
  HomeRun next = runHome(dir, "wait 0.1\nquit\n");
  EXPECT_EQ((*next.object("Canvas/CustomAdsPanel"))["CustomAds"]["holders"],
            rb::Json({"1", "3", "5", "6"}));
}

// The game killed at random moments while it buys fighter 1: after a restart the coins are
// spent exactly when the fighter is unlocked.
TEST(Unlocking, AKilledPurchaseNeverSpendsCoinsWithoutTheUnlock) {
  // The test starts the game itself here, because runRagbox hands back a finished run and this one
  // has to be killed in the middle.
  const char* binary = std::getenv("RAGBOX_BINARY");
  ASSERT_NE(binary, nullptr);
  // A fixed seed repeats the same delays, from 0.15 to just under 0.75 seconds, though the step
  // the game has reached by then still depends on the machine.
  std::srand(12345);
  int bought = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    TempDir dir;
    // Exactly the price, so the balance can take just two correct values: 500 before the purchase
    // and 0 after it.
    seedPrefs(dir, 500);
    ragbox::test::writeFile(dir / "script.txt",
                            kClosePromo +
                                "tap SinglePlayer\ntap SingleNext\nwait 0.3\ntap SingleSelect\n"
                                "tap ConfirmYes\nwait 30\nquit\n");
    // Built before the fork, so the child has nothing to do but pass the pointers on to exec.
    const std::string data = (dir / "data").string(), script = (dir / "script.txt").string();
    const pid_t pid = fork();
    // The child silences its output and becomes the game. If exec fails it leaves through _exit,
    // as returning would let a second copy of the test program run on.
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(binary, binary, "--headless", "--data-dir", data.c_str(), "--script", script.c_str(),
              "--frame-time", "0.004", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::usleep(static_cast<useconds_t>(150000 + std::rand() % 600000));
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so the game gets no chance to save on its way out. Waiting for the
    // child makes sure it is gone before the store is opened.
    int status = 0;
    ::waitpid(pid, &status, 0);
    rb::PrefStore store(dir / "data" / "prefs.db");
    // The defaults given here describe the state before the purchase, so a key that was not yet
    // written reads as not bought.
    const int coins = store.getInt("Coins", 500);
    const std::string players = store.getString("Players", "0,1,1,1,1,1,1,1,1");
    SCOPED_TRACE(attempt);
    // Two outcomes are allowed: 0 coins with fighter 1 unlocked, or 500 coins with it locked. Any
    // other balance fails in the second branch.
    if (coins == 0) {
      EXPECT_EQ(players, "0,0,1,1,1,1,1,1,1");
      ++bought;
    } else {
      EXPECT_EQ(coins, 500);
      EXPECT_EQ(players, "0,1,1,1,1,1,1,1,1");
    }
  }
  (void)bought;
}

}  // namespace

TEST(BackKey, StepsBackFromEveryPanelAndAsksBeforeQuitting) {
  // Press and release are apart in time so that the game sees the key down for a while, and the
  // last wait lets the panel change before the dump.
  const std::string back = "key down Escape\nwait 0.05\nkey up Escape\nwait 0.1\n";
  const std::string toArenaTwo = "tap TwoPlayers\ntap P1Select\ntap P2Select\nwait 0.7\n";
  const std::string lockedSelect = "tap SinglePlayer\ntap SingleNext\nwait 0.5\ntap SingleSelect\n";
  struct Case {
    const char* name;
    std::string before;  // the steps that open the panel under test
    // 499 only where the purchase has to be refused to open the free-coins offer; elsewhere 500.
    int coins;
    std::string screen;       // the screen shown after the back key
    std::string closed;       // a dialog the back key must have closed, or empty
    bool quitAsked;
  };
  // The loop adds one press of the back key to each case. The quit dialog case already has one in
  // its steps: the first press opens the dialog and the second closes it.
  const std::vector<Case> cases = {
      {"promotion panel", "wait 0.1\n", 500, kHome, "Canvas/CustomAdsPanel", false},
      {"home screen asks", kClosePromo, 500, kHome, "", true},
      {"quit dialog says no", kClosePromo + back, 500, kHome, "Canvas/QuitPanel", false},
      {"single selection", kClosePromo + "tap SinglePlayer\n", 500, kHome, "", false},
      {"two-player selection", kClosePromo + "tap TwoPlayers\n", 500, kHome, "", false},
      {"arena from single", kClosePromo + "tap SinglePlayer\ntap SingleSelect\n", 500, kSingle, "",
       false},
      {"arena from two", kClosePromo + toArenaTwo, 500, kDouble, "", false},
      {"purchase dialog", kClosePromo + lockedSelect, 500, kSingle, "Canvas/ConfirmPanel", false},
      {"free-coins offer", kClosePromo + lockedSelect + "tap ConfirmYes\nwait 0.1\n", 499, kSingle,
       "Canvas/WatchAdPanel", false},
      {"rating panel", kClosePromo + "call Home.openPanel\n", 500, kHome, "Canvas/RatingPanel",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    seedPrefs(dir, c.coins);
    HomeRun run = runHome(dir, c.before + back + "quit\n");
    ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
    for (const std::string& screen : {kHome, kSingle, kDouble, kArena})
      EXPECT_EQ(run.shown(screen), screen == c.screen) << screen;
    if (!c.closed.empty()) {
      EXPECT_FALSE(run.shown(c.closed));
    }
    // Checked for every case: a back key that closes a panel and also asks to quit would be
    // handled twice.
    EXPECT_EQ(run.shown("Canvas/QuitPanel"), c.quitAsked);
  }
  // Yes quits at once: the steps after it never run.
  TempDir dir;
  HomeRun run = runHome(dir, kClosePromo + back + "tap QuitYes\nwait 1\ntap SinglePlayer\nquit\n");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_TRUE(run.shown(kHome));
  // Still false, so the tap on SinglePlayer that follows QuitYes in the script was not carried
  // out.
  EXPECT_EQ(run.home()["isSingle"], false);
}

TEST(Leaderboard, TheButtonOpensTheBoardWithTheSeededRivalsAndBackClosesIt) {
  // The service's screen holds the game, and game time with it: the waits are real ones, and
  // the runs are bounded in frames.
  const std::vector<std::string> bound = {"--max-frames", "3000"};
  TempDir dir;
  // Quits with the leaderboard still open, so that its state and its lines are in the dump.
  HomeRun run =
      runHome(dir, kClosePromo + "wait 0.2\ntap Leaderboard\nwait 0.2 real\nquit\n", bound);
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  const rb::Json& screen = run.dump["social_service"]["leaderboard_screen"];
  EXPECT_TRUE(screen["open"].get<bool>());
  // Makes the index 0 below valid, and asks for more than a single row.
  ASSERT_GE(screen["lines"].size(), 3u);
  EXPECT_EQ(screen["lines"][0], "1.  KnockoutKid    12");
  // The back key closes the service's screen and leaves the home screen as it was.
  HomeRun closed = runHome(dir,
                           kClosePromo + "wait 0.2\ntap Leaderboard\nwait 0.2 real\nkey down Escape\n"
                           "wait 0.05 real\nkey up Escape\nwait 0.2 real\nquit\n",
                           bound);
  ASSERT_EQ(closed.process.exitCode, 0) << closed.process.err;
  EXPECT_FALSE(closed.dump["social_service"]["leaderboard_screen"]["open"].get<bool>());
  EXPECT_TRUE(closed.shown(kHome));
  // On the home screen the back key asks whether to quit, so a hidden quit panel shows that the
  // key press stopped at the leaderboard.
  EXPECT_FALSE(closed.shown("Canvas/QuitPanel"));
}
