/*
 * Checks how MostUsedMethod turns the store settings, the store family and the installed packages
 * into links, when it asks for a rating, and how settings files are read or refused. A link starts
 * from the process-wide settings and package identifier, the Java bridge tells whether a matching
 * app is installed, and the URL opener records what is opened. One fixture works with fixed
 * settings and its own bridge and opener, the other with settings files. Settings, preferences,
 * GlobalValues and the recent log outlive a test, so each fixture sets the ones it relies on.
 */
#include "services/store_links/most_used_method.h"
#include "services/store_links/check_facebook_app_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game_state/global_values.h"
#include "game_state/pref_keys.h"
#include "platform/phone/app_identity.h"
#include "platform/core/engine.h"
#include "platform/phone/java_bridge.h"
#include "platform/core/log.h"
#include "platform/storage/pref_store.h"
#include "platform/phone/social_service.h"
#include "platform/phone/url_opener.h"
#include "services/store_services.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The package identifier has an "x" of its own, which the Amazon more-apps link must keep.
constexpr const char* kPackage = "com.example.ragbox";

class StoreLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rb::log::clearRecentLines();
    GlobalValues::resetForNewProcess();
    rb::setPreferences(&prefs_);
    rb::setAppIdentity({kPackage, "Ragbox"});
    ragbox::services::StoreSettings settings;
    // The .test domain is reserved and never resolves, so these hosts cannot be mistaken for a
    // built-in default.
    settings.playStoreHost = "https://play.store.test";
    settings.amazonStoreHost = "https://apps.amazon.test";
    settings.facebookPageId = "4242";
    settings.facebookPageAddress = "https://social.test/ragbox";
    // The name goes into the query of the search link as it stands, so the space is already
    // written as a plus sign.
    settings.publisherName = "Ragbox+Games";
    ragbox::services::setStoreSettings(settings);
    engine_.addSubsystem(bridge_);
    engine_.addSubsystem(opener_);
  }
  // prefs_ is a member of the fixture, so the global pointer to it is cleared before it is
  // destroyed.
  void TearDown() override {
    rb::setPreferences(nullptr);
    GlobalValues::resetForNewProcess();
  }

  // A fresh service with its first frame run, as a button press finds it.
  MostUsedMethod& service(bool amazon) {
    // Instance() hands back a living object, whose isAmazon was fixed on its first frame. The old
    // object is therefore destroyed at once, the flag is set, and a tick then copies it into the
    // new one. A reference from an earlier call is dead after this.
    if (MostUsedMethod::current != nullptr)
      engine_.destroyImmediately(MostUsedMethod::current->object());
    GlobalValues::isAmazon = amazon;
    MostUsedMethod* instance = MostUsedMethod::Instance();
    engine_.tick(0.02);
    EXPECT_EQ(instance->isAmazon, amazon);
    return *instance;
  }

  rb::PrefStore prefs_;
  // The stand-ins outlive the engine that calls them.
  rb::JavaBridge bridge_;
  rb::UrlOpener opener_;
  rb::Engine engine_;
};

TEST_F(StoreLinksTest, LinksFollowTheStoreFamilyAndTheInstalledApps) {
  const std::string p = kPackage;
  struct Case {
    const char* name;
    bool amazon;
    std::vector<std::string> installed;
    std::string rate;
    std::string moreApps;
    std::string like;
  };
  const std::string playWeb = "https://play.store.test/store/apps/details?id=" + p;
  const std::string playSearchWeb = "https://play.store.test/store/search?q=pub:Ragbox+Games";
  const std::string socialWeb = "https://social.test/ragbox";
  const std::vector<Case> cases = {
      {"NothingInstalled", false, {}, playWeb, playSearchWeb, socialWeb},
      {"SystemAppsOnly", false, rb::JavaBridge::defaultInstalledPackages(), playWeb, playSearchWeb,
       socialWeb},
      {"OnlyTheOldPlayName",
       false,
       {"com.android.settings", "com.google.market"},
       "market://details?id=" + p,
       "market://search?q=pub:Ragbox+Games",
       socialWeb},
      {"BothPlayNames",
       false,
       {"com.google.market", "com.android.vending"},
       "market://details?id=" + p,
       "market://search?q=pub:Ragbox+Games",
       socialWeb},
      {"AmazonWithItsStore",
       true,
       {"com.amazon.venezia"},
       "amzn://apps/android?p=" + p,
       "amzn://apps/android?p=" + p + "&showAll=1",
       socialWeb},
      // The Play store on an Amazon build changes nothing: the Amazon family has its own test.
      {"AmazonWithoutItsStore",
       true,
       {"com.android.vending"},
       "https://apps.amazon.test/gp/mas/dl/android?p=" + p,
       "https://apps.amazon.test/gp/mas/dl/android?p=" + p + "&showAll=1",
       socialWeb},
      {"TheSocialApp", false, {"com.facebook.katana"}, playWeb, playSearchWeb, "fb://page/4242"},
      // Identifiers must match exactly, not by prefix or case.
      {"LookAlikes",
       false,
       {"com.android.vending.beta", "Com.Google.Market", "com.facebook.katan"},
       playWeb,
       playSearchWeb,
       socialWeb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge_.setInstalledPackages(c.installed);
    MostUsedMethod& links = service(c.amazon);
    EXPECT_EQ(links.getRateUsLink(), c.rate);
    EXPECT_EQ(links.getMoreAppLink(), c.moreApps);
    EXPECT_EQ(links.getlikeUsLink(), c.like);
    // The share link is always the web page, without looking at the device.
    bridge_.resetCallCounts();
    // The counts were reset just above, so the zero that follows belongs to the share link alone
    // and not to the three links before it.
    EXPECT_EQ(links.getshareUsLink(),
              c.amazon ? "https://apps.amazon.test/gp/mas/dl/android?p=" + p : playWeb);
    EXPECT_EQ(bridge_.callCount(), 0u);
  }
}

TEST_F(StoreLinksTest, TheInstalledAppTestWalksThePackageListThroughTheBridge) {
  bridge_.setInstalledPackages({"com.android.settings", "com.android.vending", "org.other"});
  // Activity, package manager, package list and its size, then two calls per package looked at.
  struct Case {
    const char* package;
    bool present;
    std::uint64_t looked;
  };
  // The walk stops at the first match. com.android.vending is second, so two packages are read and
  // the total is 4 + 2 * 2 = 8 calls. com.android is only a prefix and matches nothing, so all
  // three are read, 4 + 2 * 3 = 10. org.other stands last and also costs 10.
  for (const Case& c : {Case{"com.android.vending", true, 2}, Case{"com.android", false, 3},
                        Case{"org.other", true, 3}}) {
    bridge_.resetCallCounts();
    EXPECT_EQ(MostUsedMethod::checkPackageAppIsPresent(c.package), c.present) << c.package;
    EXPECT_EQ(bridge_.callCount(), 4 + 2 * c.looked) << c.package;
    EXPECT_EQ(bridge_.callCount("java.util.List.get"), c.looked);
    EXPECT_EQ(bridge_.callCount("android.content.pm.PackageInfo.packageName"), c.looked);
    EXPECT_EQ(bridge_.callCount("android.content.pm.PackageManager.getInstalledPackages"), 1u);
    bridge_.resetCallCounts();
    // The second class has to give the same answer by the same walk at the same cost, so a change
    // to one of them needs the other checked too.
    EXPECT_EQ(CheckFacebookAppInstall::checkPackageAppIsPresent(c.package), c.present);
    EXPECT_EQ(bridge_.callCount(), 4 + 2 * c.looked) << c.package;
  }

  // Nothing is cached: without the Play store the rate link walks the whole list twice, once
  // for each of its names; with the first name present the second is never tested.
  MostUsedMethod& links = service(false);
  bridge_.setInstalledPackages({"a.one", "b.two"});
  bridge_.resetCallCounts();
  links.getRateUsLink();
  // The size is asked once per walk, so it counts the walks: two walks over two packages make the
  // four reads below.
  EXPECT_EQ(bridge_.callCount("java.util.List.size"), 2u);
  EXPECT_EQ(bridge_.callCount("java.util.List.get"), 4u);
  bridge_.setInstalledPackages({"com.android.vending", "com.google.market"});
  bridge_.resetCallCounts();
  links.getRateUsLink();
  EXPECT_EQ(bridge_.callCount("java.util.List.size"), 1u);
  // The first Play name is also the first package in the list, so one read ends the only walk.
  EXPECT_EQ(bridge_.callCount("java.util.List.get"), 1u);
}

TEST_F(StoreLinksTest, WithoutABridgeNoAppIsInstalledAndTheWebAddressesServe) {
  // Only the registration goes; bridge_ itself stays alive. The installed-app test must then
  // answer no and leave a log line instead of failing, which sends the link to the web.
  engine_.removeSubsystem(bridge_);
  MostUsedMethod& links = service(false);
  EXPECT_EQ(links.getRateUsLink(),
            std::string("https://play.store.test/store/apps/details?id=") + kPackage);
  EXPECT_TRUE(ragbox::test::logContains("no Java side"));
}

TEST_F(StoreLinksTest, InstanceIsMadeOnceSurvivesLoadsAndIsRemadeWhenItsObjectIsGone) {
  // The scene's loader creates nothing, so whatever exists after the load has survived it.
  engine_.registerScene("Empty", [](rb::Engine&) { return true; });
  GlobalValues::isAmazon = true;
  MostUsedMethod* first = MostUsedMethod::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(MostUsedMethod::Instance(), first);
  EXPECT_EQ(MostUsedMethod::current, first);
  // Still one object after several calls to Instance(), so the repeats did not create spares.
  EXPECT_EQ(engine_.objectCount(), 1u);
  EXPECT_EQ(first->object().name(), "MostUsedMethod");
  // isAmazon is copied on the first frame, so a link asked for in the same frame is a Play one.
  EXPECT_FALSE(first->isAmazon);
  EXPECT_EQ(first->getRateUsLink().rfind("https://play.store.test/", 0), 0u);

  ASSERT_TRUE(engine_.loadScene("Empty"));
  engine_.tick(0.02);
  EXPECT_EQ(engine_.sceneName(), "Empty");
  EXPECT_EQ(MostUsedMethod::Instance(), first);
  // The tick after the load was also the object's first frame, so the flag set at the top of the
  // test has now been copied.
  EXPECT_TRUE(first->isAmazon);
  // Kept as a number because first is freed below and must not be read after that.
  const std::uint64_t firstId = first->object().id();

  // A frame is run after destroy before current is checked. service() uses destroyImmediately
  // instead, because it calls Instance() with no frame in between.
  engine_.destroy(first->object());
  engine_.tick(0.02);
  EXPECT_EQ(MostUsedMethod::current, nullptr);
  MostUsedMethod* second = MostUsedMethod::Instance();
  ASSERT_NE(second, nullptr);
  // Ids are compared and not addresses, since a new object may be given the memory of the freed
  // one.
  EXPECT_NE(second->object().id(), firstId);
  EXPECT_EQ(engine_.find("MostUsedMethod"), &second->object());
  EXPECT_TRUE(second->object().survivesLoads());
  EXPECT_EQ(engine_.objectCount(), 1u);
}

TEST_F(StoreLinksTest, TheRatingGateAsksAfterSixGamesUntilThePlayerHasRated) {
  MostUsedMethod& gate = service(false);
  struct Case {
    int played;  // -1: never stored
    int rated;   // -1: never stored
    bool ask;
  };
  // Five games are too few, six are enough and so are forty, so the gate is a minimum and not an
  // exact count. A missing rated flag counts as 0, and any other stored value tried here, 7
  // included, counts as rated.
  for (const Case& c : {Case{-1, -1, false}, Case{5, 0, false}, Case{6, -1, true}, Case{6, 0, true},
                        Case{6, 1, false}, Case{40, 0, true}, Case{6, 7, false}}) {
    // Both keys are removed first, because a value of -1 stores nothing and would otherwise leave
    // the previous case's number in place.
    prefs_.deleteKey(PrefKeys::gpcount);
    prefs_.deleteKey(PrefKeys::israted1);
    if (c.played >= 0) prefs_.setInt(PrefKeys::gpcount, c.played);
    if (c.rated >= 0) prefs_.setInt(PrefKeys::israted1, c.rated);
    EXPECT_EQ(gate.ShouldShowRate(), c.ask) << c.played << " games, rated " << c.rated;
  }

  gate.setGamePlayedCount(6);
  gate.setIsRated(false);
  // The fallback of -1 tells a stored 0 from a key that was never written, which matters for the
  // rated flag below.
  EXPECT_EQ(prefs_.getInt(PrefKeys::gpcount, -1), 6);
  EXPECT_EQ(prefs_.getInt(PrefKeys::israted1, -1), 0);
  EXPECT_TRUE(gate.ShouldShowRate());

  // Accepting stores the flag and opens this app's store page.
  bridge_.setInstalledPackages({"com.android.vending"});
  gate.YesRateUs();
  EXPECT_EQ(prefs_.getInt(PrefKeys::israted1, -1), 1);
  EXPECT_FALSE(gate.ShouldShowRate());
  ASSERT_FALSE(opener_.requests().empty());
  EXPECT_EQ(opener_.requests().back().url, std::string("market://details?id=") + kPackage);
  EXPECT_EQ(opener_.requests().back().outcome, rb::UrlOpener::Outcome::Recorded);
}

TEST_F(StoreLinksTest, IdentifiersComeFromTheAdSettings) {
  // Set after the fixture's reset, which would undo them, and before service() runs the first
  // frame, so they are in place whether they are read then or on request.
  GlobalValues::bannerID1 = "banner-7";
  GlobalValues::interstitialID = "inter-7";
  GlobalValues::videoID = "video-7";
  MostUsedMethod& ids = service(false);
  EXPECT_EQ(ids.getBannerAdUnitId(), "banner-7");
  EXPECT_EQ(ids.getInterstitialAdUnitId(), "inter-7");
  EXPECT_EQ(ids.getVideoAdUnitId(), "video-7");
}

// The settings files of the build, and what a mistake in one of them does.
class StoreSettingsTest : public ::testing::Test {
 protected:
  // Starting from default settings means that a value other than the default can only have come
  // from a file the test loaded.
  void SetUp() override {
    rb::log::clearRecentLines();
    ragbox::services::setStoreSettings({});
  }
  ragbox::test::TempDir temp_;
};

TEST_F(StoreSettingsTest, TheBuildsSettingsFilesAreSound) {
  const auto folder = ragbox::test::assetDir() / "settings";
  EXPECT_TRUE(rb::loadAppIdentity(folder / "app.json"));
  EXPECT_TRUE(rb::validPackageIdentifier(rb::appIdentity().packageIdentifier));
  EXPECT_TRUE(ragbox::services::loadStoreSettings(folder / "store.json"));
  rb::JavaBridge bridge;
  EXPECT_TRUE(bridge.loadSettings(folder / "java_bridge.json"));
  // The build's own list names none of the apps that the links look for, so with these settings a
  // run gets web addresses. count compares by content here, as the list holds std::string.
  for (const char* app :
       {"com.android.vending", "com.google.market", "com.amazon.venezia", "com.facebook.katana"}) {
    EXPECT_EQ(std::count(bridge.installedPackages().begin(), bridge.installedPackages().end(), app),
              0)
        << app;
  }
  rb::SocialService social;
  EXPECT_TRUE(social.loadSettings(folder / "social_service.json"));

  // Every link the settings make passes the URL opener.
  MostUsedMethod links;
  // The prefixes are completed with a short identifier, a.b, or the publisher name, so the opener
  // judges whole addresses and not fragments.
  for (const std::string& link :
       {links.playRateUsLinkHttp + "a.b", links.playMoreAppLinkHttp + links.playStoreDeveloperName,
        links.amazonRateUsLinkHttp + "a.b", links.amazonMoreAppLinkHttp, links.fb, links.facebook})
    EXPECT_EQ(rb::UrlOpener::refusalReason(link), "") << link;
}

TEST_F(StoreSettingsTest, ABadStoreFileNamesTheFieldAndChangesNothing) {
  // Kept without its braces so that the last case can cut off the first field and still build a
  // whole object.
  const std::string good =
      R"("playStoreHost": "https://play.store.test", "amazonStoreHost": "https://apps.amazon.test",
         "facebookPageId": "42", "facebookPageAddress": "https://social.test/p",
         "publisherName": "Me")";
  struct Case {
    std::string text;
    const char* field;
  };
  // Parses the good settings, replaces or adds one field and writes them out again, so each case
  // built with it has a single fault. The value is JSON text, which is why strings carry their own
  // quotes and a bare 42 makes a number.
  auto with = [&](const std::string& field, const std::string& value) {
    rb::Json json = rb::Json::parse("{" + good + "}");
    json[field] = rb::Json::parse(value);
    return json.dump();
  };
  // Ports must lie in 1 to 65535, so 0 and 65536 are the nearest refused values on each side. A
  // store host may not carry a path. The publisher name refuses a space and an ampersand, which
  // would break the query it is placed in.
  const std::vector<Case> cases = {
      {with("amazonStoreHost", R"("https://www.amazonx.test")"), "amazonStoreHost"},
      {with("playStoreHost", R"("https://play.store.test/store")"), "playStoreHost"},
      {with("playStoreHost", R"("ftp://play.store.test")"), "playStoreHost"},
      {with("playStoreHost", "42"), "playStoreHost"},
      {with("playStoreHost", R"("https://play.store.test:0")"), "playStoreHost"},
      {with("playStoreHost", R"("https://play.store.test:65536")"), "playStoreHost"},
      {with("amazonStoreHost", R"("https://apps.amazon.test:99999")"), "amazonStoreHost"},
      {with("facebookPageAddress", R"("https://social.test:70000/p")"), "facebookPageAddress"},
      {with("facebookPageAddress", R"("https://social.test:0/p")"), "facebookPageAddress"},
      {with("facebookPageId", R"("12a")"), "facebookPageId"},
      {with("facebookPageAddress", R"("https://social.test/a page")"), "facebookPageAddress"},
      {with("facebookPageAddress", R"("fb://page/1")"), "facebookPageAddress"},
      {with("publisherName", R"("Ragbox Games")"), "publisherName"},
      {with("publisherName", R"("a&b=c")"), "publisherName"},
      {with("publisherNmae", R"("x")"), "publisherNmae"},
      {with("storeRegion", R"("eu")"), "storeRegion"},
      {"{" + good.substr(good.find("\"amazonStoreHost\"")) + "}", "playStoreHost"},
  };
  for (const Case& c : cases) {
    // Many cases expect the same file and field, so a line left by an earlier case would make a
    // later check pass by itself.
    rb::log::clearRecentLines();
    const auto file = temp_ / "store.json";
    ragbox::test::writeFile(file, c.text);
    EXPECT_FALSE(ragbox::services::loadStoreSettings(file)) << c.text;
    EXPECT_TRUE(ragbox::test::logContains(file.string() + ": " + c.field + ":")) << c.text;
    // Most cases carry a good playStoreHost beside the faulty field. Still finding the default
    // shows that good fields of a refused file are not applied either.
    EXPECT_EQ(ragbox::services::storeSettings().playStoreHost, "https://play.google.com");
  }
  // The unchanged text has to load, which proves that the refusals above came from the changed
  // field and not from the base.
  ragbox::test::writeFile(temp_ / "store.json", "{" + good + "}");
  EXPECT_TRUE(ragbox::services::loadStoreSettings(temp_ / "store.json"));
  EXPECT_EQ(ragbox::services::storeSettings().publisherName, "Me");
}

TEST_F(StoreSettingsTest, BadPlatformFilesAreRefusedAsWhole) {
  struct Case {
    const char* name;
    std::string text;
    const char* field;
  };
  const fs::path file = temp_ / "settings.json";
  rb::JavaBridge bridge;
  const auto before = bridge.installedPackages();
  // In NotAPackage the first entry is valid and only index 1 is wrong, so an unchanged list shows
  // that entries read before the fault are dropped too.
  for (const Case& c :
       {Case{"NotAList", R"({"installedPackages": "com.android.vending"})", "installedPackages"},
        Case{"NotAPackage", R"({"installedPackages": ["com.android.vending", "no spaces.ok"]})",
             "installedPackages[1]"},
        Case{"Unknown", R"({"installedPackages": [], "installed": []})", "installed"}}) {
    rb::log::clearRecentLines();
    ragbox::test::writeFile(file, c.text);
    EXPECT_FALSE(bridge.loadSettings(file)) << c.name;
    EXPECT_TRUE(ragbox::test::logContains(file.string() + ": " + c.field + ":")) << c.name;
    EXPECT_EQ(bridge.installedPackages(), before) << c.name;
  }
  // The brackets are never closed, so there is no field to blame and the message names only the
  // file.
  ragbox::test::writeFile(file, "{\"installedPackages\": [\"com.android.vending\"");
  EXPECT_FALSE(bridge.loadSettings(file));
  EXPECT_TRUE(ragbox::test::logContains(file.string() + ": not valid JSON"));

  // The fixture does not set the identity, so the test compares with whatever is current. The
  // first text has a single segment, the second a segment that starts with a digit, and the third
  // an empty product name.
  const rb::AppIdentity identity = rb::appIdentity();
  for (const char* text : {R"({"packageIdentifier": "game", "productName": "R"})",
                           R"({"packageIdentifier": "org.1game.x", "productName": "R"})",
                           R"({"packageIdentifier": "org.game", "productName": ""})"}) {
    ragbox::test::writeFile(file, text);
    EXPECT_FALSE(rb::loadAppIdentity(file)) << text;
    EXPECT_EQ(rb::appIdentity().packageIdentifier, identity.packageIdentifier);
  }

  rb::SocialService social;
  // Both texts give every field, so nothing is refused for being missing and the message must name
  // the one bad value.
  for (const auto& [text, field] :
       {std::pair{R"({"signIn": "maybe", "signedInAtStart": false, "answerSeconds": 0,
                      "lateSeconds": 1, "reportsFail": false, "userName": "P", "userId": "p",
                      "underage": false})",
                  "signIn"},
        std::pair{R"({"signIn": "late", "signedInAtStart": false, "answerSeconds": -1,
                      "lateSeconds": 1, "reportsFail": false, "userName": "P", "userId": "p",
                      "underage": false})",
                  "answerSeconds"}}) {
    rb::log::clearRecentLines();
    ragbox::test::writeFile(file, text);
    EXPECT_FALSE(social.loadSettings(file)) << text;
    EXPECT_TRUE(ragbox::test::logContains(file.string() + ": " + field + ": expected")) << text;
    // The second text has a valid signIn of late and a bad answerSeconds, so finding Succeed here
    // shows that the valid field was not taken over.
    EXPECT_EQ(social.config().signIn, rb::SocialService::SignIn::Succeed);
  }
}

}  // namespace
