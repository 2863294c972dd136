#include <gtest/gtest.h>

#include <string>

#include "platform/core/json.h"
#include "support/test_support.h"

namespace {

// The whole game through its own screens: from the home screen into a match against the
// computer, a match that player 1 loses by only ever crouching, and back home from the
// end-of-match panel, after declining the offer to continue.
TEST(WholeGameTest, HomeToAFinishedMatchAndBack) {
  ragbox::test::TempDir dir;
  ragbox::test::writeFile(dir / "s.txt",
                          "wait 0.1\n"
                          "tap CloseMoreGames\n"
                          "tap SinglePlayer\n"
                          "tap SingleSelect\n"
                          "tap Play\n"
                          "wait 0.5\n"
                          "# Holding the crouch key crouches player 1's twin in every round.\n"
                          "key down S\n"
                          "wait 150\n"
                          "key up S\n"
                          "# The lost match offers a continue for a video: decline it.\n"
                          "tap CancelVideo\n"
                          "wait 1\n"
                          "tap GameOverHome\n"
                          "wait 0.5\n"
                          "quit\n");
  const auto result = ragbox::test::runRagbox(
      {"--headless", "--script", (dir / "s.txt").string(), "--dump-state",
       (dir / "dump.json").string(), "--data-dir", (dir / "data").string(), "--seed", "3"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const rb::Json dump = rb::Json::parse(ragbox::test::readFile(dir / "dump.json"));
  EXPECT_EQ(dump["scene"], "HomeScene");
  // One end-of-match panel was shown, the computer took the match, and no coins were paid.
  EXPECT_EQ(dump["GlobalValues"]["numberOfScreens"], 1);
  EXPECT_EQ(dump["GlobalValues"]["Score"], 0);
  EXPECT_EQ(dump["GlobalValues"]["Coins"], 500);
  EXPECT_EQ(dump["GlobalValues"]["blueScore"], 0);
  EXPECT_EQ(dump["GlobalValues"]["redScore"], 0);
}

}  // namespace
