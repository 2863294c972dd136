/*
 * Runs the lab command line through runRagbox and judges it from outside, by exit code, standard
 * output and standard error. Refused arguments must give exit code 2, a message naming the command
 * on standard error and nothing on standard output, so a script reading the output never sees half
 * a result. Accepted ones must give 0 and a JSON object whose keys are checked by name. The monkey
 * run is also compared with a replay of one of its seeds, which holds only if a match depends on
 * nothing but its seed.
 */
#include <gtest/gtest.h>

#include "platform/core/json.h"
#include "support/test_support.h"

namespace ragbox::test {
namespace {

TEST(FighterLabTest, BadArgumentsExitWithTwoAndPrintNothing) {
  // The cases cover a missing fighter, numbers out of range, a word where a number belongs, an
  // option without its value, and options that a tool does not take: walk refuses --health even
  // with a valid number.
  const std::vector<std::vector<std::string>> cases = {
      {"lab", "stand"},
      {"lab", "stand", "--fighter", "9"},
      {"lab", "stand", "--fighter", "1", "--arena", "4"},
      {"lab", "stand", "--fighter", "1", "--health", "lots"},
      {"lab", "stand", "--fighter", "1", "--seconds", "0"},
      {"lab", "walk", "--fighter", "1", "--health", "50"},
      {"lab", "swing", "--fighter", "1", "--seconds", "3"},
      {"lab", "swing", "--fighter"},
  };
  for (const auto& args : cases) {
    const ProcessResult r = runRagbox(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("ragbox lab"), std::string::npos) << r.err;
  }
}

TEST(FighterLabTest, EachToolPrintsOneJsonObjectWithItsFigures) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {{"lab", "stand", "--fighter", "2", "--arena", "1", "--seconds", "2"},
       {"head_start", "head_min", "head_end", "fell", "fell_at", "max_speed", "nan"}},
      {{"lab", "walk", "--fighter", "2", "--seconds", "2"},
       {"distance", "speed", "fell", "max_speed", "nan"}},
      {{"lab", "swing", "--fighter", "2"}, {"peak_angular_speed", "returned", "nan"}},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runRagbox(c.args);
    ASSERT_EQ(r.exitCode, 0) << c.args[1] << ": " << r.err;
    const rb::Json out = rb::Json::parse(r.out, nullptr, false);
    // Checked before any key is read, and the raw output is printed on failure because there is no
    // object to describe.
    ASSERT_TRUE(out.is_object()) << r.out;
    for (const std::string& key : c.keys) EXPECT_TRUE(out.contains(key)) << c.args[1] << " " << key;
    EXPECT_EQ(out["nan"], false);
    EXPECT_EQ(out["fell"], false);
  }
}

}  // namespace
}  // namespace ragbox::test

namespace ragbox::test {
namespace {

TEST(MonkeyLabTest, BadArgumentsExitWithTwoAndPrintNothing) {
  // Besides bad values, this holds combinations: --matches together with --replay is refused
  // although each works alone in the test below.
  const std::vector<std::vector<std::string>> cases = {
      {"lab", "monkey"},
      {"lab", "monkey", "--matches"},
      {"lab", "monkey", "--matches", "0"},
      {"lab", "monkey", "--matches", "many"},
      {"lab", "monkey", "--matches", "2", "--replay", "3"},
      {"lab", "monkey", "--matches", "2", "--scene", "HomeScene"},
      {"lab", "monkey", "--matches", "2", "--clock", "0"},
      {"lab", "monkey", "--matches", "2", "--jobs", "0"},
      {"lab", "monkey", "--matches", "2", "--seed", "-4"},
      {"lab", "monkey", "--matches", "2", "--speed", "3"},
      {"lab", "versus"},
      {"lab", "versus", "--level", "brutal"},
      {"lab", "versus", "--level", "hard", "--arena", "4"},
      {"lab", "balance", "--ai1", "brutal"},
  };
  for (const auto& args : cases) {
    const ProcessResult r = runRagbox(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("ragbox lab"), std::string::npos) << r.err;
  }
}

TEST(MonkeyLabTest, ATinyRunReportsEveryFigureAndAMatchReplaysFromItsSeed) {
  // Two matches from seed 5 use seeds 5 and 6, and two jobs make the totals cover work that was
  // split up.
  const ProcessResult r = runRagbox({"lab", "monkey", "--matches", "2", "--seed", "5", "--jobs", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const rb::Json out = rb::Json::parse(r.out, nullptr, false);
  ASSERT_TRUE(out.is_object()) << r.out;
  for (const char* key : {"matches", "rounds", "rounds_not_ended_within_clock",
                          "bodies_beyond_arena", "non_finite_states", "crashes", "bad_seeds"})
    EXPECT_TRUE(out.contains(key)) << key;
  EXPECT_EQ(out["matches"], 2);
  EXPECT_EQ(out["crashes"], 0);
  // Consecutive seeds take turns at the two scenes.
  EXPECT_EQ(out["scenes"]["SingleMode"], 1);
  EXPECT_EQ(out["scenes"]["VSMode"], 1);
  // Bad seeds are allowed here, but a listed one must belong to this run.
  for (const auto& seed : out["bad_seeds"]) EXPECT_TRUE(seed == 5 || seed == 6) << seed;

  // A match played again from its seed alone is the same match.
  const ProcessResult one = runRagbox({"lab", "monkey", "--matches", "1", "--seed", "6"});
  // Seed 6 is played once as a run of one match and once as a replay. Both must choose SingleMode
  // from the seed and count the same rounds.
  const ProcessResult replay = runRagbox({"lab", "monkey", "--replay", "6"});
  ASSERT_EQ(replay.exitCode, 0) << replay.err;
  const rb::Json a = rb::Json::parse(one.out, nullptr, false);
  const rb::Json b = rb::Json::parse(replay.out, nullptr, false);
  ASSERT_TRUE(a.is_object() && b.is_object());
  EXPECT_EQ(b["seed"], 6);
  EXPECT_EQ(b["scene"], "SingleMode");
  EXPECT_EQ(a["rounds"], b["rounds"]);
  // The run reports a count and the replay a flag, so the flag is turned into 1 or 0 before
  // comparing.
  EXPECT_EQ(a["bad_matches"], b["bad"].get<bool>() ? 1 : 0);
}

}  // namespace
}  // namespace ragbox::test
