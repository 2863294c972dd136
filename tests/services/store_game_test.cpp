// Whole runs of the game with the store links and the social service, driven by scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/json.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using ragbox::test::readFile;
using ragbox::test::writeFile;

namespace {

// A copy of the build's data with a scene of its own, so a test can change settings freely.
class StoreGameTest : public ::testing::Test {
 protected:
  // The scene holds one object, Services, with both components; the scripts address their methods
  // through that name, as in "call Services.leaderBoard".
  void SetUp() override {
    fs::copy(ragbox::test::assetDir(), assets_, fs::copy_options::recursive);
    writeFile(assets_ / "scenes" / "StoreCheck.json",
              R"({"objects": [{"name": "Services",
                                "components": [{"type": "GameCenter"}, {"type": "MostUsedMethod"}]}]})");
  }

  // Every path lies under temp_, so runs within one test share the data folder, and a later dump
  // goes to the same file. The frame limit ends a run whose script never quits.
  ragbox::test::ProcessResult run(const std::string& script) {
    writeFile(temp_ / "script.txt", script);
    return ragbox::test::runRagbox({"--headless", "--assets", assets_.string(), "--scene",
                                    "StoreCheck", "--data-dir", (temp_ / "data").string(),
                                    "--script", (temp_ / "script.txt").string(), "--dump-state",
                                    (temp_ / "dump.json").string(), "--max-frames", "2000"});
  }

  ragbox::test::TempDir temp_;
  // Initialised from temp_, so it has to be declared after it.
  fs::path assets_ = temp_ / "assets";
};

TEST_F(StoreGameTest, AHeadlessRunRecordsTheLinksItOpensAndSignsIn) {
  writeFile(assets_ / "settings" / "java_bridge.json",
            R"({"installedPackages": ["com.android.settings", "com.android.vending"]})");
  const auto result =
      run("wait 0.5\n"
          "call Services.YesRateUs\n"
          "call Services.leaderBoard\n"
          "wait 0.5\n"
          "quit\n");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const rb::Json dump = rb::Json::parse(readFile(temp_ / "dump.json"));

  const rb::Json& urls = dump["opened_urls"];
  // One address for two calls: accepting the rating opens the store page, while the leaderboard
  // opens no link.
  ASSERT_EQ(urls.size(), 1u) << urls.dump();
  EXPECT_EQ(urls[0]["url"], "market://details?id=org.ragbox.boxing");
  // The headless run notes the address without launching anything, so the test can check it on a
  // machine with no browser or store.
  EXPECT_EQ(urls[0]["outcome"], "recorded");
  EXPECT_EQ(urls[0]["launched"], false);
  EXPECT_EQ(dump["preferences"]["israted1"], 1);
  // Looking for the Play store goes through the Java bridge, so building the rate link must leave
  // calls behind.
  EXPECT_GT(dump["java_bridge"]["calls"].get<int>(), 0);
  EXPECT_EQ(dump["social_service"]["local_player"]["authenticated"], true);

  std::vector<std::string> log;
  for (const auto& line : dump["log"]) log.push_back(line["text"]);
  auto logged = [&](const std::string& text) {
    return std::find(log.begin(), log.end(), text) != log.end();
  };
  EXPECT_TRUE(
      logged("SocialAPI: isAuthenticated=True userName= Player id=local-player underage=False"));
  EXPECT_TRUE(
      logged("=====++++===== Opening Leader Board with id : org.ragbox.boxing.leaderboard1"));
}

TEST_F(StoreGameTest, ABadSettingsFileRefusesTheRunBeforeAnythingIsWritten) {
  struct Case {
    const char* file;
    const char* text;
    const char* field;
  };
  // Each round breaks one file and puts the good text back at its end; otherwise the next round
  // could fail on the earlier file. "ragbox" is refused as an identifier because it is a single
  // segment with no dot.
  for (const Case& c :
       {Case{"store.json", R"({"playStoreHost": "https://play.store.test"})", "amazonStoreHost"},
        Case{"app.json", R"({"packageIdentifier": "ragbox", "productName": "Ragbox"})",
             "packageIdentifier"},
        Case{"java_bridge.json", R"({"installedPackages": [1]})", "installedPackages[0]"},
        Case{"social_service.json", R"({"signIn": "sometimes"})", "signIn"}}) {
    SCOPED_TRACE(c.file);
    const fs::path file = assets_ / "settings" / c.file;
    const std::string good = readFile(file);
    writeFile(file, c.text);
    const auto result = run("quit\n");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(file.string() + ": " + c.field + ":"), std::string::npos)
        << result.err;
    // Neither the preferences nor the dump may exist, which shows that the settings are checked
    // before the run creates its outputs. This holds only because no round in this test succeeds.
    EXPECT_FALSE(fs::exists(temp_ / "data" / "prefs.db"));
    EXPECT_FALSE(fs::exists(temp_ / "dump.json"));
    writeFile(file, good);
  }
}

}  // namespace
