// Menus played with a pad alone, through scripts of a headless game: the focus walks the home
// screen into a match, the pause menu takes the pad while the fight does not, the settings'
// sliders step with left and right, and waiting for a new pad button takes that press only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/json.h"
#include "support/test_support.h"

namespace {

using ragbox::test::TempDir;

struct PadRun {
  ragbox::test::ProcessResult process;
  rb::Json dump;
  const rb::Json* object(const std::string& path) const {
    for (const auto& o : dump["objects"])
      if (o["path"] == path) return &o;
    return nullptr;
  }
};

PadRun play(const TempDir& dir, const std::string& script) {
  ragbox::test::writeFile(dir / "script.txt", script + "quit\n");
  PadRun run;
  run.process = ragbox::test::runRagbox({"--headless", "--data-dir", (dir / "data").string(),
                                         "--script", (dir / "script.txt").string(),
                                         "--dump-state", (dir / "dump.json").string(),
                                         "--max-frames", "4000"});
  run.dump = rb::Json::parse(ragbox::test::readFile(dir / "dump.json"), nullptr, false);
  return run;
}

// One press and release of player 1's pad button, with time for the screen to answer.
std::string press(const std::string& button) {
  return "pad 1 " + button + " down\nwait 0.05 real\npad 1 " + button + " up\nwait 0.15 real\n";
}

const std::string kRows = "Canvas/SettingsPanel/Panel/";
const std::string kKeys = "Canvas/SettingsPanel/Controls/";

TEST(MenuPads, APadAloneWalksFromTheHomeScreenIntoAMatchPausesItAndGoesBackToTheFight) {
  TempDir dir;
  // The first press only shows the focus, on the promotion dialog's close button.
  const std::string toMatch = "wait 0.5\n" + press("a") + "focus CloseMoreGames\n" + press("a") +
                              "focus SinglePlayer\n" + press("a") + "focus SingleSelect\n" +
                              press("a") + "focus Play\n" + press("a") + "wait 3\n";
  PadRun run = play(dir, toMatch + press("start") + "focus Canvas/PausePanel/Panel/Resume\n" +
                          press("b") + "pad 1 dpad_down down\nwait 0.3\n");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_EQ(run.dump["scene"], "SingleMode");
  EXPECT_EQ(run.dump["time_scale"], 1.0) << "B on the pause menu goes back to the fight";
  // In the fight the d-pad crouches and no ring is drawn on the fight's buttons.
  EXPECT_EQ((*run.object("ScriptManager"))["MatchKeys"]["held"], rb::Json::array({"p1Crouch"}));
  EXPECT_EQ(run.dump["menu_pads"]["in_fight"], true);
  EXPECT_EQ(run.dump["ui"]["focus_shown"], false);

  // A focus check that does not hold fails the run at its line, naming where the focus is.
  PadRun wrong = play(dir, "wait 0.5\n" + press("a") + "focus SinglePlayer\n");
  EXPECT_EQ(wrong.process.exitCode, 1);
  EXPECT_NE(wrong.process.err.find(
                "script.txt:6: the focus is on 'Canvas/CustomAdsPanel/Panel/CloseMoreGames', not on"),
            std::string::npos)
      << wrong.process.err;
}

TEST(MenuPads, APausedAndResumedMatchReplaysAsItWasPlayed) {
  // The pause and the resume must reach the match's recording, or its re-run would step the
  // fight through frames that the match spent paused.
  TempDir dir;
  PadRun run = play(dir, "wait 0.1\ntap CloseMoreGames\ntap SinglePlayer\ntap SingleSelect\ntap Play\n"
                         "wait 3\n" + press("start") + "wait 1 real\n" + press("b") + "wait 1\n" +
                         press("start") + "wait 0.5 real\n" + press("start") + "wait 1\n");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_EQ(run.dump["time_scale"], 1.0);
  std::vector<std::filesystem::path> replays;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "data" / "replays"))
    replays.push_back(entry.path());
  ASSERT_EQ(replays.size(), 1u);
  const auto check = ragbox::test::runRagbox({"replay", replays[0].string(), "--verify"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST(MenuPads, SlidersStepWithLeftAndRightAndBackReturnsToTheButtonThatOpenedAPage) {
  TempDir dir;
  PadRun run = play(dir, "wait 0.1\ntap CloseMoreGames\ntap SettingsButton\n" + press("dpad_down") +
                          "focus " + kRows + "Music/Down\n" + press("dpad_left") + press("dpad_left") +
                          "pad 1 left_x -1\nwait 0.05 real\npad 1 left_x 0\nwait 0.1 real\n" +
                          "focus " + kRows + "Music/Down\n" + press("dpad_down") + "focus " + kRows +
                          "Effects/Down\n" + press("dpad_left") + press("dpad_right") + press("dpad_left") +
                          // Down the left column to Vsync, across to the key page's button.
                          press("dpad_down") + press("dpad_down") + press("dpad_down") +
                          press("dpad_right") + "focus " + kRows + "Keys/Value\n" + press("a") +
                          "focus " + kKeys + "P1/Forwards/Value\n" + press("b") + "focus " + kRows +
                          "Keys/Value\n" + press("b"));
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_EQ(run.dump["preferences"]["musicVolume"], 70) << "two d-pad steps and one of the stick";
  EXPECT_EQ(run.dump["preferences"]["effectsVolume"], 90);
  EXPECT_EQ(run.object("Canvas/SettingsPanel"), nullptr) << "the second B closed the settings";
  EXPECT_EQ(run.dump["ui"]["focus"], "Canvas/Background/HomePanel/Modes/SinglePlayer");
}

TEST(MenuPads, WaitingForANewPadButtonTakesThePressAndTheButtonThatStartedItIsNotTaken) {
  TempDir dir;
  PadRun run = play(dir, "wait 0.1\ntap CloseMoreGames\ntap SettingsButton\ntap " + kRows +
                          "Keys/Value\n" + press("dpad_down") + "focus " + kKeys + "P1/Forwards/Value\n" +
                          press("dpad_down") + press("dpad_down") + press("dpad_left") + "focus " +
                          kKeys + "P1/Punch/Pad\n" + press("a") + press("dpad_down") + "focus " + kKeys +
                          "P1/Punch/Pad\n" +
                          // The arrow keys are taken the same way by a wait for a key.
                          press("dpad_right") + "focus " + kKeys + "P1/Punch/Value\n" + press("a") +
                          "key down Up\nwait 0.05\nkey up Up\nwait 0.1\nfocus " + kKeys +
                          "P1/Punch/Value\n");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_EQ(run.dump["preferences"]["padPlayer1"], "dpad_down,b,right_shoulder,left_shoulder");
  EXPECT_EQ(run.dump["preferences"]["keysPlayer1"], "D,A,Up,G,S");
}

}  // namespace
