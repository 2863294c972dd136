/*
 * Tests the advert code at rising levels: the queue that carries work between threads, the
 * settings loader, the simulated network on its own clock, the "Ads" object in a ticking engine,
 * and the whole game run headless. In the engine tests the network raises its notifications on a
 * worker thread, the hand-over moves them to the main thread, and the adapter's handlers then set
 * flags that the frame step acts on. Many of those flags, the subscriber list and the recent log
 * are static, so the fixture clears them before each test. A fixture test calls start() first and
 * createAds() next, since adapter() reads the object that createAds() makes. Nothing sleeps for
 * real: time passes through engine ticks or the network's advance().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game_state/global_values.h"
#include "platform/phone/ad_network.h"
#include "platform/phone/ad_network_config.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/main_thread_queue.h"
#include "platform/core/templates.h"
#include "platform/ui/ui_system.h"
#include "services/ads/ad_network_script.h"
#include "services/ads/ads_hand_over.h"
#include "services/ads/ads_script.h"
#include "services/ads/ads_calling.h"
#include "support/test_support.h"

namespace {

using ragbox::test::TempDir;
using ragbox::test::writeFile;
using Strings = std::vector<std::string>;

// One frame at 60 frames a second. Waits in the fixture are turned into whole frames of this
// length, and tolerances are given as multiples of it.
constexpr double kFrame = 1.0 / 60.0;

// The log lines that the advert code writes, in order, leaving out the network's own notes.
Strings advertLog() {
  Strings out;
  // With position 0 as the only place searched, rfind is a prefix test: a line that has "ad
  // network:" further in is still kept.
  for (const auto& line : rb::log::recentLines())
    if (line.text.rfind("ad network:", 0) != 0) out.push_back(line.text);
  return out;
}

// Compares whole lines, not parts of them, so a caller must give the full text, including a final
// full stop where the log has one.
bool contains(const Strings& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l == text) return true;
  return false;
}

// Short and exact network settings, so a test can say when each answer comes. The viewer waits
// for taps unless a test says otherwise.
rb::AdNetworkConfig quickConfig() {
  rb::AdNetworkConfig c;
  // The three latencies differ on purpose in effect: an interstitial and a video requested in the
  // same frame finish in a known order, 0.2 s before 0.3 s, so a test can compare the log as an
  // ordered list.
  c.banner.loadLatency = 0.1;
  c.interstitial.loadLatency = 0.2;
  c.rewarded.loadLatency = 0.3;
  c.interstitialCloseDelay = 0.5;
  // Tests count against this length. For example, 1.0 s after the start the countdown must read
  // about 1.0, and a viewer that closes after 1.0 s has not earned the reward.
  c.rewardedDuration = 2.0;
  c.rewardedCloseDelay = 0.25;
  c.bannerPageSeconds = 0.5;
  c.interstitialViewer = {};
  c.rewardedViewer = {};
  return c;
}

// A VideoDone subscriber that notes every status it receives and the thread it ran on.
struct VideoWatcher {
  Strings statuses;
  std::vector<std::thread::id> threads;
  void subscribe() {
    // The subscription is keyed by this watcher's address and its lambda uses the same pointer, so
    // the watcher must not be copied or moved while subscribed, and no status may be raised once
    // it has gone out of scope.
    AdNetworkScript::VideoDone.add(this, "videoAdWatched", [this](bool status) {
      statuses.push_back(status ? "true" : "false");
      threads.push_back(std::this_thread::get_id());
    });
  }
};

// The real "Ads" template in an engine with the ad network and the hand-over, as the game runs
// them. The subsystems are declared before the engine, so they outlive its objects.
class AdsTest : public ::testing::Test {
 protected:
  // Statics outlive a test when several run in one process, so they are put back before anything
  // is built. The component types are registered before the template text is added, because the
  // library works from that registry. A failed ASSERT here makes the test framework skip the test
  // body.
  void SetUp() override {
    Ads_Script::resetStatics();
    AdNetworkScript::VideoDone.clear();
    GlobalValues::resetForNewProcess();
    rb::log::clearRecentLines();
    ragbox::services::registerAdComponents(registry);
    templates = std::make_unique<rb::TemplateLibrary>(registry);
    const auto file = ragbox::test::assetDir() / "templates" / "Ads.json";
    ASSERT_TRUE(templates->addFromText("Ads", ragbox::test::readFile(file), file.string()));
    engine.setTemplates(templates.get());
  }
  // Subscribers usually refer to locals of the test body, which are gone by now, so the static
  // list must not keep them for the next test.
  void TearDown() override { AdNetworkScript::VideoDone.clear(); }

  // Kept apart from SetUp so that a test can change the settings first. It has to come before
  // createAds(), whose first frame already sends requests to the network.
  void start(rb::AdNetworkConfig config = quickConfig()) {
    network = std::make_unique<rb::AdNetwork>(config);
    engine.addSubsystem(*network);
    engine.addSubsystem(handOver);
  }
  // Creates the "Ads" object and runs its first frame.
  Ads_Script& createAds() {
    rb::SceneObject* ads = engine.instantiate("Ads");
    EXPECT_NE(ads, nullptr);
    // The scheduler and the adapter make their first requests in this frame, so a test that gets
    // the object back is already one frame, about 0.017 s, into the run.
    engine.tick(kFrame);
    EXPECT_NE(Ads_Script::current, nullptr);
    return *Ads_Script::current;
  }
  void run(double seconds) {
    // Rounds to the nearest frame count, because the division can land just under a whole number
    // and cutting it off would lose a frame. For example, 0.45 s gives 27 frames. The count is
    // fixed, however the engine's clocks behave.
    const int frames = static_cast<int>(std::lround(seconds / kFrame));
    for (int i = 0; i < frames; ++i) engine.tick(kFrame);
  }
  // Frames until the network's clock has passed a moment (real seconds from now).
  void runReal(double seconds) {
    // Works on unscaled time, which goes on while a full-screen advert holds the game; a loop on
    // game time would never end then. It stops at the first frame at or past the moment, so it can
    // overshoot by part of a frame.
    const double until = engine.unscaledTime() + seconds;
    while (engine.unscaledTime() < until) engine.tick(kFrame);
  }
  AdNetworkScript& adapter() { return *Ads_Script::current->ads; }
  int requestCount(const std::string& kind) const {
    int n = 0;
    // Each comparison adds 0 or 1. The network's own record is counted, so requests that a test
    // makes directly are included along with those of the scheduler.
    for (const auto& r : network->requests()) n += kind == rb::adKindName(r.kind);
    return n;
  }
  Strings requestKinds() const {
    Strings out;
    for (const auto& r : network->requests()) out.push_back(rb::adKindName(r.kind));
    return out;
  }

  // Members are destroyed in reverse order: engine, templates, registry, network, hand-over. Each
  // thing that the engine or the library was given by pointer or reference therefore still exists
  // when they go. Keep this order when adding members.
  ragbox::services::AdsHandOver handOver;
  // Null until start() has run.
  std::unique_ptr<rb::AdNetwork> network;
  rb::ComponentRegistry registry;
  std::unique_ptr<rb::TemplateLibrary> templates;
  rb::Engine engine;
};

// ---------------------------------------------------------------------------------------------
// The hand-over queue.

TEST(MainThreadQueueTest, RunsWorkFromOtherThreadsOnItsOwnerInOrder) {
  rb::MainThreadQueue queue;
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  std::thread producer([&] {
    // Each piece of work takes its own copy of i. A captured reference would be read only when the
    // queue is drained, long after the loop has ended.
    for (int i = 0; i < 100; ++i)
      queue.post([&, i] {
        ran.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    // Draining from a thread that does not own the queue runs nothing.
    EXPECT_EQ(queue.drain(), 0u);
  });
  // Joining first means that all 100 posts are in the queue before the drain. The two vectors need
  // no lock, because they are touched only by work that the owner thread runs.
  producer.join();
  EXPECT_EQ(queue.drain(), 100u);
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());

  // Work posted by a piece of work waits for the next drain, and a closed queue drops all.
  queue.post([&] { queue.post([&] { ran.push_back(-1); }); });
  // The drain runs only the outer piece and leaves the inner one pending. If work posted during a
  // drain ran in the same drain, work that posts itself again would never let the frame finish.
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(queue.pending(), 1u);
  // Closing discards the inner piece that is still pending, and the post after it is dropped as
  // well, so neither -1 nor -2 reaches the list and its size stays 100.
  queue.close();
  queue.post([&] { ran.push_back(-2); });
  EXPECT_EQ(queue.drain(), 0u);
  EXPECT_EQ(ran.size(), 100u);
}

// ---------------------------------------------------------------------------------------------
// Settings.

TEST(AdNetworkConfigTest, ReadsAFileAndLaysFlagsOverIt) {
  TempDir dir;
  writeFile(dir / "ads.json", R"({
    "load_latency": 0.5, "fill_rate": 0.25,
    "interstitial": {"load_latency": 3, "close_button_delay": 1},
    "rewarded": {"duration": 7.5, "reward_type": "gems", "reward_amount": 2.5},
    "viewer": {"rewarded": "close:4", "interstitial": "watch"},
    "seed": 9})");
  rb::AdNetworkConfig c;
  std::string error;
  ASSERT_TRUE(rb::loadAdNetworkConfig(dir / "ads.json", c, error)) << error;
  // The banner has no section of its own here, so it takes the top-level 0.5, while the
  // interstitial's section replaces that with 3. The rewarded fill rate below comes from the top
  // level in the same way.
  EXPECT_EQ(c.banner.loadLatency, 0.5);
  EXPECT_EQ(c.interstitial.loadLatency, 3.0);  // the kind's own value wins
  EXPECT_EQ(c.rewarded.fillRate, 0.25);
  EXPECT_EQ(c.rewardedDuration, 7.5);
  EXPECT_EQ(c.rewardType, "gems");
  // The number after the colon becomes the action's delay in seconds: "close:4" gives Close with
  // 4.0, and "watch" without a number gives a delay of 0.
  EXPECT_EQ(c.rewardedViewer, (rb::AdViewerAction{rb::AdViewerAction::Kind::Close, 4.0}));
  EXPECT_EQ(c.interstitialViewer, (rb::AdViewerAction{rb::AdViewerAction::Kind::Watch, 0.0}));
  EXPECT_EQ(c.seed, 9u);

  rb::AdNetworkOverrides flags;
  flags.fillRate = 1.0;
  flags.viewer = rb::AdViewerAction{rb::AdViewerAction::Kind::Wait, 0.0};
  // Flags are laid on last, so they beat the file: the fill rate of 0.25 becomes 1.0 for the kinds
  // checked, and the viewer's "close:4" becomes Wait.
  rb::applyAdNetworkOverrides(c, flags);
  EXPECT_EQ(c.banner.fillRate, 1.0);
  EXPECT_EQ(c.rewarded.fillRate, 1.0);
  EXPECT_EQ(c.rewardedViewer.kind, rb::AdViewerAction::Kind::Wait);
  EXPECT_TRUE(c.viewerInWindowedRuns);

  // The shipped settings file is sound.
  rb::AdNetworkConfig shipped;
  EXPECT_TRUE(rb::loadAdNetworkConfig(ragbox::test::assetDir() / "settings" / "ads_network.json",
                                      shipped, error))
      << error;
}

TEST(AdNetworkConfigTest, RefusesBadFilesNamingTheFieldAndChangesNothing) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Each expected text is only the beginning of the message, so it may stop before a part that can
  // grow, such as the list of known fields after "expected one of".
  const Case cases[] = {
      {R"({"fill_rate": 1.5})", "fill_rate: expected a number from 0 to 1, found 1.5"},
      {R"({"rewarded": {"duration": 0}})", "rewarded.duration: expected a number above 0"},
      {R"({"rewarded": {"durration": 5}})",
       "rewarded.durration: unknown field (did you mean duration?)"},
      {R"({"rewarded": {"length": 5}})", "rewarded.length: unknown field; expected one of"},
      {R"({"banner": {"load_latency": "fast"}})",
       "banner.load_latency: expected a number from 0 to 600, found \"fast\""},
      {R"({"failure_messages": []})", "failure_messages: expected a non-empty list"},
      {R"({"failure_messages": ["No fill", 3]})", "failure_messages[1]: expected a string"},
      {R"({"viewer": {"rewarded": "close"}})", "viewer.rewarded: expected \"wait\""},
      {R"({"viewer": {"rewarded": "close:-1"}})", "viewer.rewarded: expected"},
      {R"({"interstitial": 3})", "interstitial: expected an object, found 3"},
      {R"({"seed": -4})", "seed: expected a whole number from 0"},
      {R"({"fill_rate": 1,})", "not valid JSON"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    writeFile(dir / "bad.json", c.text);
    rb::AdNetworkConfig config;
    // A marker value set before the load. A loader that wrote fields as it read them, or reset the
    // settings first, would lose it; in the second case, for instance, the file itself names a
    // duration.
    config.rewardedDuration = 42.0;
    std::string error;
    EXPECT_FALSE(rb::loadAdNetworkConfig(dir / "bad.json", config, error)) << c.text;
    // The message must start with the file's path, a colon and then the field, which is what lets
    // a player find the mistake; finding the text somewhere later in the message is not enough.
    EXPECT_EQ(error.rfind((dir / "bad.json").string() + ": " + c.expected, 0), 0u)
        << c.text << " -> " << error;
    EXPECT_EQ(config.rewardedDuration, 42.0);
  }
}

// ---------------------------------------------------------------------------------------------
// The network on its own, driven by its clock.

TEST(AdNetworkTest, LoadsAfterTheLatencyAndReportsFailuresInTurnOnItsWorker) {
  rb::AdNetworkConfig config = quickConfig();
  // A fill rate of 0 makes each interstitial load fail, so the messages can be checked without
  // depending on chance.
  config.interstitial.fillRate = 0.0;
  config.interstitial.failureMessages = {"No fill", "Network Error"};
  rb::AdNetwork network(config);
  std::vector<std::thread::id> threads;
  Strings messages;

  auto banner = network.createBanner("unit-b", rb::AdSize::banner(), rb::AdPosition::Top);
  banner->onAdLoaded.add([&] { threads.push_back(std::this_thread::get_id()); });
  banner->loadAd(rb::AdRequestBuilder().tagForChildDirectedTreatment(true).build());
  network.advance(0.09);
  // Callbacks run on the worker and write to this test's vectors, so the test waits for delivery
  // before it reads them. After 0.09 s the 0.1 s latency has not passed yet, and nothing may have
  // loaded.
  ASSERT_TRUE(network.waitForDelivery());
  EXPECT_FALSE(banner->isLoaded());
  EXPECT_FALSE(banner->visible());
  network.advance(0.1);
  ASSERT_TRUE(network.waitForDelivery());
  // No show call was made: a banner becomes visible by loading, unless it was hidden before.
  EXPECT_TRUE(banner->visible());
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(threads[0], std::this_thread::get_id());

  // The local pointer is dropped at the end of each pass, before any answer has come, yet all
  // three messages are expected. The network must therefore keep an advert alive while its load is
  // under way.
  for (int i = 0; i < 3; ++i) {
    auto ad = network.createInterstitial("unit-i");
    ad->onAdFailedToLoad.add([&](const std::string& m) { messages.push_back(m); });
    ad->loadAd({});
  }
  network.advance(1.0);
  ASSERT_TRUE(network.waitForDelivery());
  // The list of messages is used in turn and starts over when it runs out: the third failure gets
  // the first text again.
  EXPECT_EQ(messages, (Strings{"No fill", "Network Error", "No fill"}));
  for (const auto& n : network.notifications()) EXPECT_TRUE(n.onWorker) << n.event;
  EXPECT_EQ(network.requests().back().outcome, "failed: No fill");
}

TEST(AdNetworkTest, FillDecisionsRepeatWithTheSeed) {
  auto pattern = [](std::uint64_t seed) {
    rb::AdNetworkConfig config = quickConfig();
    config.interstitial.fillRate = 0.5;
    // With inline delivery there is no worker to wait for, so the loaded state can be read
    // straight after advance().
    rb::AdNetwork network(config, {seed, rb::AdDelivery::Inline, true});
    std::string out;
    std::vector<std::shared_ptr<rb::InterstitialAd>> ads;
    for (int i = 0; i < 24; ++i) {
      ads.push_back(network.createInterstitial("unit"));
      ads.back()->loadAd({});
    }
    network.advance(1.0);
    for (const auto& ad : ads) out += ad->isLoaded() ? '1' : '0';
    return out;
  };
  // Both seeds are fixed, so these checks give the same result on each run. Having both digits
  // among the 24 answers shows that a rate of 0.5 is not treated as all or nothing.
  EXPECT_EQ(pattern(3), pattern(3));
  EXPECT_NE(pattern(3), pattern(4));
  EXPECT_NE(pattern(3).find('0'), std::string::npos);
  EXPECT_NE(pattern(3).find('1'), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The adapter and the scheduler.

TEST_F(AdsTest, StartRequestsEverythingWithTheSameRequestAndShowsTheBottomBanner) {
  start();
  Ads_Script& ads = createAds();
  // The timer has gained exactly one frame step from zero, which is why an exact comparison of
  // floats holds here.
  EXPECT_EQ(ads.timer, static_cast<float>(kFrame));
  EXPECT_TRUE(ads.object().survivesLoads());
  // First frame: the scheduler's interstitial, then the adapter's rewarded video.
  EXPECT_EQ(requestKinds(), (Strings{"interstitial", "rewarded"}));
  // With the first frame this makes 28 frames, about 0.47 s, just short of the 0.5 s at which the
  // banner is requested. The next wait brings it to 34 frames, about 0.57 s.
  run(0.45);
  EXPECT_EQ(requestKinds().size(), 2u);
  run(0.1);  // past 0.5 s: banner 1 requested
  EXPECT_EQ(requestKinds(), (Strings{"interstitial", "rewarded", "banner"}));
  run(0.6);  // past 1.0 s: shown, and loaded 0.1 s after its request
  for (const auto& r : network->requests()) {
    EXPECT_EQ(r.request.childDirected, true);
    EXPECT_EQ(r.request.extras,
              (std::vector<std::pair<std::string, std::string>>{{"max_ad_content_rating", "G"}}));
  }
  EXPECT_EQ(network->requests()[0].unit, GlobalValues::interstitialID);
  EXPECT_EQ(network->requests()[1].unit, GlobalValues::videoID);
  EXPECT_EQ(network->requests()[2].unit, GlobalValues::bannerID1);
  ASSERT_NE(adapter().bannerView1, nullptr);
  EXPECT_TRUE(adapter().bannerView1->visible());
  EXPECT_EQ(adapter().bannerView1->position(), rb::AdPosition::Bottom);
  EXPECT_TRUE(Ads_Script::IsBanner_Loaded);
  EXPECT_TRUE(Ads_Script::Banner_Shown);
  EXPECT_TRUE(ads.isBannerVisible1);
  EXPECT_FALSE(Ads_Script::DontShowOnLoad1);
  EXPECT_TRUE(adapter().isInterReady());
  EXPECT_TRUE(adapter().checkIsVideoLoaded());
  // The order follows from the timings: the interstitial loads after 0.2 s, the video after 0.3 s,
  // the banner after its later request, and it opens only when it is shown at 1.0 s.
  EXPECT_EQ(advertLog(),
            (Strings{"HandleInterstitialLoaded event received.",
                     "HandleRewardBasedVideoLoaded event received.",
                     "HandleAdLoaded event received.", "HandleAdOpened event received"}));

  // The banner is drawn over the game: 320 by 50 at the bottom edge, in the middle.
  engine.overlay().clear();
  network->draw(engine.overlay(), engine.images());
  ASSERT_FALSE(engine.overlay().quads().empty());
  const rb::OverlayQuad& body = engine.overlay().quads().front();
  // On a 1280 by 720 screen the left edge is (1280 - 320) / 2 = 480 and the right edge 480 + 320 =
  // 800; the top is 720 - 50 = 670.
  EXPECT_EQ(body.min, rb::Vec2(480.0f, 670.0f));
  EXPECT_EQ(body.max, rb::Vec2(800.0f, 720.0f));
  EXPECT_TRUE(engine.images().has(body.image));
  for (const auto& q : engine.overlay().quads()) {
    EXPECT_GE(q.min.x, 480.0f);
    EXPECT_LE(q.max.y, 720.0f);
    EXPECT_GE(q.min.y, 670.0f);
  }
}

TEST_F(AdsTest, BannerHiddenOnLoadStillCountsAsLoadedAndVisible) {
  start();
  createAds();
  Ads_Script::DontShowOnLoad1 = true;
  // Asked for directly because only one frame has run and the scheduler's own banner request comes
  // at 0.5 s. The flag is set before the request, so it is in force when the load finishes.
  adapter().RequestBanner1();
  run(0.2);
  EXPECT_FALSE(adapter().bannerView1->visible());
  EXPECT_TRUE(adapter().bannerView1->isLoaded());
  EXPECT_TRUE(Ads_Script::IsBanner_Loaded);
  // This flag follows the load notification and not what is on screen: it is true here while the
  // view itself is hidden. Code that needs the real state has to ask the view.
  EXPECT_TRUE(Ads_Script::current->isBannerVisible1);
}

TEST_F(AdsTest, HiddenBannerRequestedAgainStaysHiddenUntilShown) {
  start();
  Ads_Script& ads = createAds();
  run(1.2);
  ASSERT_TRUE(adapter().bannerView1->visible());
  auto first = adapter().bannerView1;
  // Hiding also sets the flag that keeps a later load hidden, so the choice carries over to the
  // new view that the next request makes. ShowBanner1 clears that flag again.
  ads.HideBanner1();
  ads.RequestBanner1();
  run(0.2);
  EXPECT_NE(adapter().bannerView1, first);
  EXPECT_FALSE(first->visible());
  EXPECT_TRUE(adapter().bannerView1->isLoaded());
  EXPECT_FALSE(adapter().bannerView1->visible());
  ads.ShowBanner1();
  EXPECT_TRUE(adapter().bannerView1->visible());
  EXPECT_FALSE(Ads_Script::DontShowOnLoad1);
}

TEST_F(AdsTest, ShowBanner2BeforeItsRequestShowsNothingButCounts) {
  start();
  Ads_Script& ads = createAds();
  ads.ShowBanner2();
  EXPECT_EQ(adapter().bannerView2, nullptr);
  // The shared flags change even though there is no view to show, so Banner_Shown does not prove
  // that a banner is on screen.
  EXPECT_TRUE(Ads_Script::Banner_Shown);
  EXPECT_FALSE(Ads_Script::DontShowOnLoad2);
  for (const auto& c : network->controls()) EXPECT_NE(c.name, "ad.banner.top");

  // Requested while DontShowOnLoad2 is set again, banner 2 stays hidden at the top.
  ads.HideBanner2();
  ads.RequestBanner2();
  run(0.2);
  EXPECT_EQ(adapter().bannerView2->position(), rb::AdPosition::Top);
  EXPECT_FALSE(adapter().bannerView2->visible());
  EXPECT_TRUE(Ads_Script::current->isBannerVisible2);
}

TEST_F(AdsTest, ShowsBeforeLoadingOnlyLogTheNotReadyLines) {
  start();
  // An adapter on its own, before any interstitial was requested.
  rb::SceneObject& bare = engine.createObject("bare");
  AdNetworkScript& lone = bare.addComponent<AdNetworkScript>();
  EXPECT_FALSE(lone.isInterReady());
  EXPECT_FALSE(lone.checkInter());
  lone.ShowInterstitial();
  lone.ShowRewardBasedVideo();
  EXPECT_EQ(advertLog(),
            (Strings{"Interstitial is not ready yet.", "Reward based video ad is not ready yet."}));
  // Removed before the next frame runs. Left in place, this second adapter would take part in the
  // tick inside createAds() and could add requests and log lines of its own.
  engine.destroyImmediately(bare);

  // Still loading: the same single line, and nothing opens.
  rb::log::clearRecentLines();
  createAds();
  // Only one frame has passed, well under the interstitial's 0.2 s latency, so the advert exists
  // but is not ready.
  adapter().ShowInterstitial();
  EXPECT_EQ(advertLog(), (Strings{"Interstitial is not ready yet."}));
  EXPECT_FALSE(network->fullScreenOpen());
}

TEST_F(AdsTest, FullyWatchedVideoGivesTrueThenFalseAndHoldsTheGameWhileOpen) {
  start();
  Ads_Script& ads = createAds();
  run(0.5);
  VideoWatcher watcher;
  watcher.subscribe();
  const float timerBefore = ads.timer;
  ASSERT_TRUE(ads.ShowRewardedVideoAd());
  EXPECT_EQ(ads.timer, timerBefore);  // not throttled, timer untouched

  // Cleared after the show call, yet the "Opened" line is still expected below: handlers run
  // during ticks, and none has run since the call.
  rb::log::clearRecentLines();
  engine.tick(kFrame);
  EXPECT_TRUE(engine.simulationHeld());
  const double gameTime = engine.time();
  runReal(1.0);
  // Held: game time stands still, the notifications are still handled, and the video counts
  // down on the network's clock.
  EXPECT_EQ(engine.time(), gameTime);
  EXPECT_EQ(ads.timer, timerBefore);
  EXPECT_TRUE(contains(advertLog(), "HandleRewardBasedVideoStarted event received"));
  ASSERT_TRUE(network->rewardCountdown());
  // Of the 2.0 s video about 1.0 s has been shown. The tolerance of 0.05 s is three frames, which
  // covers the start and the overshoot falling on whole frames.
  EXPECT_NEAR(*network->rewardCountdown(), 1.0, 0.05);
  EXPECT_TRUE(watcher.statuses.empty());
  // Together with the first second this makes 2.1 s, just past the end of the video but before any
  // close.
  runReal(1.1);
  EXPECT_EQ(watcher.statuses, (Strings{"true"}));  // reported when the countdown ran out
  ASSERT_TRUE(network->tap("ad.close"));
  engine.tick(kFrame);
  EXPECT_FALSE(engine.simulationHeld());
  // A fully watched video reports twice: true when it earns the reward and false when it closes. A
  // false alone therefore does not tell a subscriber whether a reward came before it.
  EXPECT_EQ(watcher.statuses, (Strings{"true", "false"}));
  EXPECT_EQ(advertLog(), (Strings{"HandleRewardBasedVideoOpened event received",
                                  "HandleRewardBasedVideoStarted event received", "Rewarded..",
                                  "HandleRewardBasedVideoRewarded event received for 50 coins",
                                  "HandleRewardBasedVideoClosed event received"}));
  // The frame step after the close requested a new video.
  EXPECT_FALSE(Ads_Script::Reward_Video_Shown);
  // The close handler only raises the flag; the frame step sees it, makes the request and lowers
  // it again. One tick is enough for both.
  EXPECT_EQ(requestCount("rewarded"), 2);
  EXPECT_TRUE(adapter().rewardBasedVideo->isLoading());
  EXPECT_GT(engine.time(), gameTime);
}

TEST_F(AdsTest, VideoClosedEarlyGivesOnlyFalse) {
  rb::AdNetworkConfig config = quickConfig();
  // The viewer closes at 1.0 s, half way through the 2.0 s video.
  config.rewardedViewer = {rb::AdViewerAction::Kind::Close, 1.0};
  start(config);
  Ads_Script& ads = createAds();
  run(0.5);
  VideoWatcher watcher;
  watcher.subscribe();
  ASSERT_TRUE(ads.ShowRewardedVideoAd());
  // Goes beyond the 2.0 s at which the video would have ended, so a reward that came late, after
  // the close, would be caught too.
  runReal(3.0);
  EXPECT_FALSE(network->fullScreenOpen());
  EXPECT_EQ(watcher.statuses, (Strings{"false"}));
  EXPECT_FALSE(contains(advertLog(), "Rewarded.."));
}

TEST_F(AdsTest, VideoDoneCallsSubscribersInOrderAndForgetsRemovedOnes) {
  start();
  createAds();
  Strings calls;
  // Only the addresses matter: they stand for two different subscribers. Their values are not
  // used.
  int a = 0, b = 0;
  AdNetworkScript::VideoDone.add(
      &a, "watched", [&](bool s) { calls.push_back(std::string("a") + (s ? "1" : "0")); });
  AdNetworkScript::VideoDone.add(
      &b, "watched", [&](bool s) { calls.push_back(std::string("b") + (s ? "1" : "0")); });
  // The same owner and name are added a second time and are not merged, so "a" is called twice, in
  // the places where it was added.
  AdNetworkScript::VideoDone.add(
      &a, "watched", [&](bool s) { calls.push_back(std::string("a") + (s ? "1" : "0")); });
  adapter().HandleRewardBasedVideoRewarded({"coins", 50});
  EXPECT_EQ(calls, (Strings{"a1", "b1", "a1"}));

  calls.clear();
  // The result says whether anything was removed, so a second removal of the same subscriber gives
  // false and does no harm to the others.
  EXPECT_TRUE(AdNetworkScript::VideoDone.remove(&b, "watched"));
  EXPECT_FALSE(AdNetworkScript::VideoDone.remove(&b, "watched"));
  adapter().HandleRewardBasedVideoClosed();
  EXPECT_EQ(calls, (Strings{"a0", "a0"}));

  // With nobody subscribed, only the flag and the log line come of a close.
  AdNetworkScript::VideoDone.clear();
  // The close handled above has already raised this flag; without lowering it the check below
  // would prove nothing.
  Ads_Script::Reward_Video_Shown = false;
  rb::log::clearRecentLines();
  adapter().HandleRewardBasedVideoClosed();
  EXPECT_TRUE(Ads_Script::Reward_Video_Shown);
  EXPECT_EQ(advertLog(), (Strings{"HandleRewardBasedVideoClosed event received"}));
}

TEST_F(AdsTest, FullScreenThrottleIsStrictAt30Seconds) {
  start();
  Ads_Script& ads = createAds();
  run(0.5);
  ASSERT_TRUE(ads.IsInterReady());

  struct Case {
    float timer;
    bool loaded;
    bool shown;
    float timerAfter;
    bool notReadyLogged;
  };
  // At exactly 30 nothing happens and the timer keeps its value; at 30.01 the advert opens and the
  // timer returns to 0. The last case shows that the window is used up even when no advert is
  // ready: 31 becomes 0 and only the "not ready" line is written.
  const Case cases[] = {
      {30.0f, true, false, 30.0f, false},
      {30.01f, true, true, 0.0f, false},
      {29.0f, false, false, 29.0f, false},
      {31.0f, false, false, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timer);
    if (c.loaded && !adapter().isInterReady()) {
      adapter().RequestInterstitial();
      runReal(0.3);
    }
    // An interstitial on which no load was started stays unready however long the test runs,
    // unlike one that is merely slow.
    if (!c.loaded) adapter().interstitial = network->createInterstitial("never-loaded");
    rb::log::clearRecentLines();
    // Set right before the call, because each running frame adds to the timer. With no tick in
    // between, the exact comparison below holds.
    ads.timer = c.timer;
    ads.ShowFullScreenAd();
    EXPECT_EQ(network->fullScreenOpen(), c.shown);
    EXPECT_EQ(ads.timer, c.timerAfter);
    EXPECT_EQ(contains(advertLog(), "Interstitial is not ready yet."), c.notReadyLogged);
    if (network->fullScreenOpen()) {
      // The close button appears 0.5 s after opening, so 0.6 s is enough to tap it. The tick after
      // the tap lets the close be handled before the next case.
      runReal(0.6);
      ASSERT_TRUE(network->tap("ad.close"));
      engine.tick(kFrame);
    }
  }

  // Two attempts ten seconds apart after a long wait: only the first shows.
  adapter().RequestInterstitial();
  runReal(0.3);
  // Shows that waiting is not saved up: one show takes 100 down to 0 and not to 70, so an attempt
  // ten seconds later is below the limit.
  ads.timer = 100.0f;
  ads.ShowFullScreenAd();
  EXPECT_TRUE(network->fullScreenOpen());
  runReal(0.6);
  ASSERT_TRUE(network->tap("ad.close"));
  engine.tick(kFrame);
  adapter().RequestInterstitial();
  run(10.0);
  // Makes sure that the refusal which follows comes from the timer and not from a missing advert.
  ASSERT_TRUE(ads.IsInterReady());
  ads.ShowFullScreenAd();
  EXPECT_FALSE(network->fullScreenOpen());

  // isTimeCompleted uses up the window too.
  ads.timer = 31.0f;
  // A question with a side effect: answering true sets the timer to 0, so the show right after it
  // is refused. Asking it before ShowFullScreenAd() costs the player's next advert.
  EXPECT_TRUE(ads.isTimeCompleted());
  EXPECT_EQ(ads.timer, 0.0f);
  ads.ShowFullScreenAd();
  EXPECT_FALSE(network->fullScreenOpen());

  // A rewarded video that is not loaded is refused without touching the timer.
  adapter().rewardBasedVideo->loadAd({}, "later");
  ads.timer = 12.0f;
  EXPECT_FALSE(ads.ShowRewardedVideoAd());
  EXPECT_EQ(ads.timer, 12.0f);
}

TEST_F(AdsTest, InterstitialWithCloseButtonAfterDelayIsRequestedAgainAfterClose) {
  start();
  Ads_Script& ads = createAds();
  run(0.5);
  ads.timer = 40.0f;
  auto shown = adapter().interstitial;
  ads.ShowFullScreenAd();
  ASSERT_TRUE(network->fullScreenOpen());
  engine.tick(kFrame);
  EXPECT_TRUE(engine.simulationHeld());
  EXPECT_FALSE(network->tap("ad.close"));  // not there before its delay
  EXPECT_FALSE(network->closeButtonShown());
  // With the tick above this comes to just over the 0.5 s close delay, the first moment at which
  // the tap is accepted.
  runReal(0.5);
  EXPECT_TRUE(network->closeButtonShown());
  ASSERT_TRUE(network->tap("ad.close"));
  engine.tick(kFrame);
  EXPECT_FALSE(engine.simulationHeld());
  // The interstitial is replaced by a new object after its close, so a pointer kept from before
  // refers to the used one.
  EXPECT_NE(adapter().interstitial, shown);
  EXPECT_EQ(requestCount("interstitial"), 2);
  EXPECT_TRUE(contains(advertLog(), "HandleInterstitialOpened event received"));
  EXPECT_TRUE(contains(advertLog(), "HandleInterstitialClosed event received"));
}

TEST_F(AdsTest, BothClosesBeforeOneFrameStepAreRequestedAgainInIt) {
  start();
  createAds();
  run(0.5);
  // The handlers are called directly with no tick between them, so both flags are up when the
  // frame step runs. It has to look at each one separately; handling one per frame would leave a
  // count at 1 here.
  adapter().HandleInterstitialClosed();
  adapter().HandleRewardBasedVideoClosed();
  engine.tick(kFrame);
  EXPECT_EQ(requestCount("interstitial"), 2);
  EXPECT_EQ(requestCount("rewarded"), 2);
  EXPECT_FALSE(Ads_Script::Interstitial_Shown);
  EXPECT_FALSE(Ads_Script::Reward_Video_Shown);
}

TEST_F(AdsTest, FailedLoadsAreLoggedWithTheMessageAndRetriedWithBackOff) {
  rb::AdNetworkConfig config = quickConfig();
  config.interstitial.fillRate = 0.0;
  config.rewarded.fillRate = 0.0;
  config.banner.fillRate = 0.0;
  config.interstitial.failureMessages = {"Network Error"};
  start(config);
  createAds();
  // Long enough for the first failure of each kind, including the banner, which is requested only
  // after 0.5 s.
  run(3.0);
  const Strings log = advertLog();
  EXPECT_TRUE(
      contains(log, "HandleInterstitialFailedToLoad event received with message: Network Error"));
  EXPECT_TRUE(
      contains(log, "HandleRewardBasedVideoFailedToLoad event received with message: No fill"));
  EXPECT_TRUE(contains(log, "HandleFailedToReceiveAd event received with message: No fill"));
  EXPECT_FALSE(Ads_Script::IsBanner_Loaded);
  // The failed banner keeps its slot, and later commands go to it.
  ASSERT_NE(adapter().bannerView1, nullptr);
  adapter().HideBanner1();
  EXPECT_FALSE(adapter().bannerView1->shown());

  // A failed load used to stay failed for the rest of the run. Each is now loaded again after
  // 2, 4, 8, 16, 32, then 60 s (real time) from its failure, which comes one latency after its
  // request.
  runReal(200.0);
  // Gives the time from each request of a kind to the next. One gap is the latency until the
  // failure plus the wait after it, so the first one for the video is 0.3 + 2 = 2.3 s.
  auto gaps = [&](const std::string& kind) {
    std::vector<double> times;
    for (const auto& r : network->requests())
      if (kind == rb::adKindName(r.kind)) times.push_back(r.time);
    std::vector<double> out;
    for (std::size_t i = 1; i < times.size(); ++i) out.push_back(times[i] - times[i - 1]);
    return out;
  };
  struct Case {
    const char* kind;
    double latency;
  };
  for (const Case& c : {Case{"rewarded", 0.3}, Case{"interstitial", 0.2}}) {
    SCOPED_TRACE(c.kind);
    const std::vector<double> got = gaps(c.kind);
    const std::vector<double> waits = {2, 4, 8, 16, 32, 60};
    ASSERT_GE(got.size(), waits.size());
    // Failures are handled and retries are started on whole frames, hence the allowance of two
    // frames per gap.
    for (std::size_t i = 0; i < waits.size(); ++i)
      EXPECT_NEAR(got[i], waits[i] + c.latency, 2 * kFrame) << i;
  }
  // The back-off covers the interstitial and the video only: the failed banner is not asked for
  // again by itself.
  EXPECT_EQ(requestCount("banner"), 1);
  EXPECT_EQ(adapter().rewardedRetry().wait, 60.0);

  // Once the network fills again, the next retry loads the video, the game can show it, and
  // the back-off starts again from 2 s.
  network->config().rewarded.fillRate = 1.0;
  // The longest wait is 60 s and the load takes 0.3 s, so one retry must have come and succeeded
  // by now, wherever in its wait the run stood.
  runReal(61.0);
  EXPECT_TRUE(adapter().checkIsVideoLoaded());
  EXPECT_EQ(adapter().rewardedRetry().wait, 0.0);
  EXPECT_TRUE(contains(advertLog(), "HandleRewardBasedVideoLoaded event received."));
  network->config().rewarded.fillRate = 0.0;
  // A success has set the wait to 0, so this new failure starts at 2 s and does not go on from 60
  // s.
  adapter().RequestRewardBasedVideo();
  runReal(1.0);
  EXPECT_EQ(adapter().rewardedRetry().wait, 2.0);
}

TEST_F(AdsTest, HandlersRunOnlyOnTheMainThreadThoughTheNetworkReportsOnItsOwn) {
  rb::AdNetworkConfig config = quickConfig();
  config.rewardedViewer = {rb::AdViewerAction::Kind::Watch, 0.1};
  config.interstitialViewer = {rb::AdViewerAction::Kind::Close, 0.0};
  start(config);
  Ads_Script& ads = createAds();
  // What the network itself sees: the thread its notifications come from.
  std::vector<std::thread::id> networkThreads;
  // Added once but expected to run in all three rounds, which holds because the same video object
  // is loaded again after each close, unlike the interstitial.
  adapter().rewardBasedVideo->onAdRewarded.add(
      [&](const rb::AdReward&) { networkThreads.push_back(std::this_thread::get_id()); });
  VideoWatcher watcher;
  watcher.subscribe();
  // The counter is static and may already hold runs from earlier tests, so it is compared with its
  // value here and not with zero.
  const std::size_t offBefore = AdNetworkScript::offMainThreadRuns();
  for (int round = 0; round < 3; ++round) {
    runReal(0.5);
    ASSERT_TRUE(ads.ShowRewardedVideoAd());
    runReal(2.5);
    // Put past the 30 s limit by hand in each round, since the rounds themselves are far shorter.
    ads.timer = 31.0f;
    ads.ShowFullScreenAd();
    runReal(1.0);
  }
  ASSERT_EQ(networkThreads.size(), 3u);
  for (auto id : networkThreads) EXPECT_NE(id, std::this_thread::get_id());
  ASSERT_EQ(watcher.statuses, (Strings{"true", "false", "true", "false", "true", "false"}));
  for (auto id : watcher.threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(AdNetworkScript::offMainThreadRuns(), offBefore);
  for (const auto& n : network->notifications()) EXPECT_TRUE(n.onWorker) << n.event;
  // A check that nothing was lost on the way between the threads: there must be at least as many
  // handler runs as notifications.
  EXPECT_GE(handOver.handled().size(), network->notifications().size());
}

TEST_F(AdsTest, RewardedVideoShowsACountdownThatRunsDown) {
  start();
  Ads_Script& ads = createAds();
  run(0.5);
  ASSERT_TRUE(ads.ShowRewardedVideoAd());
  // The lambda returns a copy of the quads. That is needed because the next call clears the
  // overlay, and the two pictures are compared afterwards.
  auto countdownQuads = [&] {
    engine.overlay().clear();
    network->draw(engine.overlay(), engine.images());
    return engine.overlay().quads();
  };
  // The bar along the bottom edge shrinks as the video runs.
  auto barWidth = [&](const std::vector<rb::OverlayQuad>& quads) {
    float width = -1.0f;
    for (const auto& q : quads)
      if (q.min.y == 706.0f && q.max.y == 720.0f && q.min.x == 0.0f && q.max.x < 1280.0f)
        width = q.max.x - q.min.x;
    return width;
  };
  runReal(0.3);
  const auto early = countdownQuads();
  runReal(1.0);
  const auto later = countdownQuads();
  // The two checks together also prove that the bar was found both times, since a missing one
  // would give -1.
  EXPECT_GT(barWidth(early), barWidth(later));
  EXPECT_GT(barWidth(later), 0.0f);
  EXPECT_NE(early.size(), 0u);
  bool closeListed = false;
  for (const auto& c : network->controls()) closeListed |= c.name == "ad.close";
  EXPECT_TRUE(closeListed);
}

TEST_F(AdsTest, PointerPressesOnAnAdvertReachItAndNotTheUiBelow) {
  rb::UiSystem ui;
  engine.addSubsystem(ui);
  // The UI system is a local, but the engine belongs to the fixture and lives longer. This guard
  // is declared after the UI, so it is destroyed first and takes the UI out of the engine, even
  // when a failed ASSERT leaves the test early.
  struct Detach {
    rb::Engine& engine;
    rb::Subsystem& subsystem;
    ~Detach() { engine.removeSubsystem(subsystem); }
  } detach{engine, ui};
  start();
  Ads_Script& ads = createAds();
  run(1.2);
  ASSERT_TRUE(adapter().bannerView1->visible());
  std::vector<rb::UiPointerEvent::Type> reachedUi;
  ui.addPointerFilter([&](const rb::UiPointerEvent& e) {
    reachedUi.push_back(e.type);
    return false;
  });

  // A press and release on the banner opens its page: the player leaves, then comes back.
  const rb::Vec2 onBanner{640.0f, 700.0f};
  ui.pointerDown(1, onBanner);
  ui.pointerUp(1, onBanner);
  engine.tick(kFrame);
  EXPECT_TRUE(reachedUi.empty());
  engine.tick(kFrame);
  EXPECT_TRUE(contains(advertLog(), "HandleAdLeftApplication event received"));
  EXPECT_TRUE(ads.isBannerVisible1);
  // The page opened by the tap stays for 0.5 s, after which the network reports the close; that
  // notification, too, is what lowers isBannerVisible1.
  runReal(0.6);
  EXPECT_TRUE(contains(advertLog(), "HandleAdClosed event received"));
  EXPECT_FALSE(ads.isBannerVisible1);

  // Away from the banner the UI has the pointer.
  ui.pointerDown(2, {100.0f, 100.0f});
  ui.pointerUp(2, {100.0f, 100.0f});
  engine.tick(kFrame);
  EXPECT_EQ(reachedUi.size(), 2u);

  // A full-screen advert takes every press, and its close button closes it.
  reachedUi.clear();
  ads.timer = 31.0f;
  ads.ShowFullScreenAd();
  ASSERT_TRUE(network->fullScreenOpen());
  runReal(0.6);
  // Becomes the middle of the close button. If the button were not listed the press would go to
  // the corner, the advert would stay open and the checks below would fail.
  rb::Vec2 close{0.0f};
  for (const auto& c : network->controls())
    if (c.name == "ad.close") close = (c.min + c.max) * 0.5f;
  // The same spot that reached the UI a moment ago. Now the advert covers the whole screen, so the
  // press must be swallowed without closing it.
  ui.pointerDown(3, {100.0f, 100.0f});
  ui.pointerUp(3, {100.0f, 100.0f});
  ui.pointerDown(4, close);
  ui.pointerUp(4, close);
  engine.tick(kFrame);
  engine.tick(kFrame);
  EXPECT_TRUE(reachedUi.empty());
  EXPECT_FALSE(network->fullScreenOpen());
  EXPECT_FALSE(engine.simulationHeld());
}

TEST_F(AdsTest, AdsCallingAsksTheAdsObjectForAnInterstitial) {
  start();
  rb::SceneObject& button = engine.createObject("Button");
  AdsCalling& calling = button.addComponent<AdsCalling>();
  calling.googleInterstitialAds();  // no "Ads" object yet: nothing happens
  Ads_Script& ads = createAds();
  run(0.5);
  ads.timer = 31.0f;
  // Despite its name this call asks for an interstitial, through the same throttle as the others:
  // the timer has to be above 30 and ends at 0.
  calling.rewardVideoAds();
  EXPECT_EQ(network->fullScreenAd()->kind(), rb::AdKind::Interstitial);
  EXPECT_EQ(ads.timer, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// The whole game, headless.

TEST(AdsGameTest, ScriptedRewardedVideoShowsItsNotificationsInTheDump) {
  TempDir dir;
  writeFile(dir / "script.txt",
            "wait 3\n"
            "call Ads.ShowRewardedVideoAd\n"
            "wait 1\n"
            "quit\n");
  // Each run gets its own data directory and dump file, so nothing saved by the first run can
  // change the second. The frame limit ends a run whose script never reaches its quit.
  auto runOnce = [&](const std::string& name) {
    const auto result = ragbox::test::runRagbox(
        {"--headless", "--scene", "AdsGallery", "--data-dir", (dir / name).string(), "--script",
         (dir / "script.txt").string(), "--dump-state", (dir / (name + ".json")).string(),
         "--ads-latency", "0.5", "--max-frames", "20000"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return rb::Json::parse(ragbox::test::readFile(dir / (name + ".json")));
  };
  const rb::Json dump = runOnce("first");
  // The same run again hands over the same notifications in the same frames.
  const rb::Json again = runOnce("second");
  EXPECT_EQ(dump["ads"]["notifications"], again["ads"]["notifications"]);
  EXPECT_EQ(dump["ads"]["handled"], again["ads"]["handled"]);
  const rb::Json& ads = dump["ads"];
  Strings events;
  for (const auto& n : ads["notifications"])
    if (n["ad"].get<std::string>().rfind("rewarded", 0) == 0) {
      events.push_back(n["event"]);
      EXPECT_EQ(n["thread"], "worker");
    }
  // The last "loaded" belongs to the new request made after the close, so the sequence shows the
  // whole cycle and its restart.
  EXPECT_EQ(events, (Strings{"loaded", "opening", "started", "rewarded", "closed", "loaded"}));
  Strings handlers;
  for (const auto& h : ads["handled"])
    if (h["handler"].get<std::string>().find("RewardBasedVideo") != std::string::npos)
      handlers.push_back(h["handler"]);
  EXPECT_EQ(handlers, (Strings{"HandleRewardBasedVideoLoaded", "HandleRewardBasedVideoOpened",
                               "HandleRewardBasedVideoStarted", "HandleRewardBasedVideoRewarded",
                               "HandleRewardBasedVideoClosed", "HandleRewardBasedVideoLoaded"}));
  Strings log;
  for (const auto& line : dump["log"]) log.push_back(line["text"]);
  EXPECT_TRUE(contains(log, "HandleRewardBasedVideoRewarded event received for 50 coins"));
  // Here the count can be compared with zero, since the game ran in a process of its own.
  EXPECT_EQ(ads["handlers_off_main_thread"], 0);
  ASSERT_FALSE(ads["requests"].empty());
  EXPECT_EQ(ads["requests"][0]["tags"]["child_directed"], true);
  EXPECT_EQ(ads["requests"][0]["extras"]["max_ad_content_rating"], "G");
  bool bottomBanner = false;
  for (const auto& b : ads["banners"])
    bottomBanner |= b["position"] == "bottom" && b["visible"] == true;
  EXPECT_TRUE(bottomBanner);
}

TEST(AdsGameTest, BadAdvertSettingsAreRefusedBeforeTheGameStarts) {
  TempDir dir;
  writeFile(dir / "ads.json", R"({"rewarded": {"reward_amount": "fifty"}})");
  auto result =
      ragbox::test::runRagbox({"--headless", "--data-dir", (dir / "data").string(), "--ads",
                               (dir / "ads.json").string(), "--max-frames", "1"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("ads.json: rewarded.reward_amount: expected a number"),
            std::string::npos)
      << result.err;
  // The refusal must come before anything is stored, so a run with bad settings leaves no saved
  // data behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "prefs.db"));

  // "close" needs a time, as in the settings file; the same mistake given as a flag ends with the
  // same exit code, and the message names the flag instead of a field.
  result = ragbox::test::runRagbox({"--headless", "--ads-viewer", "close", "--max-frames", "1"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("--ads-viewer"), std::string::npos) << result.err;
}

}  // namespace
