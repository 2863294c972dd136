// Whole matches driven through the game's binary: the command line, scripted presses of the
// on-screen buttons, the keyboard and pads, and real knock-downs of a full match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/json.h"
#include "support/test_support.h"

namespace {

using ragbox::test::TempDir;

struct MatchRun {
  ragbox::test::ProcessResult process;
  rb::Json dump;
};

MatchRun runMatch(const TempDir& dir, const std::vector<std::string>& extra,
                  const std::string& script) {
  ragbox::test::writeFile(dir / "script.txt", script);
  std::vector<std::string> args{"--headless",
                                "--data-dir",
                                (dir / "data").string(),
                                "--script",
                                (dir / "script.txt").string(),
                                "--dump-state",
                                (dir / "dump.json").string()};
  args.insert(args.end(), extra.begin(), extra.end());
  MatchRun run;
  run.process = ragbox::test::runRagbox(args);
  run.dump = rb::Json::parse(ragbox::test::readFile(dir / "dump.json"), nullptr, false);
  return run;
}

// Shown objects only: the dump lists what is active in the hierarchy.
const rb::Json* object(const rb::Json& dump, const std::string& path) {
  if (!dump.contains("objects")) return nullptr;
  for (const auto& o : dump["objects"])
    if (o["path"] == path) return &o;
  return nullptr;
}

bool down(const rb::Json& dump, const std::string& twin) {
  const rb::Json* o = object(dump, twin);
  return o && (*o)["animator"]["parameters"].value("Down", false);
}

TEST(MatchScript, CrouchButtonThroughTheUiAndEarlyReleaseStandsTheTwinUp) {
  TempDir dir;
  const MatchRun early = runMatch(dir, {"--scene", "SingleMode"},
                                  "press P1Crouch\nwait 0.2\nrelease P1Crouch\nwait 3\nquit\n");
  ASSERT_EQ(early.process.exitCode, 0) << early.process.err;
  EXPECT_FALSE(down(early.dump, "Sumo1"));
  EXPECT_TRUE(early.dump["GlobalValues"]["Player2Down"]);
  EXPECT_FALSE(early.dump["GlobalValues"]["IsGameStart"]);
  EXPECT_TRUE(object(early.dump, "Canvas/UI/Buttons/P1Crouch"));

  const MatchRun held = runMatch(dir, {"--scene", "SingleMode"}, "press P1Crouch\nwait 3\nquit\n");
  EXPECT_TRUE(held.dump["GlobalValues"]["IsGameStart"]);
  EXPECT_TRUE(object(held.dump, "Canvas/UI/Buttons/P1Punch"));
  EXPECT_FALSE(object(held.dump, "Canvas/UI/Buttons/P1Crouch"));
  EXPECT_FALSE(object(held.dump, "Sumo1"));
  EXPECT_FALSE(object(held.dump, "Canvas/UI/Buttons/P2Punch"));
}

TEST(MatchScript, VersusBoutStartsWithTheCrouchKeysOrPadsOfBothPlayers) {
  TempDir dir;
  const std::string scripts[] = {"key down S\nkey down Down\nwait 3\nquit\n",
                                 "pad 1 crouch down\npad 2 crouch down\nwait 3\nquit\n"};
  for (const std::string& script : scripts) {
    const MatchRun run = runMatch(dir, {"--scene", "VSMode"}, script);
    ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
    EXPECT_TRUE(run.dump["GlobalValues"]["IsGameStart"]) << script;
    for (const char* b :
         {"P1Punch", "P1DoublePunch", "P1Move", "P2Punch", "P2DoublePunch", "P2Move"})
      EXPECT_TRUE(object(run.dump, std::string("Canvas/UI/Buttons/") + b)) << b;
    EXPECT_FALSE(object(run.dump, "Canvas/UI/Buttons/P2Crouch"));
  }
  // One player alone does not start the bout.
  const MatchRun alone = runMatch(dir, {"--scene", "VSMode"}, "key down S\nwait 3\nquit\n");
  EXPECT_FALSE(alone.dump["GlobalValues"]["IsGameStart"]);
  EXPECT_TRUE(down(alone.dump, "Sumo1"));
  EXPECT_FALSE(down(alone.dump, "Sumo2"));
}

TEST(MatchScript, EscapePausesAndResumeButtonResumes) {
  TempDir dir;
  // Script waits run on game time, which stands still while paused: "wait 0" is one frame.
  const MatchRun paused =
      runMatch(dir, {"--scene", "SingleMode"},
               "wait 0.5\nkey down Escape\nwait 0\nkey up Escape\nwait 0\nwait 0\nquit\n");
  EXPECT_EQ(paused.dump["time_scale"], 0.0);
  EXPECT_TRUE(paused.dump["match"]["panels"]["pausePanel"]);
  EXPECT_TRUE(object(paused.dump, "Canvas/PausePanel/Panel/Resume"));
  const MatchRun resumed = runMatch(dir, {"--scene", "SingleMode"},
                                    "wait 0.5\nkey down Escape\nwait 0\nkey up Escape\nwait 0\ntap "
                                    "Resume\nwait 0.5\ntap Pause\nwait 0\ntap Resume\nquit\n");
  EXPECT_EQ(resumed.dump["time_scale"], 1.0);
  EXPECT_FALSE(resumed.dump["match"]["panels"]["pausePanel"]);
  EXPECT_TRUE(object(resumed.dump, "Canvas/UI/ZoomIn"));
}

TEST(MatchScript, RateAndLikeButtonsUnlockAndOpenTheLinks) {
  TempDir dir;
  const MatchRun run = runMatch(dir, {"--scene", "SingleMode"},
                                "tap Pause\ntap RateUs\ntap LikeUs\ntap RateUs\nquit\n");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_EQ(run.dump["GlobalValues"]["Players"], "0,0,1,1,1,1,1,1,1");
  EXPECT_EQ(run.dump["GlobalValues"]["Arenas"], "0,0,1,1");
  EXPECT_EQ(run.dump["opened_urls"].size(), 3u);
}

TEST(MatchScript, CommandLineChoosesFightersAndArenaAndRefusesOutOfRange) {
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"--p1", "9"}, {"--p2", "-1"}, {"--arena", "4"}, {"--arena", "two"}}) {
    const ragbox::test::ProcessResult r =
        ragbox::test::runRagbox({"--headless", "--scene", "SingleMode", bad[0], bad[1]});
    EXPECT_EQ(r.exitCode, 2) << bad[0] << " " << bad[1];
    EXPECT_NE(r.err.find(bad[0]), std::string::npos) << r.err;
  }
  TempDir dir;
  const MatchRun run = runMatch(
      dir, {"--scene", "SingleMode", "--p1", "3", "--p2", "3", "--arena", "2"}, "wait 0.2\nquit\n");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_EQ(run.dump["GlobalValues"]["player1Id"], 3);
  EXPECT_EQ(run.dump["GlobalValues"]["arenaId"], 2);
  EXPECT_TRUE(object(run.dump, "Arena2"));
  EXPECT_EQ(run.dump["match"]["maxLimit"], 3);
  for (const char* p : {"Player1", "Player2"}) {
    const rb::Json& f = run.dump["match"][p];
    EXPECT_GT(f["playerHealth"].get<double>(), 0.0) << p;
    EXPECT_FALSE(f["isDead"]);
    EXPECT_EQ(f["chest"].size(), 3u);
  }
}

// Held through whole rounds as a player would, from the moment the fighters come in: player 2
// holding walk and step back together (or step back with double punch) once lifted its
// fighter into the sky, where no zone reached it and the round never ended. Now every round
// ends, by a knock-down or the clock, and no part of either fighter ever leaves the arena.
TEST(MatchScript, HeldStepKeysNeverCarryAFighterOutOfTheArena) {
  TempDir dir;
  for (const char* keys : {"key down Left\nkey down Right\n", "key down Right\nkey down L\n"}) {
    const MatchRun run = runMatch(dir, {"--scene", "VSMode", "--max-seconds", "125"},
                                  std::string("key down S\nkey down Down\nwait 2\n") + keys +
                                      "wait 118\nquit\n");
    ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
    // Scores are cleared once a match is over, and a round the clock ends as a draw scores for
    // neither, so the lines of a knock-down and of the clock count too.
    int roundEnds = 0;
    for (const auto& line : run.dump["log"]) {
      const std::string text = line["text"].get<std::string>();
      EXPECT_EQ(text.find("Out of the arena"), std::string::npos) << keys << text;
      if (text == "GameOver" || text.rfind("Time! health", 0) == 0) ++roundEnds;
    }
    // At least one round has ended within the two minutes, whatever was held.
    EXPECT_GE(run.dump["GlobalValues"]["blueScore"].get<int>() +
                  run.dump["GlobalValues"]["redScore"].get<int>() +
                  (run.dump["match"]["panels"]["scorePanel"].get<bool>() ? 1 : 0) + roundEnds,
              1)
        << keys;
    for (const char* p : {"Player1", "Player2"}) {
      const rb::Json& chest = run.dump["match"][p]["chest"];
      EXPECT_GT(chest[1].get<double>(), -158.9) << keys << p;
      EXPECT_LT(chest[1].get<double>(), -152.8) << keys << p;
    }
  }
}

// Player 1 only holds crouch, so the computer wins every round by real knock-downs, on every
// arena and within 240 s of game time: it must not topple itself against a player who does
// nothing. The usual fighter plays every arena; the other rows are matches in which the
// computer once ran itself off the floor, its lunges carrying it past a player who was not in
// its way (arena 2 puts player 1 close to the edge behind it), or went over on one leg: the
// passive player's flailing arms had started a step back that ran on beside its walk, the two
// steps kicked its lifted foot high, and steps that could not cover their distance never ended.
TEST(MatchScript, CrouchingPlayerLosesTheMatchOnEveryArena) {
  struct Case {
    int arena;
    int fighter;
    int seed;
  };
  const Case cases[] = {{0, 7, 1}, {1, 7, 1}, {2, 7, 1}, {3, 7, 1},
                        {0, 1, 3}, {1, 4, 1}, {2, 1, 1}, {3, 2, 1},
                        {2, 2, 2}, {2, 3, 1}, {2, 4, 2}, {3, 4, 3}, {3, 5, 3}};
  for (const Case& c : cases) {
    const std::string label = "arena " + std::to_string(c.arena) + " fighter " +
                              std::to_string(c.fighter) + " seed " + std::to_string(c.seed);
    const ragbox::test::ProcessResult r = ragbox::test::runRagbox(
        {"lab", "match", "--arena", std::to_string(c.arena), "--p2", std::to_string(c.fighter),
         "--seed", std::to_string(c.seed), "--max-seconds", "240"});
    ASSERT_EQ(r.exitCode, 0) << label << ": " << r.out << r.err;
    const rb::Json out = rb::Json::parse(r.out, nullptr, false);
    EXPECT_EQ(out["result"], "You Lose!") << label;
    EXPECT_EQ(out["score"], "0-3") << label;
    EXPECT_LE(out["game_seconds"].get<double>(), 240.0) << label;
  }
}

}  // namespace
