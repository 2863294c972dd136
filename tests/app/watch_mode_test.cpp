// The exhibition of computer fighters: match after match without anyone at the controls, no
// adverts, nothing added to the player's replays, and a key ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

using ragbox::test::TempDir;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(WatchMode, PlaysMatchAfterMatchWithoutAdvertsOrReplays) {
  TempDir dir;
  const auto run = ragbox::test::runRagbox({"--headless", "--watch", "--max-seconds", "400",
                                            "--data-dir", (dir / "data").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string log = run.out + run.err;
  EXPECT_GE(count(log, "Watch: match "), 3) << log;
  // Every round ends with a knock-down, three at least for each match that ended.
  EXPECT_GE(count(log, "GameOver"), 3 * (count(log, "Watch: match ") - 1));
  EXPECT_EQ(log.find("HandleAdOpened"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "replays"));
}

TEST(WatchMode, AKeyEndsIt) {
  TempDir dir;
  ragbox::test::writeFile(dir / "script.txt", "wait 5\nkey down Space\nwait 1\nkey up Space\nwait 60\n");
  const auto run = ragbox::test::runRagbox({"--headless", "--watch", "--max-seconds", "300",
                                            "--script", (dir / "script.txt").string(),
                                            "--dump-state", (dir / "dump.json").string(),
                                            "--data-dir", (dir / "data").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string dump = ragbox::test::readFile(dir / "dump.json");
  const auto at = dump.find("\"time\"");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::stod(dump.substr(dump.find(':', at) + 1)), 7.0) << dump.substr(at, 40);
}

}  // namespace
