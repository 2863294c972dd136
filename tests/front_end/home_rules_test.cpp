// The home screen's rules on their own: the coin label, the computer's draw, the rating panel,
// the purchase's single transaction and the cross-promotion rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "front_end/coin_counter.h"
#include "front_end/home_script.h"
#include "game_state/global_values.h"
#include "game_state/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/phone/app_identity.h"
#include "platform/phone/java_bridge.h"
#include "platform/storage/data_folder.h"
#include "platform/phone/share_sheet.h"
#include "platform/storage/pref_store.h"
#include "platform/ui/ui.h"
#include "services/promotion/custom_ads.h"
#include "services/sharing/sharing.h"
#include "services/store_links/most_used_method.h"
#include "services/store_services.h"
#include "support/test_support.h"

namespace {

// Each test gets its own preference store and engine, and SetUp makes them the process-wide
// current ones, because the screen code reaches both through globals. GlobalValues holds static
// state that would leak from one test into the next, so it is reset too. TearDown clears both
// pointers before the members are destroyed, so no global is left pointing at a dead object.
struct Fixture : ::testing::Test {
  rb::PrefStore store;
  rb::Engine engine;
  void SetUp() override {
    rb::setPreferences(&store);
    rb::Engine::setCurrent(&engine);
    GlobalValues::resetForNewProcess();
  }
  void TearDown() override {
    rb::setPreferences(nullptr);
    rb::Engine::setCurrent(nullptr);
  }
};

using HomeRules = Fixture;

TEST_F(HomeRules, TheCoinLabelReadsAsTheBalanceWhenItIsNotAWholeNumber) {
  // 321 is the stored balance, so a case that expects 321 is one where the label was rejected and
  // the balance used instead.
  store.setInt("Coins", 321);
  HomeScript home;
  rb::UiText label;
  home.coins = &label;
  // The whole text must be a number that fits an int. std::stoi alone would read "12x" as 12, " 7"
  // as 7 and "1.5" as 1, yet all three must fall back to the balance, as must a number too large
  // for an int.
  const std::vector<std::pair<std::string, int>> cases = {
      {"500", 500}, {"0", 0},     {"-20", -20}, {"", 321},
      {"abc", 321}, {"12x", 321}, {" 7", 321},  {"99999999999999", 321},
      {"1.5", 321}};
  for (const auto& [text, expected] : cases) {
    label.setText(text);
    EXPECT_EQ(home.shownCoins(), expected) << "'" << text << "'";
  }
}

TEST_F(HomeRules, TheComputersDrawOnlyLandsOnUnlockedFightersAndAlwaysEnds) {
  struct Case {
    std::vector<std::string> status;
    std::set<int> allowed;
  };
  // "0" marks an unlocked fighter and the result is its index, so the first list allows 0 and 3.
  // With no "0" anywhere, an empty list or unreadable entries, the answer is fighter 0; a draw
  // that simply retried until it hit an unlocked one would hang there.
  const std::vector<Case> cases = {
      {{"0", "1", "1", "0", "1", "1", "1", "1", "1"}, {0, 3}},
      {{"1", "1", "1", "1", "1", "1", "1", "1", "0"}, {8}},
      {{"1", "1", "1", "1", "1", "1", "1", "1", "1"}, {0}},
      {{}, {0}},
      {{"x", "y"}, {0}},
  };
  for (const Case& c : cases) {
    std::set<int> seen;
    // The sets are compared for equality, so 200 draws must also reach each allowed fighter, not
    // just avoid the locked ones.
    for (int i = 0; i < 200; ++i) seen.insert(HomeScript::drawComputerFighter(c.status, engine));
    EXPECT_EQ(seen, c.allowed);
  }
}

TEST_F(HomeRules, TheRatingPanelOpensOnlyAtExactlyThreeScreensAndNotAfterRating) {
  struct Case {
    int screens;
    int remindLater;
    bool opens;
  };
  for (const Case& c :
       std::vector<Case>{{3, 0, true}, {2, 0, false}, {5, 0, false}, {3, 1, false}}) {
    rb::SceneObject& panel = engine.createObject("RatingPanel");
    panel.setActive(false);
    HomeScript home;
    home.ratingPanel = &panel;
    // Opening needs a count of exactly 3 and remindLater at 0; a count of 5 has gone past the
    // moment and does not open the panel.
    GlobalValues::numberOfScreens = c.screens;
    PrefKeys::remindLater.set(c.remindLater);
    home.openRatingPanel();
    EXPECT_EQ(panel.activeSelf(), c.opens) << c.screens << " " << c.remindLater;
    // Opening moves the count from 3 to 4, and that is what keeps a later call from opening the
    // panel again.
    EXPECT_EQ(GlobalValues::numberOfScreens, c.opens ? 4 : c.screens);
    // Closed by hand first, otherwise the second call could not be told apart from the panel still
    // being open.
    panel.setActive(false);
    home.openRatingPanel();
    EXPECT_FALSE(panel.activeSelf()) << "a second call does nothing";
    engine.destroyImmediately(panel);
  }
}

TEST_F(HomeRules, APurchaseReachesTheDiskInOneTransaction) {
  ragbox::test::TempDir dir;
  {
    rb::PrefStore disk(dir / "prefs.db");
    // Purchases go through the global preferences, so the file-backed store has to take the
    // fixture's place before the home screen is used.
    rb::setPreferences(&disk);
    HomeScript home;
    home.playerStatus = {"0", "1", "1", "1", "1", "1", "1", "1", "1"};
    home.arenaStatus = {"0", "1", "1", "1"};
    // The fifth argument picks the list: true buys a fighter, false an arena. No balance was ever
    // stored here, and paying 500 leaves 0, so a new player starts with 500 coins.
    ASSERT_TRUE(home.purchaseItem(nullptr, 500, nullptr, 4, true, nullptr));
    EXPECT_FALSE(disk.dirty()) << "both values are on disk when the purchase returns";
    EXPECT_FALSE(home.purchaseItem(nullptr, 1, nullptr, 2, true, nullptr)) << "0 coins left";
    // The global must leave the disk store before that store goes out of scope, and the second
    // half of the test needs the fixture's store back.
    rb::setPreferences(&store);
    // The process "dies" here: nothing else is flushed.
    rb::PrefStore reread(dir / "prefs.db");
    // The first store is still open at this point, so the second one reads only what the purchase
    // itself wrote, not something saved on closing.
    EXPECT_EQ(reread.getInt("Coins", -1), 0);
    // Buying index 4 turns its "1" into "0" and leaves the other entries alone.
    EXPECT_EQ(reread.getString("Players", ""), "0,1,1,1,0,1,1,1,1");
  }
  // A balance equal to the price is enough; a damaged stored list is repaired to nine entries.
  HomeScript home;
  store.setInt("Coins", 2000);
  // Only two entries where the arena list has four. Buying index 1 gives "0,0", and the missing
  // two are filled in as locked, which makes "0,0,1,1".
  home.arenaStatus = {"0", "1"};
  ASSERT_TRUE(home.purchaseItem(nullptr, 2000, nullptr, 1, false, nullptr));
  EXPECT_EQ(store.getString("Arenas", ""), "0,0,1,1");
  EXPECT_EQ(store.getInt("Coins", -1), 0);
}

TEST(CoinCounter, CountsInWholeCoinsAtAnyBalance) {
  constexpr int kMax = 2147483647;
  struct Case {
    int from;
    int to;
    float progress;
    int shown;
  };
  // The large values catch arithmetic done in float, which near a billion can only step by 64,
  // while 999999949 plus 2% of 50 must read 999999950. From 4999550 down to 4999500 at 0.75 lands
  // on 4999512.5 and shows 4999512. The last two rows span the whole int range, where to minus
  // from does not fit an int.
  const std::vector<Case> cases = {
      {0, 50, 0.0f, 0},
      {0, 50, 0.5f, 25},
      {0, 50, 1.0f, 50},
      {500, 0, 0.5f, 250},
      {4999450, 4999500, 0.5f, 4999475},
      {4999550, 4999500, 0.75f, 4999512},
      {999999949, 999999999, 0.02f, 999999950},
      {0, 999999999, 1.0f, 999999999},
      {999999999, 0, 1.0f, 0},
      {-kMax - 1, kMax, 1.0f, kMax},
      {-kMax - 1, kMax, 0.0f, -kMax - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CoinCounter::countAt(c.from, c.to, c.progress), c.shown)
        << c.from << " to " << c.to << " at " << c.progress;
  }
}

TEST_F(HomeRules, TheBalanceCounterSettlesOnLargeBalances) {
  // As the home screen's frame step does it: a new tween every frame from the number shown.
  for (int balance : {0, 4999500, 16777217, GlobalValues::coinCap}) {
    for (int start : {balance - 507, balance + 507}) {
      SCOPED_TRACE(testing::Message() << start << " to " << balance);
      rb::SceneObject& owner = engine.createObject("Counter");
      rb::UiText& label = owner.addComponent<rb::UiText>();
      label.setText(std::to_string(start));
      for (int frame = 0; frame < 60 * 10; ++frame) {
        // The next tween starts from the whole number on the label, so any fraction is lost
        // between frames. If one frame's step rounded back to its starting number, the count would
        // stall short of the balance; ten seconds of frames would show that.
        CoinCounter::start(engine, owner, label, std::stoi(label.text()), balance);
        engine.tick(1.0 / 60);
      }
      EXPECT_EQ(label.text(), std::to_string(balance));
      engine.destroyImmediately(owner);
    }
  }
}

TEST_F(HomeRules, AVideoRewardNeverWrapsTheBalance) {
  constexpr int kMax = 2147483647;
  const int cap = GlobalValues::coinCap;
  struct Case {
    int stored;
    int after;
  };
  // The reward is 90 coins, as -40 becoming 50 shows. From cap - 10 it stops at the cap, and from
  // the largest int a plain addition would overflow.
  for (const Case& c : std::vector<Case>{{kMax, cap}, {cap - 10, cap}, {cap, cap}, {-40, 50}}) {
    SCOPED_TRACE(c.stored);
    store.setInt("Coins", c.stored);
    rb::SceneObject& owner = engine.createObject("Home");
    HomeScript& home = owner.addComponent<HomeScript>();
    rb::UiText& label = engine.createObject("Coins").addComponent<rb::UiText>();
    home.coins = &label;
    label.setText(std::to_string(GlobalValues::Coins()));
    home.videoAdWatched(true);
    // The stored balance is right as soon as the call returns, before any frame runs; only the
    // label takes time to catch up.
    EXPECT_EQ(store.getInt("Coins", 0), c.after);
    for (int frame = 0; frame < 60 * 3; ++frame) engine.tick(1.0 / 60);
    EXPECT_EQ(label.text(), std::to_string(c.after));
    // The label was created as an object of its own, not under the owner, so it has to be
    // destroyed separately.
    engine.destroyImmediately(label.object());
    engine.destroyImmediately(owner);
  }
}

// The cross-promotion panel on a panel object with four holders, tapped in every pattern.
struct Promo {
  rb::Engine& engine;
  rb::SceneObject& panel;
  CustomAds* ads = nullptr;
  std::vector<rb::SceneObject*> holders;

  // The four holder fields are filled before onStart is called by hand, because onStart writes the
  // first four apps into them.
  explicit Promo(rb::Engine& e) : engine(e), panel(e.createObject("Panel")) {
    for (int i = 0; i < 4; ++i) {
      rb::SceneObject& h = e.createObject("Holder" + std::to_string(i + 1), &panel);
      h.addComponent<rb::UiImage>();
      holders.push_back(&h);
    }
    ads = &panel.addComponent<CustomAds>();
    ads->Ad_Holder1 = holders[0];
    ads->Ad_Holder2 = holders[1];
    ads->Ad_Holder3 = holders[2];
    ads->Ad_Holder4 = holders[3];
    ads->onStart();
  }
  ~Promo() { engine.destroyImmediately(panel); }
  // Reads the order back from the preferences, so the tests see what would survive a restart.
  std::vector<int> stored() const {
    std::vector<int> order;
    for (int i = 0; i < 16; ++i) order.push_back(PrefKeys::AdsIndex(i).get());
    return order;
  }
  // A holder's name is the number of the app it shows. This works only after onStart, since
  // std::stoi throws on the initial "Holder1".
  std::vector<int> shown() const {
    std::vector<int> out;
    for (auto* h : holders) out.push_back(std::stoi(h->name()));
    return out;
  }
};

using CrossPromotion = Fixture;

TEST_F(CrossPromotion, TheFirstStartStoresTheIdentityOrder) {
  Promo promo(engine);
  EXPECT_EQ(PrefKeys::LatestAds1.get(), 1);
  std::vector<int> identity(16);
  for (int i = 0; i < 16; ++i) identity[i] = i;
  EXPECT_EQ(promo.stored(), identity);
  EXPECT_EQ(promo.shown(), (std::vector<int>{0, 1, 2, 3}));
  // Four apps are on show, at positions 0 to 3 of the order, so 4 is the first one waiting.
  EXPECT_EQ(CustomAds::currentAdIndex, 4);
  EXPECT_EQ(promo.ads->appUrls.size(), 16u);
}

TEST_F(CrossPromotion, ManyTapsKeepAPermutationAndBringAnAppBackAfterTwelve) {
  Promo promo(engine);
  std::vector<int> tappedApp;
  std::vector<std::set<int>> shownAfter;
  unsigned seed = 7;
  for (int tap = 0; tap < 200; ++tap) {
    // A fixed seed gives the same taps on every run, and the unsigned arithmetic wraps without
    // undefined behaviour.
    seed = seed * 1103515245u + 12345u;
    // The first 40 taps go round the holders in turn, the rest are pseudo-random. The shift is
    // there because the low bits of such a generator repeat after a few steps.
    const int holder = tap < 40 ? tap % 4 : static_cast<int>((seed >> 16) % 4);
    // Read before the tap, because switchAds puts another app's number on the holder.
    tappedApp.push_back(std::stoi(promo.holders[holder]->name()));
    promo.ads->switchAds(promo.holders[holder]);
    EXPECT_EQ(CustomAds::currentAdIndex, 4);
    const std::vector<int> order = promo.stored();
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Sorted, the order must be exactly 0 to 15: no app lost and none stored twice.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(sorted[i], i) << "tap " << tap;
    std::vector<int> shown = promo.shown();
    std::vector<int> firstFour(order.begin(), order.begin() + 4);
    // Both sides are sorted because which holder shows which app does not matter here, only that
    // the same four are meant.
    std::sort(shown.begin(), shown.end());
    std::sort(firstFour.begin(), firstFour.end());
    EXPECT_EQ(shown, firstFour) << "four different apps, the first four of the order";
    shownAfter.emplace_back(shown.begin(), shown.end());
  }
  // A tapped app is out of the holders for the next eleven taps and back after the twelfth.
  for (std::size_t t = 0; t + 12 < tappedApp.size(); ++t) {
    // Of 16 apps 4 show and 12 wait. A tapped app joins the end of the queue behind the 11 still
    // waiting, and each tap brings one forward, whichever holder is used. The app tapped at 0 is
    // therefore missing after taps 0 to 11 and back after tap 12.
    for (std::size_t u = t; u < t + 12; ++u)
      EXPECT_EQ(shownAfter[u].count(tappedApp[t]), 0u) << "tap " << t << " then " << u;
    EXPECT_EQ(shownAfter[t + 12].count(tappedApp[t]), 1u) << "tap " << t;
  }
  // Tapping the same holder twice in a row opens two different apps.
  const int first = std::stoi(promo.holders[2]->name());
  promo.ads->switchAds(promo.holders[2]);
  EXPECT_NE(std::stoi(promo.holders[2]->name()), first);
}

TEST_F(CrossPromotion, ADamagedStoredOrderStartsAgainFromTheIdentity) {
  // The flag says an order is already stored, so the start has to read it and meet the 99, which
  // is outside 0 to 15. It must be set before Promo is built, since its constructor runs onStart.
  PrefKeys::LatestAds1.set(1);
  for (int i = 0; i < 16; ++i) PrefKeys::AdsIndex(i).set(i == 5 ? 99 : i);
  Promo promo(engine);
  EXPECT_EQ(promo.shown(), (std::vector<int>{0, 1, 2, 3}));
  // The holders would show 0 to 3 even with the bad entry left in place, so this check is the one
  // that proves the repair.
  EXPECT_EQ(PrefKeys::AdsIndex(5).get(), 5);
}

}  // namespace

namespace {

// Sharing through the desktop's share sheet and through an Android send intent on the Java
// bridge stand-in.
struct ShareRequests : ::testing::Test {
  rb::PrefStore store;
  rb::Engine engine;
  rb::JavaBridge bridge;
  rb::ShareSheet sheet;
  ragbox::test::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  rb::DataFolder dataFolder{dir.path()};
  void SetUp() override {
    rb::setPreferences(&store);
    rb::Engine::setCurrent(&engine);
    ragbox::services::addShareIntentClasses(bridge);
    engine.addSubsystem(bridge);
    engine.addSubsystem(sheet);
    engine.addSubsystem(dataFolder);
  }
  void TearDown() override {
    // The engine does not outlive these members' use of it, so they are taken out again in reverse
    // order of adding, while all of them still exist.
    engine.removeSubsystem(dataFolder);
    engine.removeSubsystem(sheet);
    engine.removeSubsystem(bridge);
    rb::setPreferences(nullptr);
    rb::Engine::setCurrent(nullptr);
  }
  void run(double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60) engine.tick(1.0 / 60);
  }
};

TEST_F(ShareRequests, FileNamesFollowTheLocalTime) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 124 and 3 mean April 2024. Day 3 and
  // month 04 differ, which shows that one name puts the day first and the other the year; single
  // digits are padded with a zero.
  t.tm_year = 124;
  t.tm_mon = 3;
  t.tm_mday = 3;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  EXPECT_EQ(Sharing::datedName(t, "screenshot.png"), "03-04-2024_14:05:09_screenshot.png");
  EXPECT_EQ(MostUsedMethod::shareImageName(t), "2024-04-03-140509.png");
}

TEST_F(ShareRequests, ClearingSavedScreenshotsLeavesOtherFilesAndSubfolders) {
  ragbox::test::writeFile(dir / "a.png", "x");
  ragbox::test::writeFile(dir / "b.txt", "x");
  std::filesystem::create_directories(dir / "sub");
  ragbox::test::writeFile(dir / "sub" / "c.png", "x");
  rb::SceneObject& o = engine.createObject("Sharing");
  // Only pictures lying directly in the data folder go; the one in the subfolder must stay.
  o.addComponent<Sharing>().Clear_SavedScreenShots();
  EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "b.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "c.png"));
}

TEST_F(ShareRequests, ThePictureIntentCarriesTheStreamAndTheTextIntentDoesNot) {
  MostUsedMethod* links = MostUsedMethod::Instance();
  ASSERT_NE(links, nullptr);
  rb::Image picture;
  picture.width = picture.height = 2;
  // Two by two pixels at four bytes each make 16.
  picture.rgba.assign(16, 200);
  links->ShareImage("https://example.org/app", "Play it", &picture);
  links->ShareImage("https://example.org/app", "Play it", nullptr);
  ASSERT_EQ(sheet.shares().size(), 2u);
  const auto& withPicture = sheet.shares()[0];
  EXPECT_EQ(withPicture.via, "android_intent");
  EXPECT_EQ(withPicture.mimeType, "image/jpeg");
  EXPECT_EQ(withPicture.text, "Play it\nhttps://example.org/app");
  EXPECT_EQ(withPicture.subject, "SUBJECT");
  ASSERT_EQ(withPicture.file.rfind("file://", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(withPicture.file.substr(7)));
  const auto& textOnly = sheet.shares()[1];
  EXPECT_EQ(textOnly.file, "");
  // The type stays image/jpeg without a picture too; an empty file is what marks a text-only
  // share.
  EXPECT_EQ(textOnly.mimeType, "image/jpeg");
  EXPECT_EQ(textOnly.text, "Play it\nhttps://example.org/app");
}

TEST_F(ShareRequests, ShareMethodWithNoCaptureSendsTheDefaultTextToTheStorePage) {
  MostUsedMethod* links = MostUsedMethod::Instance();
  run(0.1);
  links->shareMethod();
  run(0.6);
  ASSERT_EQ(sheet.shares().size(), 1u) << "a headless capture is refused, so the text goes alone";
  EXPECT_EQ(sheet.shares()[0].text, "This Game is Awsome Play it and make your score best.\n" +
                                        links->playRateUsLinkHttp +
                                        rb::appIdentity().packageIdentifier);
  EXPECT_EQ(sheet.shares()[0].file, "");
}

TEST_F(ShareRequests, AScreenCaptureShareWaitsForItsFile) {
  rb::SceneObject& o = engine.createObject("Sharing");
  Sharing& sharing = o.addComponent<Sharing>();
  run(0.05);
  sharing.ShareScreenshotWithText(nullptr);  // headless: the capture is refused
  run(0.5);
  EXPECT_TRUE(sheet.shares().empty()) << "still waiting for the file";
  // Stands in for the capture that a headless run refuses. The share must then follow within a few
  // frames, which shows that the wait goes by the file appearing and not by the capture's result.
  ragbox::test::writeFile(dir / "screenshot.png", "picture");
  run(0.1);
  ASSERT_EQ(sheet.shares().size(), 1u);
  EXPECT_EQ(sheet.shares()[0].file, (dir / "screenshot.png").string());
  EXPECT_EQ(sheet.shares()[0].subject, rb::appIdentity().productName);
  EXPECT_TRUE(sheet.shares()[0].moreFiles.empty()) << "no match played, no replay offered";
}

TEST_F(ShareRequests, TheLastMatchsReplayIsOfferedBesideThePicture) {
  // A kept older match, the newest plain one and a file of another name.
  std::filesystem::create_directories(dir / "replays");
  // The names start with date and time, so the 11:00 match is the later one and must be chosen
  // over the kept 10:00 one.
  ragbox::test::writeFile(dir / "replays" / "20261224-100000-000-keep.rbr", "older");
  ragbox::test::writeFile(dir / "replays" / "20261224-110000-001.rbr", "newest");
  ragbox::test::writeFile(dir / "replays" / "notes.txt", "not a replay");
  ragbox::test::writeFile(dir / "screenshot.png", "picture");
  rb::SceneObject& o = engine.createObject("Sharing");
  Sharing& sharing = o.addComponent<Sharing>();
  run(0.05);
  sharing.ShareScreenshotWithText(nullptr);
  // Written again after the call, so the picture is there for the frames that follow even if the
  // call clears away an earlier one.
  ragbox::test::writeFile(dir / "screenshot.png", "picture");
  run(0.1);
  ASSERT_EQ(sheet.shares().size(), 1u);
  EXPECT_EQ(sheet.shares()[0].file, (dir / "screenshot.png").string());
  // Exactly one extra file: neither the older replay nor the text file may come along.
  EXPECT_EQ(sheet.shares()[0].moreFiles,
            std::vector<std::string>{(dir / "replays" / "20261224-110000-001.rbr").string()});
}

}  // namespace
