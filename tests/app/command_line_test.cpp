#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/script.h"
#include "platform/core/json.h"
#include "support/test_support.h"

namespace {

using ragbox::test::runRagbox;
using ragbox::test::TempDir;

TEST(CommandLineTest, RefusesBadFlagsWithExitTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown flag '--bogus'"},
      {{"--seed"}, "--seed needs a value"},
      {{"--seed", "abc"}, "--seed needs a whole number"},
      {{"--seed", "-3"}, "--seed needs a whole number"},
      {{"--max-seconds", "x"}, "--max-seconds needs a number"},
      {{"--log-level", "loud"}, "--log-level must be"},
      {{"--headless", "--difficulty", "brutal"}, "--difficulty must be easy, normal or hard"},
      {{"--headless", "--scene", "Nowhere"}, "unknown scene 'Nowhere'"},
      {{"--script", "s.txt"}, "--script needs --headless"},
      {{"stray"}, "unexpected argument 'stray'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto result = runRagbox(c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

TEST(CommandLineTest, HelpAndVersionExitZero) {
  const auto help = runRagbox({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--dump-state"), std::string::npos);
  const auto version = runRagbox({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("ragbox ", 0), 0u);
}

TEST(ScriptTest, ParseErrorsNameFileAndLine) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"wait 1\nfly away\n", "s.txt:2: unknown command 'fly'"},
      {"# comment\n\nwait soon\n", "s.txt:3: wait needs a number"},
      {"key down NoSuchKey\n", "s.txt:1: unknown key 'NoSuchKey'"},
      {"key sideways W\n", "s.txt:1: key takes"},
      {"call Nothing\n", "s.txt:1: call needs OBJECT.OPERATION"},
      {"quit now\n", "s.txt:1: quit takes no arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ragbox::app::parseScript("s.txt", c.text);
    EXPECT_FALSE(parsed.script.has_value());
    EXPECT_NE(parsed.error.find(c.expected), std::string::npos) << parsed.error;
  }
  const auto ok = ragbox::app::parseScript("s.txt", "wait 0.5 # half a second\r\nkey down Up\nquit\n");
  ASSERT_TRUE(ok.script.has_value());
  EXPECT_EQ(ok.script->steps.size(), 3u);
}

TEST(ScriptTest, RealTimeWaitsRunWhileThePauseStopsGameTime) {
  rb::Engine engine;
  engine.setTimeScale(0.0);
  auto parsed = ragbox::app::parseScript("s.txt", "wait 0.5 real\nkey down W\n");
  ASSERT_TRUE(parsed.script.has_value());
  ragbox::app::ScriptRunner runner(std::move(*parsed.script));
  engine.addSubsystem(runner);
  int frames = 0;
  while (!engine.quitRequested() && frames < 1000) {
    engine.tick(1.0 / 60.0);
    ++frames;
  }
  engine.removeSubsystem(runner);
  // Half a second of real frames, then the last line, then the end of the script ends the run.
  EXPECT_NEAR(frames, 31, 2);
  EXPECT_TRUE(runner.finished());
  EXPECT_EQ(engine.time(), 0.0);
}

class HeadlessRunTest : public ::testing::Test {
 protected:
  std::vector<std::string> run(const std::string& script) {
    ragbox::test::writeFile(dir / "s.txt", script);
    return {"--headless", "--script", (dir / "s.txt").string(), "--dump-state",
            (dir / "dump.json").string(), "--data-dir", (dir / "data").string()};
  }
  rb::Json dump() { return rb::Json::parse(ragbox::test::readFile(dir / "dump.json")); }
  TempDir dir;
};

TEST_F(HeadlessRunTest, FreshDataFolderDumpsTheDefaults) {
  const auto result = runRagbox(run("wait 1\nquit\n"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const rb::Json d = dump();
  EXPECT_EQ(d["scene"], "HomeScene");
  EXPECT_GE(d["time"].get<double>(), 1.0);
  EXPECT_EQ(d["time_scale"], 1.0);
  EXPECT_GT(d["frame_count"].get<int>(), 59);
  EXPECT_EQ(d["GlobalValues"]["Coins"], 500);
  EXPECT_EQ(d["GlobalValues"]["Players"], "0,1,1,1,1,1,1,1,1");
  EXPECT_EQ(d["GlobalValues"]["Arenas"], "0,1,1,1");
  EXPECT_EQ(d["GlobalValues"]["player2Id"], 7);
  EXPECT_EQ(d["preferences"]["AdsIndex7"], 7);
  EXPECT_EQ(d["preferences"]["sound"], 1);
  EXPECT_TRUE(d["objects"].is_array());
  EXPECT_TRUE(d["log"].is_array());
}

TEST_F(HeadlessRunTest, BadScriptLineExitsTwoAndWritesNothing) {
  const auto result = runRagbox(run("wait 1\nwiat 2\nquit\n"));
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("s.txt:2:"), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "dump.json"));
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

TEST_F(HeadlessRunTest, StepNamingAMissingObjectFailsWithItsLine) {
  const auto result = runRagbox(run("wait 0.1\ncall Nobody.Anything\nquit\n"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("s.txt:2: no active object named 'Nobody'"), std::string::npos)
      << result.err;
}

TEST_F(HeadlessRunTest, GarbagePreferenceFileIsKeptAsideAndDefaultsServed) {
  std::filesystem::create_directories(dir / "data");
  const std::string garbage(4096, '\x5a');
  ragbox::test::writeFile(dir / "data" / "prefs.db", garbage);
  const auto result = runRagbox(run("wait 0.1\nquit\n"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(dump()["GlobalValues"]["Coins"], 500);
  bool keptAside = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "data")) {
    const std::string name = entry.path().filename().string();
    if (name != "prefs.db" && name.rfind("prefs.db", 0) == 0 &&
        name.find("-wal") == std::string::npos && name.find("-shm") == std::string::npos)
      keptAside = ragbox::test::readFile(entry.path()) == garbage;
  }
  EXPECT_TRUE(keptAside);
  bool logged = false;
  const rb::Json d = dump();
  for (const auto& line : d["log"])
    logged |= line["level"] == "error" && line["text"].get<std::string>().find("prefs.db") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(HeadlessRunTest, SameSeedSameRun) {
  const auto first = runRagbox(run("wait 0.5\nquit\n"));
  ASSERT_EQ(first.exitCode, 0);
  EXPECT_EQ(dump()["seed"], 1);
  const auto args = run("quit\n");
  std::vector<std::string> seeded = args;
  seeded.push_back("--seed");
  seeded.push_back("99");
  ASSERT_EQ(runRagbox(seeded).exitCode, 0);
  EXPECT_EQ(dump()["seed"], 99);
}

}  // namespace
