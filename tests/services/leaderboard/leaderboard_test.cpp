/*
 * Drives GameCenter against a configurable social service and judges it by the service's call
 * counts and the lines left in the recent log. A test installs a service, makes a call and then
 * ticks the engine, because answers are delivered by later frames and not inside the call. The log
 * and the current preferences belong to the whole process, so the fixture resets both, and tests
 * clear the log again where an earlier step could have left a matching line.
 */
#include "services/leaderboard/game_center.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/phone/app_identity.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/core/log.h"
#include "platform/storage/pref_store.h"
#include "platform/phone/social_service.h"
#include "platform/ui/ui_system.h"
#include "support/test_support.h"

namespace {

constexpr const char* kBoard = "com.example.game.leaderboard1";

// True when a log line reads exactly this text.
bool lineLogged(const std::string& text) {
  for (const rb::log::Line& line : rb::log::recentLines())
    if (line.text == text) return true;
  return false;
}

// rfind with position 0 can match only at the very start, so this is a prefix test that does not
// search the rest of the line.
bool anyLineStartsWith(const std::string& text) {
  for (const rb::log::Line& line : rb::log::recentLines())
    if (line.text.rfind(text, 0) == 0) return true;
  return false;
}

class LeaderboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rb::log::clearRecentLines();
    rb::setAppIdentity({"com.example.game", "Ragbox"});
    openStore();
  }
  // The service leaves the engine while both are alive, and the global preferences pointer is
  // cleared before prefs_ frees the store it points to.
  void TearDown() override {
    dropService();
    rb::setPreferences(nullptr);
  }

  // make_unique builds the new store before the assignment frees the old one. A test that wants to
  // reopen the file therefore resets prefs_ first, or two stores would be open on it for a moment.
  void openStore() {
    prefs_ = std::make_unique<rb::PrefStore>(temp_ / "prefs.db");
    rb::setPreferences(prefs_.get());
  }
  // The engine was given a reference to the service, so it is unregistered before it is freed. The
  // null check lets this run when no service was ever installed, as on the first useService.
  void dropService() {
    if (social_) engine_.removeSubsystem(*social_);
    social_.reset();
  }
  // Replaces the service, so one at a time is registered and the call counts start again from zero
  // for each configuration.
  void useService(rb::SocialService::Config config) {
    dropService();
    social_ = std::make_unique<rb::SocialService>(config);
    engine_.addSubsystem(*social_);
  }
  // Starts the behaviour on an object of the scene and runs its first frame.
  void startGameCenter() {
    engine_.createObject("Leaderboard").addComponent<GameCenter>();
    frames(1);
  }
  void frames(int count, double seconds = 0.02) {
    for (int i = 0; i < count; ++i) engine_.tick(seconds);
  }
  static rb::SocialService::Config signedIn() {
    rb::SocialService::Config config;
    config.signedInAtStart = true;
    return config;
  }

  // Declared before prefs_ and so destroyed after it: the folder has to outlive the store whose
  // file lies in it.
  ragbox::test::TempDir temp_;
  std::unique_ptr<rb::PrefStore> prefs_;
  rb::Engine engine_;
  std::unique_ptr<rb::SocialService> social_;
};

TEST_F(LeaderboardTest, TheFirstFrameSignsInOnceAndLogsThePlayer) {
  const std::string line =
      "SocialAPI: isAuthenticated=True userName= Player id=local-player underage=False";
  struct Case {
    const char* name;
    rb::SocialService::SignIn signIn;
    bool signsIn;
  };
  // Both cases share one engine, and the GameCenter objects of the first stay in the scene during
  // the second. The count of 1 on the second case's fresh service therefore also shows that a
  // behaviour asks on its first frame and not on later ones.
  for (const Case& c : {Case{"Succeed", rb::SocialService::SignIn::Succeed, true},
                        Case{"Fail", rb::SocialService::SignIn::Fail, false}}) {
    SCOPED_TRACE(c.name);
    rb::log::clearRecentLines();
    rb::SocialService::Config config;
    config.signIn = c.signIn;
    useService(config);
    startGameCenter();
    EXPECT_EQ(social_->callCount("authenticate"), 1u);
    // The answer never comes inside the call.
    EXPECT_FALSE(social_->localPlayer().authenticated);
    frames(1);
    EXPECT_EQ(social_->localPlayer().authenticated, c.signsIn);
    EXPECT_EQ(lineLogged(line), c.signsIn);
    // A failed sign-in is silent.
    if (!c.signsIn) {
      EXPECT_FALSE(anyLineStartsWith("SocialAPI:"));
    }

    // A later scene's GameCenter asks again only while the player is still signed out.
    startGameCenter();
    EXPECT_EQ(social_->callCount("authenticate"), c.signsIn ? 1u : 2u);
  }

  // A late answer arrives on the main loop once its time has passed, and the underage flag
  // and names are the service's.
  rb::log::clearRecentLines();
  rb::SocialService::Config late;
  late.signIn = rb::SocialService::SignIn::Late;
  late.lateSeconds = 1.0;
  late.userName = "Kid";
  late.userId = "G:7";
  late.underage = true;
  useService(late);
  startGameCenter();
  // Nine frames of 0.1 s bring about 0.9 s since the request, short of the 1.0 s delay. The two
  // after them reach about 1.1 s, which leaves room for rounding in the summed steps.
  frames(9, 0.1);
  EXPECT_FALSE(social_->localPlayer().authenticated);
  EXPECT_FALSE(anyLineStartsWith("SocialAPI:"));
  frames(2, 0.1);
  EXPECT_TRUE(lineLogged("SocialAPI: isAuthenticated=True userName= Kid id=G:7 underage=True"));
}

TEST_F(LeaderboardTest, TheLeaderboardLoadStartsAndLogsEvenWhileSignedOut) {
  EXPECT_EQ(GameCenter::boardIdentifier(), kBoard);
  useService({});
  GameCenter::leaderBoard();
  EXPECT_EQ(social_->callCount("loadScores"), 1u);
  EXPECT_TRUE(lineLogged(std::string("=====++++===== Opening Leader Board with id : ") + kBoard));
  frames(3);
  // With no answer pending, the missing log line below means an empty result and not an answer
  // still on its way.
  EXPECT_EQ(social_->pendingAnswers(), 0u);
  // No scores: the callback logs nothing.
  EXPECT_FALSE(anyLineStartsWith("Leaderboard:"));
}

TEST_F(LeaderboardTest, ScoresAreReportedOnlyWhenSignedInAndSurviveARestart) {
  useService({});
  GameCenter::uploadDataToGameCenter(1234);
  // Without a name, callCount covers calls of every kind: a signed-out upload is dropped before it
  // reaches the service.
  EXPECT_EQ(social_->callCount(), 0u);
  frames(2);
  EXPECT_FALSE(anyLineStartsWith("==iOS GC report score"));

  useService(signedIn());
  // 9000000000 is above the 32-bit limit of 2147483647, so finding it whole in the log and on the
  // reloaded board shows that no step narrows the score.
  GameCenter::uploadDataToGameCenter(9000000000LL);
  GameCenter::uploadDataToGameCenter(12);  // lower: the board keeps the best
  frames(1);
  // The trailing newline is part of the logged text, and lineLogged compares whole lines. The
  // lower score is also reported as ok, since keeping the best is the board's work and not a
  // failed report.
  EXPECT_TRUE(lineLogged("==iOS GC report score ok: 9000000000\n"));
  EXPECT_TRUE(lineLogged("==iOS GC report score ok: 12\n"));

  // A new process: a fresh store on the same file and a fresh service.
  dropService();
  // The old store is gone before openStore runs, so the score can only come back from the file.
  prefs_.reset();
  openStore();
  useService(signedIn());
  rb::log::clearRecentLines();
  GameCenter::leaderBoard();
  frames(1);
  std::string board;
  for (const rb::log::Line& line : rb::log::recentLines())
    if (line.text.rfind("Leaderboard:\n", 0) == 0) board = line.text;
  ASSERT_FALSE(board.empty());
  EXPECT_EQ(board.rfind("Leaderboard:\n\tlocal-player 9000000000 ", 0), 0u) << board;
  // Two newlines mean the header and a single score line: the 12 did not become a second entry.
  EXPECT_EQ(std::count(board.begin(), board.end(), '\n'), 2) << board;
  EXPECT_EQ(board.back(), '\n');

  // A service that turns reports down: the failure names the board.
  rb::SocialService::Config refusing = signedIn();
  refusing.reportsFail = true;
  useService(refusing);
  GameCenter::uploadDataToGameCenter(5);
  frames(1);
  EXPECT_TRUE(lineLogged(std::string("==iOS GC report score Failed: ") + kBoard + "\n"));
}

TEST_F(LeaderboardTest, AchievementsAreLoggedAndTheirScreenOpensEvenWhenThereAreNone) {
  useService({});
  GameCenter::showAchievements();
  frames(1);
  EXPECT_TRUE(lineLogged("No achievements returned."));
  EXPECT_EQ(social_->callCount("showAchievementsUI"), 1u);
  EXPECT_TRUE(social_->achievementsScreenOpen());
  // The game is held under the service's screen, and the back key closes it.
  EXPECT_TRUE(engine_.simulationHeld());
  // Ticks still run while the simulation is held, but game time must not move.
  const double before = engine_.time();
  frames(2);
  EXPECT_EQ(engine_.time(), before);
  // The key stays down across one whole tick so that the frame sees it, and is released only
  // afterwards.
  engine_.input().pressKey(rb::Key::Escape);
  frames(1);
  engine_.input().releaseKey(rb::Key::Escape);
  EXPECT_FALSE(social_->achievementsScreenOpen());
  EXPECT_FALSE(engine_.simulationHeld());
  // One more frame lets the removal of the screen's object finish before it is looked up.
  frames(1);
  EXPECT_EQ(engine_.find("SocialAchievementsScreen"), nullptr);

  useService(signedIn());
  social_->reportProgress("first_win", 100.0, nullptr);
  social_->reportProgress("ten_knockdowns", 50.5, nullptr);
  social_->reportProgress("ten_knockdowns", 20.0, nullptr);  // progress never goes back
  frames(1);
  rb::log::clearRecentLines();
  GameCenter::showAchievements();
  frames(1);
  EXPECT_TRUE(lineLogged("Got 2 achievement instances"));
  std::string list;
  for (const rb::log::Line& line : rb::log::recentLines())
    if (line.text.rfind("My achievements : \n", 0) == 0) list = line.text;
  // The dates are those of the run, so only their shape is matched. In the list, 100.0 is printed
  // as 100 while 50.5 keeps its fraction, and 50.5 instead of 20 shows that the lower report was
  // ignored.
  const std::string date = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}";
  EXPECT_TRUE(std::regex_match(list, std::regex("My achievements : \n\tfirst_win  100  " + date +
                                                "\n\tten_knockdowns  50\\.5  " + date + "\n")))
      << list;
  EXPECT_TRUE(social_->achievementsScreenOpen());
  ASSERT_EQ(social_->achievementsScreenLines().size(), 2u);
}

TEST_F(LeaderboardTest, ThePlayerClosesTheAchievementsScreenWithItsButton) {
  rb::UiSystem ui;
  engine_.addSubsystem(ui);
  useService({});
  social_->showAchievementsUI();
  frames(2);
  ASSERT_TRUE(social_->achievementsScreenOpen());
  rb::SceneObject* close = engine_.findByPath("SocialAchievementsScreen/Shade/Panel/Close");
  ASSERT_NE(close, nullptr);
  // The press uses the point that reach reports for the button, so the click goes through the
  // pointer path a player would use, and an unreachable button fails with its reason in words.
  const rb::UiReachResult reach = ui.reach(*close);
  ASSERT_EQ(reach.reach, rb::UiReach::Reached) << rb::uiReachText(reach.reach);
  ui.pointerDown(1, reach.point);
  ui.pointerUp(1, reach.point);
  frames(1);
  EXPECT_FALSE(social_->achievementsScreenOpen());
  EXPECT_FALSE(engine_.simulationHeld());
  dropService();
  engine_.removeSubsystem(ui);
}

}  // namespace
