// The rounds, results and in-match menu of a whole match, run in-process on the real match
// scenes. Knock-outs are raised the way the knock-down rule raises them (PlayerDownName, then
// ISGameOver) so each case starts from the score it needs; the real fight's knock-downs are
// covered by the scripted runs in match_script_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/game.h"
#include "app/state_dump.h"
#include "front_end/toast.h"
#include "game_state/global_values.h"
#include "game_state/pref_keys.h"
#include "match/ai.h"
#include "match/fight_framing.h"
#include "match/balance.h"
#include "match/camera_script.h"
#include "match/game_play.h"
#include "match/match_hud.h"
#include "match/outfit.h"
#include "match/punch.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/input/input.h"
#include "platform/phone/ad_network.h"
#include "platform/phone/social_service.h"
#include "platform/render/animation.h"
#include "platform/render/render_components.h"
#include "platform/storage/pref_store.h"
#include "platform/ui/ui.h"
#include "services/ads/ad_network_script.h"
#include "services/ads/ads_script.h"
#include "services/leaderboard/game_center.h"

namespace {

using ragbox::app::Game;

// Owns a headless game with one match scene loaded and gives the tests short ways to advance time,
// read the screen and press buttons. The scores, the arena and the round limit are static and
// outlive the game, so the constructor puts them back before each case.
class MatchScene {
 public:
  explicit MatchScene(const std::string& scene, int arena = 0, double rewardedFill = 1.0) {
    GlobalValues::resetForNewProcess();
    // A test that continued a match leaves this static at 5, so the usual limit is set again.
    Punch::maxLimit = 3;
    ragbox::app::GameOptions options;
    options.headless = true;
    options.usePreferences = false;
    options.logToFile = false;
    options.logLevel = rb::log::Level::Info;
    options.seed = 3;
    rb::AdNetworkConfig ads;
    ads.rewarded.fillRate = rewardedFill;
    options.adNetwork = ads;
    game_ = std::make_unique<Game>(options);
    // Set after the reset, which would wipe it, and before the load, which builds the arena from
    // it. A fill rate of 0 in the advert settings above means no rewarded video ever loads.
    GlobalValues::arenaId = arena;
    EXPECT_TRUE(engine().loadSceneNow(scene));
  }

  rb::Engine& engine() { return game_->engine(); }
  // Runs frames of 1/60 s of real time (game time is that times the time scale).
  void run(double realSeconds) {
    // Adding 0.5 rounds to the nearest frame, so a product a hair under a whole number does not
    // lose one. For example, 0.9 s gives 54 frames and 1/60 s gives 1.
    const int frames = static_cast<int>(realSeconds * 60.0 + 0.5);
    for (int i = 0; i < frames; ++i) engine().tick(1.0 / 60.0);
  }
  // Looked up on each call rather than stored, because a scene reload replaces the objects. The
  // object and its component must exist, as neither is checked.
  Punch& punch() { return *engine().find("ScriptManager")->getComponent<Punch>(); }
  GamePlay& play() { return *engine().find("GameManager")->getComponent<GamePlay>(); }
  bool shown(const std::string& path) {
    // False for a path that does not exist as well as for an object that is hidden, whether by
    // itself or through a parent.
    rb::SceneObject* o = engine().findByPath(path);
    return o && o->activeInHierarchy();
  }
  std::string text(const std::string& path) {
    rb::SceneObject* o = engine().findByPath(path);
    auto* t = o ? o->getComponent<rb::UiText>() : nullptr;
    return t ? t->text() : "<none>";
  }
  // A knock-out as the knock-down rule reports it, then one frame for the controller.
  void knockOut(const char* who) {
    // Both values must be in place before the frame runs, since the controller reads the name when
    // it sees the flag and then clears the flag. On return the score and the panels are already
    // updated.
    GlobalValues::PlayerDownName = who;
    GlobalValues::ISGameOver = true;
    run(1.0 / 60.0);
  }
  void call(const std::string& object, const std::string& operation) {
    // The first component that has the operation receives it, and the search stops there. A
    // misspelt operation fails the test instead of passing as a press that did nothing. The object
    // itself must exist.
    for (const auto& c : engine().find(object)->components())
      if (auto* b = dynamic_cast<rb::Behaviour*>(c.get()); b && b->hasOperation(operation)) {
        b->callOperation(operation);
        return;
      }
    ADD_FAILURE() << "no operation " << object << "." << operation;
  }
  void setViewer(const std::string& action) {
    rb::AdViewerAction a;
    std::string error;
    // A failed ASSERT leaves only this helper, not the calling test, and the viewer setting then
    // stays as it was.
    ASSERT_TRUE(rb::parseAdViewerAction(action, a, error)) << error;
    engine().subsystem<rb::AdNetwork>()->config().rewardedViewer = a;
  }
  bool videoLoaded() {
    // The pointers are tested in order, so this is simply false while the advert objects are not
    // there yet.
    return Ads_Script::current && Ads_Script::current->ads &&
           Ads_Script::current->ads->checkIsVideoLoaded();
  }

 private:
  std::unique_ptr<Game> game_;
};

constexpr const char* kGameOver = "Canvas/GameOverPanel";
constexpr const char* kVideoOffer = "Canvas/WatchVideoPanel";
constexpr const char* kScorePanel = "Canvas/ScorePanel";

TEST(MatchSetUp, BuildsTwoSeparateFightersAndGivesTheButtonsTheArenasBackground) {
  for (const char* scene : {"SingleMode", "VSMode"}) {
    GlobalValues::resetForNewProcess();
    MatchScene m(scene, 3);
    rb::SceneObject* p1 = m.engine().find("Player1");
    rb::SceneObject* p2 = m.engine().find("Player2");
    ASSERT_TRUE(p1 && p2) << scene;
    ASSERT_TRUE(m.engine().find("Sumo1") && m.engine().find("Sumo2"));
    EXPECT_TRUE(m.engine().find("Arena3"));
    // The computer steers player 2 in SingleMode only; in VSMode both sides are left to people.
    EXPECT_EQ(p2->getComponent<AI>()->enabled(), std::string(scene) == "SingleMode") << scene;
    EXPECT_FALSE(p1->getComponent<AI>()->enabled());
    // Arena 3 shares arena 1's background.
    EXPECT_EQ(
        m.engine().findByPath("Canvas/UI/Buttons/P1Punch")->getComponent<rb::UiImage>()->sprite,
        "ui/button_bg1");
    // Before the bout, the punch script drives the animators of the twins, not those of the
    // fighters, because the crouch phase is played by the twins.
    EXPECT_EQ(m.punch().Player1, m.engine().find("Sumo1")->getComponent<rb::Animator>());
    EXPECT_EQ(m.punch().Player2, m.engine().find("Sumo2")->getComponent<rb::Animator>());
  }
}

TEST(MatchRounds, CrouchPhaseThenBoutSwapsTwinsForFightersAndButtons) {
  MatchScene m("SingleMode");
  EXPECT_TRUE(m.shown("Canvas/UI/Buttons/P1Crouch"));
  EXPECT_FALSE(m.shown("Canvas/UI/Buttons/P1Punch"));
  // 0.9 s and then 1.2 s lie on either side of the one-second mark at which the computer crouches.
  m.run(0.9);
  EXPECT_FALSE(m.punch().Player2->getBool("Down"));
  m.run(0.3);
  // The computer's twin crouches 1 s after the start, whether or not player 1 does.
  EXPECT_TRUE(m.punch().Player2->getBool("Down"));
  // 3.2 s in, one side has long been down and the bout still has not started: it waits for both.
  m.run(2.0);
  EXPECT_TRUE(GlobalValues::Player2Down);
  EXPECT_FALSE(GlobalValues::IsGameStart);
  // The second crouch completes the pair. Within 2 s the bout starts, both crouch flags are
  // cleared, and the twins and the crouch button give way to the fighters and the punch button.
  m.call("ScriptManager", "Player1Down");
  m.run(2.0);
  EXPECT_TRUE(GlobalValues::IsGameStart);
  EXPECT_FALSE(GlobalValues::Player1Down || GlobalValues::Player2Down);
  EXPECT_FALSE(m.shown("Sumo1"));
  EXPECT_FALSE(m.shown("Sumo2"));
  EXPECT_TRUE(m.shown("Canvas/UI/Buttons/P1Punch"));
  EXPECT_FALSE(m.shown("Canvas/UI/Buttons/P1Crouch"));
  EXPECT_TRUE(m.engine().find("Player1")->child(0)->activeSelf());
  // Crouching during the bout changes nothing.
  m.call("ScriptManager", "Player1Up");
  // The animator still reports the crouch, which shows that the release was ignored once the bout
  // had begun.
  EXPECT_TRUE(m.punch().Player1->getBool("Down"));
}

TEST(MatchRounds, KnockOutSlowsTimeShowsTheScoreAndReloadsAfterOneGameSecond) {
  // A case names the side that goes down, and the point goes to the other one: red counts for
  // player 2 and blue for player 1. The score panel and the result panel name the scorer
  // separately, and in SingleMode their wording differs.
  struct Case {
    const char* scene;
    const char* down;
    const char* scored;
    const char* scorer;
    int red, blue;
  };
  const Case cases[] = {{"SingleMode", "p1", "CPU Scored!", "Player2 Scored!", 1, 0},
                        {"SingleMode", "p2", "You Scored!", "Player1 Scored!", 0, 1},
                        {"VSMode", "p2", "Player1 Scored!", "Player1 Scored!", 0, 1},
                        {"VSMode", "p1", "Player2 Scored!", "Player2 Scored!", 1, 0}};
  for (const Case& c : cases) {
    MatchScene m(c.scene);
    const auto loads = m.engine().sceneLoadCount();
    m.knockOut(c.down);
    EXPECT_FALSE(GlobalValues::ISGameOver);
    EXPECT_DOUBLE_EQ(m.engine().timeScale(), 0.2);
    EXPECT_EQ(GlobalValues::redScore, c.red);
    EXPECT_EQ(GlobalValues::blueScore, c.blue);
    EXPECT_TRUE(m.shown(kScorePanel)) << c.scene << c.down;
    EXPECT_EQ(m.text("Canvas/ScorePanel/Board/Scored"), c.scored);
    EXPECT_EQ(m.text("Canvas/ScorePanel/Board/RedScore"), std::to_string(c.red));
    EXPECT_EQ(m.text("Canvas/GameOverPanel/Panel/Result/Scorer"), c.scorer);
    // At a time scale of 0.2 the reload is due after 5 s of real time. 4.5 s falls short of it,
    // and the 0.6 s below brings the total to 5.1 s, or 1.02 s of game time.
    m.run(4.5);  // 0.9 s of game time
    EXPECT_EQ(m.engine().sceneLoadCount(), loads);
    m.run(0.6);
    EXPECT_EQ(m.engine().sceneLoadCount(), loads + 1) << c.scene << c.down;
    EXPECT_EQ(m.engine().sceneName(), c.scene);
    EXPECT_DOUBLE_EQ(m.engine().timeScale(), 1.0);
    EXPECT_FALSE(m.shown(kScorePanel));
    // The score must survive the reload because the match goes on, while the name of the fallen
    // side must not, or the next round would begin with an old knock-out.
    EXPECT_EQ(GlobalValues::redScore, c.red);
    EXPECT_EQ(GlobalValues::blueScore, c.blue);
    EXPECT_TRUE(GlobalValues::PlayerDownName.empty());
  }
}

TEST(MatchRounds, RoundLimitEndsTheMatchWithItsResult) {
  struct Case {
    const char* scene;
    int red, blue, limit;
    const char* down;
    bool ends;
    const char* result;
  };
  // The scores are those before the knock-out. With red at 2 and a limit of 3, p1 going down makes
  // red 3 and ends the match; with red at 1 it becomes 2 and play goes on. A limit of 5 lets red
  // reach 4 without an end.
  const Case cases[] = {{"SingleMode", 2, 2, 3, "p1", true, "You Lose!"},
                        {"SingleMode", 1, 2, 3, "p1", false, ""},
                        {"SingleMode", 2, 2, 3, "p2", true, "You Won!"},
                        {"SingleMode", 3, 2, 5, "p1", false, ""},
                        {"VSMode", 2, 1, 3, "p1", true, "Player2 Won!"},
                        {"VSMode", 0, 2, 3, "p2", true, "Player1 Won!"}};
  for (const Case& c : cases) {
    // The fill rate of 0 keeps the video offer out of the way, so a loss follows the same timing
    // as a win.
    MatchScene m(c.scene, 0, 0.0);
    GlobalValues::redScore = c.red;
    GlobalValues::blueScore = c.blue;
    Punch::maxLimit = c.limit;
    m.knockOut(c.down);
    const std::string what = std::string(c.scene) + " " + std::to_string(c.red) + "-" +
                             std::to_string(c.blue) + " " + c.down;
    // The score panel belongs to a match that goes on; a finished one must not show it.
    EXPECT_EQ(m.shown(kScorePanel), !c.ends) << what;
    EXPECT_EQ(m.text("Canvas/GameOverPanel/Panel/WinStatus"), c.result) << what;
    if (!c.ends) continue;
    EXPECT_FALSE(m.shown("Canvas/UI/Buttons")) << what;
    // No video offer without a loaded video: the panel follows 0.8 s later, score cleared.
    EXPECT_EQ(GlobalValues::redScore + GlobalValues::blueScore, 0);
    // 0.8 s of game time is 4 s of real time in the slow motion. 3.8 s is just before that and 4.2
    // s just after.
    m.run(3.8);
    EXPECT_FALSE(m.shown(kGameOver)) << what;
    m.run(0.4);
    EXPECT_TRUE(m.shown(kGameOver)) << what;
    EXPECT_FALSE(m.shown(kVideoOffer));
    EXPECT_EQ(GlobalValues::numberOfScreens, 1);
  }
}

TEST(MatchResults, WinAgainstTheComputerPaysFiftyCoinsOnceAndVersusPaysNone) {
  for (const char* scene : {"SingleMode", "VSMode"}) {
    MatchScene m(scene);
    const bool single = std::string(scene) == "SingleMode";
    // One point short of the limit, so the knock-out below brings blue to 3 and wins the match.
    GlobalValues::blueScore = 2;
    m.knockOut("p2");
    if (single) {
      const std::string word = m.text("Canvas/CongratsMessage");
      EXPECT_TRUE(m.shown("Canvas/CongratsMessage"));
      bool known = false;
      // The message is one of the praise words in capitals, and which one is not fixed, so each
      // word is raised to capitals and compared. It is taken by value to leave the list alone, and
      // the unsigned char parameter matters because toupper is undefined for negative values.
      for (std::string w : Punch::praiseWords()) {
        std::transform(w.begin(), w.end(), w.begin(),
                       [](unsigned char ch) { return std::toupper(ch); });
        known = known || w == word;
      }
      EXPECT_TRUE(known) << word;
      EXPECT_EQ(GlobalValues::Score(), 1);
    }
    m.run(4.5);
    EXPECT_TRUE(m.shown(kGameOver));
    EXPECT_FALSE(m.shown("Canvas/CongratsMessage"));
    EXPECT_EQ(GlobalValues::Coins(), single ? 550 : 500) << scene;
    if (single) {
      ASSERT_TRUE(Toast::current);
      EXPECT_EQ(Toast::current->toast_Text->text(), "You have been rewarded with 50 coins.");
      // The label counts up over 0.5 s of game time (2.5 s in the slow motion).
      const int shownNow = std::stoi(m.text("Canvas/UI/CoinBox/Coins"));
      // The stored balance is already 550 while the label is still on its way there, so both ends
      // of the range are checked rather than one exact number.
      EXPECT_TRUE(shownNow >= 500 && shownNow < 550) << shownNow;
    }
    // Long enough for the count to finish. The balance is read again to show that the prize was
    // not paid a second time meanwhile.
    m.run(3.0);
    EXPECT_EQ(GlobalValues::Coins(), single ? 550 : 500);
    if (single) {
      EXPECT_EQ(m.text("Canvas/UI/CoinBox/Coins"), "550");
    }
  }
}

TEST(MatchResults, AWinNeverWrapsTheBalanceOrTheWinCount) {
  constexpr int kMax = 2147483647;
  const int cap = GlobalValues::coinCap;
  struct Case {
    int coins;
    int wins;
  };
  // Adding 50 to the largest int would wrap to a negative balance. The other rows start ten coins
  // below the cap, where the prize overshoots it by 40, and exactly at the cap, where it must add
  // nothing.
  for (const Case& c : std::vector<Case>{{kMax, kMax}, {cap - 10, cap}, {cap, cap - 1}}) {
    SCOPED_TRACE(c.coins);
    MatchScene m("SingleMode");
    // Written straight to the store, and after the constructor, so that its reset comes first.
    // This lets in values above the cap.
    rb::preferences().setInt("Coins", c.coins);
    rb::preferences().setInt("SingleScore", c.wins);
    // The scene filled this label before the stored balance was changed, so it is brought into
    // line by hand before the count begins.
    m.engine()
        .findByPath("Canvas/UI/CoinBox/Coins")
        ->getComponent<rb::UiText>()
        ->setText(std::to_string(GlobalValues::Coins()));
    GlobalValues::blueScore = 2;
    m.knockOut("p2");
    // 8 s is 1.6 s of game time, more than the 0.8 s before the panel and the 0.5 s count
    // together.
    m.run(8.0);
    EXPECT_EQ(rb::preferences().getInt("Coins", 0), cap);
    EXPECT_EQ(m.text("Canvas/UI/CoinBox/Coins"), std::to_string(cap));
    EXPECT_EQ(rb::preferences().getInt("SingleScore", 0), GlobalValues::scoreCap);
  }
  // The store is shared by the whole process, and the next test expects to start from the default
  // balance.
  rb::preferences().deleteKey("Coins");
  rb::preferences().deleteKey("SingleScore");
}

TEST(MatchResults, CoinLabelThatIsNotANumberCountsUpFromTheStoredBalance) {
  MatchScene m("SingleMode");
  GlobalValues::blueScore = 2;
  // Text that cannot be read as a number must stop neither the prize nor the count.
  m.engine().findByPath("Canvas/UI/CoinBox/Coins")->getComponent<rb::UiText>()->setText("lots");
  m.knockOut("p2");
  m.run(8.0);
  EXPECT_EQ(GlobalValues::Coins(), 550);
  EXPECT_EQ(m.text("Canvas/UI/CoinBox/Coins"), "550");
}

TEST(MatchContinue, OfferAfterALossWithAVideoAndEachAnswer) {
  enum class Answer { WatchFully, CloseEarly, Decline };
  for (Answer answer : {Answer::WatchFully, Answer::CloseEarly, Answer::Decline}) {
    MatchScene m("SingleMode");
    m.run(3.0);  // the rewarded video loads
    ASSERT_TRUE(m.videoLoaded());
    GlobalValues::redScore = 2;
    GlobalValues::blueScore = 1;
    // Remembered because a decline has to move this value on; the check below asks only for a
    // change, not for a certain number.
    const int showadBefore = PrefKeys::showad.get();
    m.knockOut("p1");
    EXPECT_EQ(GlobalValues::redScore, 3);
    // In the slow motion 2.3 s is 0.46 s of game time and 2.7 s is 0.54 s, so the offer has to
    // appear between the two. The score stays untouched while it is open, because accepting
    // carries it on.
    m.run(2.3);
    EXPECT_FALSE(m.shown(kVideoOffer));
    m.run(0.4);
    ASSERT_TRUE(m.shown(kVideoOffer));
    EXPECT_EQ(GlobalValues::redScore, 3);
    EXPECT_EQ(GlobalValues::blueScore, 1);
    const auto loads = m.engine().sceneLoadCount();
    if (answer == Answer::Decline) {
      m.call("ScriptManager", "cancelAd");
      EXPECT_FALSE(m.shown(kVideoOffer));
      EXPECT_EQ(GlobalValues::redScore + GlobalValues::blueScore, 0);
      EXPECT_NE(PrefKeys::showad.get(), showadBefore);
      m.run(4.2);
      EXPECT_TRUE(m.shown(kGameOver));
      continue;
    }
    // The viewer's behaviour must be set before the video is requested. One answer stays until the
    // reward is earned, the other closes the video before it.
    m.setViewer(answer == Answer::WatchFully ? "watch:0.5" : "close:2");
    m.call("ScriptManager", "WatchVideo");
    EXPECT_DOUBLE_EQ(m.engine().timeScale(), 1.0);
    // Time runs at full speed again, which leaves ample room for the video, its closing and
    // whatever follows, be it the reload or the result panel.
    m.run(20.0);
    if (answer == Answer::WatchFully) {
      // The reward, then the closing of the same video: the match goes on to 5 with its score.
      EXPECT_EQ(m.engine().sceneLoadCount(), loads + 1);
      EXPECT_EQ(Punch::maxLimit, 5);
      EXPECT_EQ(GlobalValues::redScore, 3);
      EXPECT_EQ(GlobalValues::blueScore, 1);
      EXPECT_FALSE(m.shown(kGameOver));
      // Losing the continued match offers no second continue.
      GlobalValues::redScore = 4;
      // Red goes from 4 to 5 and so reaches the raised limit.
      m.knockOut("p1");
      EXPECT_EQ(m.text("Canvas/GameOverPanel/Panel/WinStatus"), "You Lose!");
      // Well past the 2.7 s by which an offer would have appeared, and past the 4 s after which
      // the result panel is due.
      m.run(5.0);
      EXPECT_FALSE(m.shown(kVideoOffer));
      EXPECT_TRUE(m.shown(kGameOver));
    } else {
      // Closed before the reward: a decline.
      EXPECT_EQ(m.engine().sceneLoadCount(), loads);
      EXPECT_EQ(Punch::maxLimit, 3);
      EXPECT_EQ(GlobalValues::redScore + GlobalValues::blueScore, 0);
      EXPECT_TRUE(m.shown(kGameOver));
    }
  }
}

TEST(MatchContinue, NoOfferWithoutAVideoOrAfterAWin) {
  MatchScene m("SingleMode", 0, 0.0);
  m.run(3.0);
  EXPECT_FALSE(m.videoLoaded());
  // The same kind of loss that brings the offer when a video is loaded.
  GlobalValues::redScore = 2;
  m.knockOut("p1");
  m.run(5.0);
  EXPECT_FALSE(m.shown(kVideoOffer));
  EXPECT_TRUE(m.shown(kGameOver));
  // Accepting with nothing loaded only writes the log line and allows a later try.
  m.call("ScriptManager", "WatchVideo");
  EXPECT_TRUE(m.punch().watchVideoEnable);
}

TEST(MatchAdverts, EverySecondReloadAsksForAFullScreenAdvert) {
  MatchScene m("SingleMode");
  EXPECT_EQ(PrefKeys::showad.get(), 1);
  // The value starts at 1 and switches between 2 and 1, one step for each reload.
  const int expected[] = {2, 1, 2, 1};
  for (int want : expected) {
    m.knockOut("p2");
    // Cleared after the knock-out frame has added its point. Otherwise the third round would bring
    // blue to 3, and a finished match does not reload by itself.
    GlobalValues::blueScore = 0;  // keep the match from ending
    m.run(5.5);
    EXPECT_EQ(PrefKeys::showad.get(), want);
  }
}

TEST(MatchMenu, BackKeyPausesUnlessTheMatchIsOverAndResumeUndoesIt) {
  MatchScene m("SingleMode");
  m.run(0.5);
  // The key is held for one frame so that the game sees the press, then released so that it does
  // not count as held later.
  m.engine().input().pressKey(rb::Key::Escape);
  m.run(1.0 / 60.0);
  m.engine().input().releaseKey(rb::Key::Escape);
  m.run(0.1);
  EXPECT_DOUBLE_EQ(m.engine().timeScale(), 0.0);
  EXPECT_TRUE(m.shown("Canvas/PausePanel"));
  EXPECT_FALSE(m.shown("Canvas/UI"));
  const double before = m.engine().time();
  // Frames keep running while paused, so an unchanged clock shows that game time is stopped by the
  // scale of 0 and not by a lack of frames.
  m.run(1.0);
  EXPECT_DOUBLE_EQ(m.engine().time(), before);
  m.call("GameManager", "Resume");
  EXPECT_DOUBLE_EQ(m.engine().timeScale(), 1.0);
  EXPECT_TRUE(m.shown("Canvas/UI"));
  EXPECT_FALSE(m.shown("Canvas/PausePanel"));
  // The panel is opened by hand to stand for a finished match, in which the same key must not open
  // the pause menu.
  m.engine().findByPath(kGameOver)->setActive(true);
  m.engine().input().pressKey(rb::Key::Escape);
  m.run(1.0 / 60.0);
  m.engine().input().releaseKey(rb::Key::Escape);
  EXPECT_FALSE(m.shown("Canvas/PausePanel"));
}

TEST(MatchMenu, ZoomHoldsAreClampedAndTheFightCameraKeepsBothSidesInView) {
  MatchScene m("SingleMode");
  rb::Camera* camera = rb::Camera::main(m.engine());
  ASSERT_TRUE(camera);
  CameraScript* framing = camera->object().getComponent<CameraScript>();
  ASSERT_TRUE(framing);
  framing->placeWhenHeadless = true;
  m.run(1.0);
  // The opening zoom narrows the view by 15 degrees a second, from 71 to 56 after one second. A
  // frame is worth 0.25 degrees, so the tolerance allows for about two.
  EXPECT_NEAR(camera->fieldOfView(), 71.0f - 15.0f, 0.6f);
  m.run(2.5);
  // The 40 degrees from 71 to 31 take about 2.7 s. After 3.5 s the view must rest exactly on the
  // limit rather than run past it.
  EXPECT_FLOAT_EQ(camera->fieldOfView(), 31.0f);
  EXPECT_TRUE(GlobalValues::cameraReached);
  m.call("GameManager", "ZoomOutDown");
  m.run(1.0);
  EXPECT_NEAR(camera->fieldOfView(), 46.0f, 0.6f);
  m.call("GameManager", "ZoomInDown");
  m.run(1.0);
  EXPECT_NEAR(camera->fieldOfView(), 46.0f, 0.6f);  // both held: no change
  m.call("GameManager", "ZoomInUp");
  // With zoom-in released, zoom-out alone is in force. The 25 degrees left take about 1.7 s, and
  // the rest of the time tests the upper limit.
  m.run(5.0);
  EXPECT_FLOAT_EQ(camera->fieldOfView(), 71.0f);
  // A value from outside the range is brought back within a single frame, even with no zoom needed
  // to get there.
  camera->setFieldOfView(120.0f);
  m.run(1.0 / 60.0);
  EXPECT_FLOAT_EQ(camera->fieldOfView(), 71.0f);
  // At either end of the zoom, both twins of the crouch phase are in the picture, and a
  // zoom-in never cuts one off, not even for the frame in which it happens.
  auto twinsInView = [&] {
    // Built afresh from the live camera on each call, because both its place and its angle change
    // as it zooms. The points tested are the corners of both twins, so a single corner outside the
    // picture is enough to fail.
    FightFraming::View view;
    view.eye = camera->object().position();
    view.rotation = camera->object().rotation();
    view.fieldOfView = camera->fieldOfView();
    view.aspect = 1280.0f / 720.0f;
    view.nearClip = camera->nearClip();
    std::vector<rb::Vec3> points;
    for (const char* twin : {"Sumo1", "Sumo2"}) FightFraming::collectCorners(*m.engine().find(twin), points);
    for (const rb::Vec3& p : points)
      if (!FightFraming::inView(view, p)) return false;
    // With no corners collected the loop above finds nothing wrong, so an empty list has to count
    // as a failure.
    return !points.empty();
  };
  EXPECT_TRUE(twinsInView());
  // Zoom-out is let go first, since holding both would freeze the view. The 200 frames are 3.3 s,
  // more than the 160 that the full zoom takes, so the whole way is checked frame by frame.
  m.call("GameManager", "ZoomOutUp");
  m.call("GameManager", "ZoomInDown");
  for (int i = 0; i < 200; ++i) {
    m.run(1.0 / 60.0);
    ASSERT_TRUE(twinsInView()) << "frame " << i;
  }
  EXPECT_FLOAT_EQ(camera->fieldOfView(), 31.0f);
}

TEST(MatchMenu, RestartRestartGameAndHomeResetWhatTheyShould) {
  {
    MatchScene m("SingleMode");
    GlobalValues::redScore = 2;
    GlobalValues::blueScore = 1;
    Punch::maxLimit = 5;
    // Set by hand so that Restart has something to clear. It is checked before any frame runs, so
    // the clearing is part of the press and not of the reload.
    GlobalValues::cameraReached = true;
    const auto loads = m.engine().sceneLoadCount();
    m.call("GameManager", "Restart");
    EXPECT_FALSE(GlobalValues::cameraReached);
    m.run(0.1);
    EXPECT_EQ(m.engine().sceneLoadCount(), loads + 1);
    EXPECT_EQ(Punch::maxLimit, 3);
    EXPECT_EQ(GlobalValues::redScore, 2);
    EXPECT_EQ(GlobalValues::blueScore, 1);
    Punch::maxLimit = 5;
    // The opposite of Restart: this clears the score and keeps the round limit, while Restart
    // keeps the score and puts the limit back to 3.
    m.call("GameManager", "RestartGame");
    m.run(0.1);
    EXPECT_EQ(m.engine().sceneLoadCount(), loads + 2);
    EXPECT_EQ(Punch::maxLimit, 5);
    EXPECT_EQ(GlobalValues::redScore + GlobalValues::blueScore, 0);
    // Values other than 0, so that the reset by Home can be seen.
    GlobalValues::player1Id = 4;
    GlobalValues::arenaId = 2;
    m.call("GameManager", "Home");
    m.run(0.1);
    EXPECT_EQ(m.engine().sceneName(), "HomeScene");
    EXPECT_EQ(Punch::maxLimit, 3);
    EXPECT_EQ(GlobalValues::player1Id + GlobalValues::player2Id + GlobalValues::arenaId, 0);
  }
}

TEST(MatchMenu, RateAndLikeUnlockOnceAndAlwaysOpenTheirPages) {
  struct Case {
    const char* players;
    const char* arenas;
    const char* playersAfter;
    const char* arenasAfter;
  };
  // In these lists the second entry goes from 1 to 0 when its reward is given, and the rest stay
  // as they are. Lists that are too short or unreadable come out full length, with the first two
  // entries at 0.
  const Case cases[] = {{"0,1,1,1,1,1,1,1,1", "0,1,1,1", "0,0,1,1,1,1,1,1,1", "0,0,1,1"},
                        // Short or damaged save data must not crash the reward, nor lock
                        // the first fighter or arena.
                        {"0", "", "0,0,1,1,1,1,1,1,1", "0,0,1,1"},
                        {"", "x", "0,0,1,1,1,1,1,1,1", "0,0,1,1"}};
  for (const Case& c : cases) {
    MatchScene m("SingleMode");
    GlobalValues::setPlayers(c.players);
    GlobalValues::setArenas(c.arenas);
    m.call("GameManager", "RateUs");
    m.call("GameManager", "LikeUs");
    EXPECT_EQ(GlobalValues::Players(), c.playersAfter) << c.players;
    EXPECT_EQ(GlobalValues::Arenas(), c.arenasAfter) << c.arenas;
    EXPECT_EQ(GlobalValues::Rate(), 1);
    EXPECT_EQ(GlobalValues::Like(), 1);
    // A second press only opens the page.
    GlobalValues::setPlayers("0,1,1,1,1,1,1,1,1");
    m.call("GameManager", "RateUs");
    EXPECT_EQ(GlobalValues::Players(), "0,1,1,1,1,1,1,1,1");
    const rb::Json dump = ragbox::app::buildStateDump(m.engine());
    // Two first presses and one repeated press make three pages, so the repeat opened its page
    // without giving the reward again.
    EXPECT_EQ(dump["opened_urls"].size(), 3u) << dump["opened_urls"].dump();
  }
}

}  // namespace

TEST(MatchResults, TheOfferShowsTheFinalScoreAndPlayAgainAfterAContinueIsAnOrdinaryMatch) {
  MatchScene m("SingleMode");
  m.run(3.0);
  ASSERT_TRUE(m.videoLoaded());
  GlobalValues::redScore = 2;
  GlobalValues::blueScore = 1;
  m.knockOut("p1");
  m.run(2.7);
  ASSERT_TRUE(m.shown(kVideoOffer));
  // The player's points come first, and red already includes the knock-out that ended the match: 2
  // + 1 = 3.
  EXPECT_EQ(m.text("Canvas/WatchVideoPanel/Panel/FinalScore"), "You 1 - 3 CPU");
  m.setViewer("watch:0.5");
  m.call("ScriptManager", "WatchVideo");
  m.run(20.0);
  ASSERT_EQ(Punch::maxLimit, 5);
  GlobalValues::redScore = 4;
  m.knockOut("p1");
  m.run(5.0);
  ASSERT_TRUE(m.shown(kGameOver));
  const auto loads = m.engine().sceneLoadCount();
  // Resets both the limit and the score, so nothing of the continued match carries over.
  m.call("GameManager", "PlayAgain");
  m.run(0.1);
  EXPECT_EQ(m.engine().sceneLoadCount(), loads + 1);
  EXPECT_EQ(Punch::maxLimit, 3);
  EXPECT_EQ(GlobalValues::redScore + GlobalValues::blueScore, 0);
  // The new match ends at 3 and offers its own continue.
  m.run(3.0);
  ASSERT_TRUE(m.videoLoaded());
  GlobalValues::redScore = 2;
  m.knockOut("p1");
  m.run(2.7);
  EXPECT_TRUE(m.shown(kVideoOffer));
  // Blue was cleared by PlayAgain and red went from 2 to 3, so the text also shows that the old
  // point is gone.
  EXPECT_EQ(m.text("Canvas/WatchVideoPanel/Panel/FinalScore"), "You 0 - 3 CPU");
}

TEST(MatchHud, ShowsScoreRoundHealthOnEachSideAndTheClockSlot) {
  MatchScene m("VSMode");
  GlobalValues::blueScore = 2;
  GlobalValues::redScore = 1;
  m.run(0.1);
  EXPECT_EQ(m.text("Canvas/UI/HUD/Score"), "2 - 1");
  // The round number is the points played so far plus one, here 2 + 1 + 1 = 4. The two escaped
  // bytes are the middle dot in UTF-8.
  EXPECT_EQ(m.text("Canvas/UI/HUD/Round"), "ROUND 4  \xC2\xB7  FIRST TO 3");
  EXPECT_EQ(m.text("Canvas/UI/HUD/P1Health/Name"), "P1");
  EXPECT_EQ(m.text("Canvas/UI/HUD/P2Health/Name"), "P2");
  // No clock until something keeps the round's time.
  EXPECT_FALSE(m.shown("Canvas/UI/HUD/Clock"));
  ASSERT_NE(MatchHud::current, nullptr);
  MatchHud::current->setClockText("1:23");
  EXPECT_TRUE(m.shown("Canvas/UI/HUD/Clock"));
  EXPECT_EQ(m.text("Canvas/UI/HUD/Clock"), "1:23");
  // Health: full at the start, half way to the collapse after a hit, empty at the collapse.
  Balance* p2 = m.engine().find("Player2")->getComponent<Balance>();
  // Read before anything changes it, since the half-way point below is worked out from it.
  const float start = p2->playerHealth;
  auto fill = [&](const char* side) {
    return m.engine().findByPath(std::string("Canvas/UI/HUD/") + side + "Health/Fill")->getComponent<rb::UiRect>();
  };
  // The two bars empty in mirrored directions. Player 2's moves its left edge from 0 when full to
  // 1 when empty, while a full bar for player 1 has its right edge at 1.
  EXPECT_FLOAT_EQ(fill("P2")->anchorMin.x, 0.0f);
  // The bar measures what is left above the collapse level, not above zero, so half full is the
  // midpoint between the starting health and that level.
  p2->playerHealth = (start + MatchHud::kCollapseHealth) / 2.0f;
  m.run(1.0 / 60.0);
  EXPECT_NEAR(fill("P2")->anchorMin.x, 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(fill("P1")->anchorMax.x, 1.0f);
  p2->ReduceHealth(100.0f);
  m.run(1.0 / 60.0);
  EXPECT_FLOAT_EQ(fill("P2")->anchorMin.x, 1.0f);
  // Health gained by landing punches keeps the bar full rather than overfilling it.
  EXPECT_FLOAT_EQ(MatchHud::healthShare(130.0f, 104.0f), 1.0f);
}

namespace {

// Whether every glove and shorts shape of a fighter or twin wears its second outfit's colours.
bool wearsSecondOutfit(rb::SceneObject& root) {
  // An object without the component cannot be wearing the outfit, so the answer is no rather than
  // an error.
  const Outfit* outfit = root.getComponent<Outfit>();
  if (!outfit) return false;
  int checked = 0;
  bool all = true;
  root.visit(true, [&](const rb::SceneObject& o) {
    for (const rb::MeshRenderer* r : o.getComponents<rb::MeshRenderer>()) {
      // Only red, green and blue are compared; the conversion drops the fourth component.
      const rb::Vec3 c(r->color());
      // Assignment binds tighter than the comma, so both the comparison and the count belong to
      // the if. The count makes a figure without any glove or shorts shape give false instead of
      // passing unexamined.
      if (r->materialName() == "glove") all = all && c == outfit->glove, ++checked;
      if (r->materialName() == "shorts") all = all && c == outfit->shorts, ++checked;
    }
    return true;
  });
  return checked > 0 && all;
}

}  // namespace

TEST(MatchSides, TheComputerOrAMirroredPlayerTwoWearsTheSecondOutfit) {
  struct Case {
    const char* scene;
    int p1, p2;
    bool second;
  };
  // Against the computer the second outfit is worn whatever the fighters are. Between two people
  // it is worn only when both chose the same one, as with 3 and 3 but not 3 and 4.
  const Case cases[] = {{"SingleMode", 0, 0, true}, {"SingleMode", 2, 5, true},
                        {"VSMode", 3, 3, true},     {"VSMode", 3, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + " " + std::to_string(c.p1) + " " + std::to_string(c.p2));
    MatchScene m(c.scene);
    // The constructor resets these choices and loads the scene without them, so they are set
    // afterwards and the scene is loaded again to build the figures from them.
    GlobalValues::player1Id = c.p1;
    GlobalValues::player2Id = c.p2;
    ASSERT_TRUE(m.engine().loadSceneNow(c.scene));
    EXPECT_FALSE(wearsSecondOutfit(*m.engine().find("Player1")));
    EXPECT_FALSE(wearsSecondOutfit(*m.engine().find("Sumo1")));
    EXPECT_EQ(wearsSecondOutfit(*m.engine().find("Player2")), c.second);
    EXPECT_EQ(wearsSecondOutfit(*m.engine().find("Sumo2")), c.second);
  }
  // Static values, put back so that later tests do not inherit the last pair.
  GlobalValues::player1Id = GlobalValues::player2Id = 0;
}

TEST(MatchSides, TagsOverTheHeadsThroughTheCrouchAndTheFirstSecondsOfTheBout) {
  MatchScene m("SingleMode");
  m.run(0.5);
  ASSERT_TRUE(m.shown("Canvas/UI/Tags/P1Tag"));
  ASSERT_TRUE(m.shown("Canvas/UI/Tags/P2Tag"));
  EXPECT_EQ(m.text("Canvas/UI/Tags/P1Tag/Label"), "P1");
  EXPECT_EQ(m.text("Canvas/UI/Tags/P2Tag/Label"), "CPU");
  auto x = [&](const char* tag) {
    return m.engine().findByPath(std::string("Canvas/UI/Tags/") + tag)->getComponent<rb::UiRect>()->offset.x;
  };
  // 640 is the middle of a picture 1280 wide, so each tag must be on its own side's half.
  EXPECT_LT(x("P1Tag"), 640.0f);
  EXPECT_GT(x("P2Tag"), 640.0f);
  m.call("ScriptManager", "Player1Down");
  m.run(3.0);
  ASSERT_TRUE(GlobalValues::IsGameStart);
  EXPECT_TRUE(m.shown("Canvas/UI/Tags/P1Tag"));
  // The tags last into the bout but are gone by 3 s after the check above.
  m.run(3.0);
  EXPECT_FALSE(m.shown("Canvas/UI/Tags/P1Tag"));
  EXPECT_FALSE(m.shown("Canvas/UI/Tags/P2Tag"));
}

TEST(MatchResults, WinsInARowAreReportedAsTheBestStreakAndALossEndsTheStreak) {
  MatchScene m("SingleMode", 0, 0.0);
  rb::SocialService* social = m.engine().subsystem<rb::SocialService>();
  ASSERT_NE(social, nullptr);
  social->authenticate(nullptr);
  m.run(0.5);  // the stand-in answers after a fifth of a second
  ASSERT_TRUE(social->localPlayer().authenticated);
  // Plays one match to its end. The winner is put at 2 points so that one knock-out decides it,
  // and both scores are cleared afterwards so that the next call starts level in the same scene.
  auto finish = [&](const char* loser) {
    (std::string(loser) == "p2" ? GlobalValues::blueScore : GlobalValues::redScore) = 2;
    m.knockOut(loser);
    m.run(0.2);
    GlobalValues::blueScore = GlobalValues::redScore = 0;
  };
  finish("p2");
  finish("p2");
  EXPECT_EQ(PrefKeys::winStreak.get(), 2);
  EXPECT_EQ(PrefKeys::bestWinStreak.get(), 2);
  finish("p1");
  EXPECT_EQ(PrefKeys::winStreak.get(), 0);
  finish("p2");
  EXPECT_EQ(PrefKeys::winStreak.get(), 1);
  EXPECT_EQ(PrefKeys::bestWinStreak.get(), 2);
  // Each of the three wins sends a report and the loss sends none. The last win starts a new
  // streak of 1 but reports the best so far, which is 2.
  EXPECT_EQ(social->callCount("reportScore"), 3u);
  // The board keeps the best of the three reports (1, 2, 2).
  std::vector<rb::SocialScore> scores;
  social->loadScores(GameCenter::boardIdentifier(), [&](std::vector<rb::SocialScore> s) { scores = s; });
  m.run(0.5);
  // Stays false if the player is not on the board at all, so a missing entry fails as surely as a
  // wrong value.
  bool mine = false;
  for (const rb::SocialScore& s : scores)
    if (s.userID == social->localPlayer().id) mine = s.value == 2;
  EXPECT_TRUE(mine);
}

TEST(MatchMenu, ALinkThatCannotBeOpenedSaysSoInAToast) {
  MatchScene m("SingleMode");
  m.run(0.1);
  // The refusal is reported twice, by the return value for the caller and by the toast for the
  // player. An ordinary https address is accepted afterwards, so a failed link does not block
  // later ones.
  EXPECT_FALSE(Toast::openLink("javascript:alert(1)"));
  m.run(0.1);
  EXPECT_EQ(m.text("Canvas/Toast/Message"), Toast::kLinkFailed);
  EXPECT_TRUE(Toast::openLink("https://example.com/ragbox"));
}
