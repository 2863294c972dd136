#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>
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
  TempDir dir;
  ragbox::test::writeFile(dir / "a_file", "x");
  ragbox::test::writeFile(dir / "empty.txt", "# nothing but a comment\n\n");
  std::filesystem::create_directories(dir / "scripts");
  const std::string data = (dir / "data").string();
  const std::vector<Case> cases = {
      // A folder reads as nothing, and an empty script used to run and exit 0.
      {{"--headless", "--script", (dir / "scripts").string(), "--data-dir", data},
       "is a folder, not a script"},
      {{"--headless", "--script", (dir / "empty.txt").string(), "--data-dir", data},
       "empty.txt:2: the script holds no commands"},
      // A path out of the scene folder used to reach a template and fail later with exit 1.
      {{"--headless", "--scene", "../templates/Fighter0", "--data-dir", data},
       "unknown scene '../templates/Fighter0'"},
      // A data folder that is a file used to run without saving and exit 0; the root folder
      // used to be written into.
      {{"--headless", "--max-frames", "1", "--data-dir", (dir / "a_file").string()},
       "this is a file, not a folder"},
      {{"--headless", "--max-frames", "1", "--data-dir", (dir / "a_file" / "below").string()},
       "the folder cannot be created"},
      {{"--headless", "--max-frames", "1", "--data-dir", "/"}, "the root folder cannot be"},
      {{"--headless", "--max-frames", "1", "--data-dir", "/tmp/.."}, "the root folder cannot be"},
      {{"--max-real-seconds", "0"}, "--max-real-seconds needs a number of seconds > 0"},
      {{"--max-real-seconds", "soon"}, "--max-real-seconds needs a number"},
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
      {{"--relay", "http://relay.example"}, "--relay: 'http://relay.example' is not a ws://"},
      {{"--relay", "ws://host:70000"}, "--relay: the port '70000'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto result = runRagbox(c.args, {{}, 120.0});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists("/prefs.db"));
}

// `ragbox relay` hands its arguments to the relay, which refuses a bad one with exit 2; without
// Node.js on PATH it says what to install and exits 1 rather than failing somewhere obscure.
TEST(CommandLineTest, RelayCommandStartsTheRelayOrSaysWhatIsMissing) {
  const auto bad = runRagbox({"relay", "--port", "seventy"}, {{}, 60.0});
  EXPECT_EQ(bad.exitCode, 2) << bad.err;
  EXPECT_NE(bad.err.find("--port needs a whole number"), std::string::npos) << bad.err;
  const auto help = runRagbox({"relay", "--help"}, {{}, 60.0});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_NE(help.out.find("--window MS"), std::string::npos) << help.out;
  TempDir empty;
  const auto noNode = runRagbox({"relay"}, {{{"PATH", empty.path().string()}}, 60.0});
  EXPECT_EQ(noNode.exitCode, 1);
  EXPECT_NE(noNode.err.find("Node.js is not installed"), std::string::npos) << noNode.err;
}

// Without a display a windowed run says so, suggests --headless and exits 2, whatever SDL's
// choice of video driver: none named, the display server's driver with no server to reach, or
// the drivers that draw where nobody sees, to which SDL used to fall back and run for ever.
TEST(CommandLineTest, WindowedRunWithoutADisplayExitsTwo) {
  TempDir dir;
  using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
  const std::vector<Env> environments = {
      {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}},
      {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}},
      {{"DISPLAY", ":8431"}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}},
      {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "wayland"}},
  };
  for (Env env : environments) {
    SCOPED_TRACE(*env.front().second + " / " + env.back().second.value_or("(no driver named)"));
#ifdef RAGBOX_LSAN_SUPPRESSIONS
    // Under the sanitizers: what the display libraries that SDL tries keep for the life of the
    // process is no leak of the game's.
    env.push_back({"LSAN_OPTIONS", "suppressions=" RAGBOX_LSAN_SUPPRESSIONS ":print_suppressions=0"});
#endif
    // Bounded twice: the run's own limit, and a kill if it hangs regardless.
    const auto result = runRagbox({"--data-dir", (dir / "data").string(), "--max-seconds", "2",
                                   "--max-real-seconds", "10"},
                                  {env, 60.0});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("no display"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--headless"), std::string::npos) << result.err;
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
      {"wait 86401\n", "s.txt:1: wait of 86401 s is longer than a day"},
      {"wait 1e300 real\n", "s.txt:1: wait of 1e300 s is longer than a day"},
      {"# one\n# two\n\n", "s.txt:3: the script holds no commands"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ragbox::app::parseScript("s.txt", c.text);
    EXPECT_FALSE(parsed.script.has_value());
    EXPECT_NE(parsed.error.find(c.expected), std::string::npos) << parsed.error;
  }
  // Waits of a day each are fine until they add up to more than the whole script may wait.
  std::string month;
  for (int i = 0; i < 31; ++i) month += i % 2 ? "wait 86400\n" : "wait 86400 real\n";
  const auto tooLong = ragbox::app::parseScript("s.txt", month);
  EXPECT_FALSE(tooLong.script.has_value());
  EXPECT_NE(tooLong.error.find("s.txt:31: the script's waits add up to more than"),
            std::string::npos)
      << tooLong.error;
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

// Waiting for a control: it goes on as soon as the control can be tapped, and fails with the
// line, the wait and the reason when it never can.
TEST_F(HeadlessRunTest, WaitForGoesOnWhenTheControlAppearsAndFailsWhenItNeverDoes) {
  const auto found = runRagbox(run("wait-for SinglePlayer 5\ntap SinglePlayer\nquit\n"));
  EXPECT_EQ(found.exitCode, 0) << found.err;
  const auto missing = runRagbox(run("wait 0.1\nwait-for NoSuchButton 0.5\nquit\n"));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("s.txt:2: waited 0.5 s for 'NoSuchButton': no control named"), std::string::npos)
      << missing.err;
  const auto bad = runRagbox(run("wait-for Play soon\n"));
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("s.txt:1: wait-for waits a number of seconds"), std::string::npos) << bad.err;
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

// Game time stops while the match is paused, so --max-seconds never comes; the wall-clock
// limit ends the run all the same.
TEST_F(HeadlessRunTest, PausedRunEndsAtTheRealTimeLimit) {
  std::vector<std::string> args = run("wait 0.5\ncall GameManager.Pause\nwait 10\nquit\n");
  args.insert(args.end(), {"--scene", "SingleMode", "--max-seconds", "5", "--max-real-seconds", "1.5"});
  const auto result = runRagbox(args, {{}, 120.0});
  EXPECT_FALSE(result.timedOut);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const rb::Json d = dump();
  EXPECT_EQ(d["time_scale"], 0.0);
  EXPECT_LT(d["time"].get<double>(), 1.0);
  EXPECT_FALSE(d["script"]["finished"].get<bool>());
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

// `ragbox lab online --verify-replays` re-runs both clients' replays of each match; at a
// 250 ms round trip inputs come late and both sides go back, and the two replays still verify
// and end on the same state. A flag without its value, or a bad one, is refused with exit 2.
TEST(LabOnlineTest, BothClientsReplaysOfEveryMatchVerify) {
  TempDir dir;
  const auto result = runRagbox({"lab", "online", "--matches", "1", "--jobs", "1", "--delay",
                                 "250", "--verify-replays", "--replays", (dir / "r").string()},
                                {{}, 300.0});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const rb::Json out = rb::Json::parse(result.out);
  EXPECT_EQ(out["desyncs"], 0);
  EXPECT_GT(out["frames_rolled_back"].get<int>(), 0);
  EXPECT_EQ(out["replays_checked"], 2);
  EXPECT_EQ(out["replays_verified"], 2) << out["bad"].dump();
  EXPECT_EQ(out["matches_replays_agree"], 1);
  EXPECT_EQ(out["replays_dir"], (dir / "r").string());
  // Nothing to hand over: only a desync or a replay that does not verify is written.
  EXPECT_FALSE(std::filesystem::exists(dir / "r"));
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"lab", "online", "--replays"},
        std::vector<std::string>{"lab", "online", "--replays", "--verify-replays"}}) {
    const auto refused = runRagbox(bad, {{}, 60.0});
    EXPECT_EQ(refused.exitCode, 2) << refused.out;
  }
}

}  // namespace
