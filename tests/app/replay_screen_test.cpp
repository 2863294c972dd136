// The replay screen inside the running game: Replay on the end-of-match panel opens the viewer
// over the match, its buttons drive it, Keep marks the file, and closing it leaves the player
// on the panel with nothing of the match changed; the home screen's list shows a damaged file
// as damaged and opens the others; Watch plays the exhibition until a key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/core/json.h"
#include "support/test_support.h"

namespace {

using ragbox::test::TempDir;

rb::Json runScript(const TempDir& dir, const std::string& script, const std::string& scene) {
  ragbox::test::writeFile(dir / "script.txt", script);
  const auto run = ragbox::test::runRagbox(
      {"--headless", "--scene", scene, "--seed", "3", "--data-dir", (dir / "data").string(),
       "--script", (dir / "script.txt").string(), "--dump-state", (dir / "dump.json").string(),
       "--max-real-seconds", "240", "--log-level", "error"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return rb::Json::parse(ragbox::test::readFile(dir / "dump.json"));
}

// A match lost by crouching, its continue offer declined, on the end-of-match panel.
const char* kToTheEndOfAMatch = "key down S\nwait 200\ntap CancelVideo\nwait 2\nkey up S\n";

TEST(ReplayScreen, ReplayOnTheEndOfMatchPanelOpensTheViewerAndClosingLeavesTheMatchAsItWas) {
  TempDir dir;
  const rb::Json before = runScript(dir, kToTheEndOfAMatch, "SingleMode");
  TempDir again;
  const rb::Json open = runScript(again,
                                  std::string(kToTheEndOfAMatch) +
                                      "tap ReplayMatch\nwait 1 real\n"
                                      "tap ReplayPlay\ntap ReplaySpeed\ntap ReplaySpeed\n"
                                      "tap ReplayCamera\ntap ReplayNext\nwait 0.2 real\n",
                                  "SingleMode");
  const rb::Json& screen = open["replayScreen"];
  ASSERT_TRUE(screen["open"].get<bool>()) << screen.dump();
  const rb::Json& viewer = screen["guest"]["replayViewer"];
  EXPECT_TRUE(viewer["paused"].get<bool>());
  EXPECT_EQ(viewer["speed"].get<double>(), 0.25);  // 1x, then 2x, then round to 0.25x
  EXPECT_EQ(viewer["camera"], "orbit");
  EXPECT_EQ(viewer["round"], 2);
  EXPECT_EQ(viewer["file"], screen["lastSaved"]);
  // The viewer's guest asks for adverts as the match did, and none is ever filled.
  EXPECT_EQ(screen["guest"]["ads"].dump().find("\"visible\":true"), std::string::npos);

  TempDir closed;
  const rb::Json back = runScript(closed,
                                  std::string(kToTheEndOfAMatch) +
                                      "tap ReplayMatch\nwait 1 real\ntap ReplayKeep\n"
                                      "tap ReplayClose\nwait 0.5 real\ntap GameOverHome\nwait 1\n",
                                  "SingleMode");
  EXPECT_FALSE(back["replayScreen"]["open"].get<bool>());
  EXPECT_EQ(back["replayScreen"]["opened"], 1);
  // Kept as a favourite: the only file is the kept one.
  const std::string kept = back["replayScreen"]["lastSaved"];
  EXPECT_NE(kept.find("-keep.rbr"), std::string::npos) << kept;
  EXPECT_TRUE(std::filesystem::exists(closed / "data" / "replays" / kept));
  // Back on the panel, whose Home still works; the coins and wins are those of the run that
  // never opened the viewer.
  EXPECT_EQ(back["scene"], "HomeScene");
  EXPECT_EQ(back["GlobalValues"]["Coins"], before["GlobalValues"]["Coins"]);
  EXPECT_EQ(back["GlobalValues"]["Score"], before["GlobalValues"]["Score"]);
}

// The end state of the saved match and whether it was kept, from its readable header.
std::string endHashOf(const std::filesystem::path& folder, bool& kept) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    kept = entry.path().filename().string().find("-keep.rbr") != std::string::npos;
    const std::string text = ragbox::test::readFile(entry.path());
    const auto at = text.find("\nend-hash ");
    return at == std::string::npos ? std::string() : text.substr(at + 10, 16);
  }
  return {};
}

TEST(ReplayScreen, ReplayOnTheScorePanelShowsTheRoundJustPlayedAndTheMatchGoesOnUnchanged) {
  // The score panel of the first round is up from about 17.9 s to 18.7 s of game time.
  const std::string toTheScorePanel = "key down S\nwait 18.3\n";
  const std::string toTheEnd = "wait 60\ntap CancelVideo\nwait 2\n";
  TempDir plain;
  runScript(plain, toTheScorePanel + toTheEnd, "SingleMode");
  bool keptPlain = true;
  const std::string plainHash = endHashOf(plain / "data" / "replays", keptPlain);
  ASSERT_FALSE(plainHash.empty());

  TempDir watched;
  const rb::Json open = runScript(watched, toTheScorePanel + "tap ReplayRound\nwait 1 real\n", "SingleMode");
  const rb::Json& screen = open["replayScreen"];
  ASSERT_TRUE(screen["open"].get<bool>()) << screen.dump();
  EXPECT_EQ(screen["kind"], "round");
  EXPECT_EQ(screen["guest"]["replayViewer"]["round"], 1);
  EXPECT_EQ(screen["guest"]["replayViewer"]["rounds"], 1);
  // The match behind it stands still on its score panel.
  EXPECT_EQ(screen["guest"]["scene"], "SingleMode");

  TempDir kept;
  const rb::Json after = runScript(
      kept, toTheScorePanel + "tap ReplayRound\nwait 1 real\ntap ReplayKeep\ntap ReplayClose\n" + toTheEnd,
      "SingleMode");
  EXPECT_EQ(after["replayScreen"]["opened"], 1);
  bool keptWatched = false;
  // The same fight to the same end, and Keep on a round in progress keeps the match once saved.
  EXPECT_EQ(endHashOf(kept / "data" / "replays", keptWatched), plainHash);
  EXPECT_TRUE(keptWatched);
  EXPECT_FALSE(keptPlain);
}

TEST(ReplayScreen, TheHomeListShowsADamagedFileAsDamagedAndOpensTheOthers) {
  TempDir dir;
  const std::filesystem::path replays = dir / "data" / "replays";
  std::filesystem::create_directories(replays);
  const auto lab = ragbox::test::runRagbox(
      {"lab", "match", "--seed", "2", "--replay", (replays / "20261224-100000-000.rbr").string()});
  ASSERT_EQ(lab.exitCode, 0) << lab.err;
  // Newer than the good one, so it is the first row.
  ragbox::test::writeFile(replays / "20261224-110000-000.rbr", "RAGBOX-REPLAY 1\nbuild x\n\x01\x02garbage");
  const rb::Json dump = runScript(dir, "tap Replays\nwait 0.5\ntap ReplayRow1\nwait 1 real\n", "HomeScene");
  const rb::Json& screen = dump["replayScreen"];
  ASSERT_TRUE(screen["open"].get<bool>()) << screen.dump();
  EXPECT_EQ(screen["kind"], "file");
  EXPECT_EQ(screen["file"], "20261224-100000-000.rbr");

  TempDir list;
  std::filesystem::create_directories(list / "data" / "replays");
  std::filesystem::copy(replays / "20261224-110000-000.rbr", list / "data" / "replays");
  std::filesystem::copy(replays / "20261224-100000-000.rbr",
                        list / "data" / "replays" / "20261224-100000-000-keep.rbr");
  const rb::Json shown = runScript(list, "tap Replays\nwait 0.5\n", "HomeScene");
  const rb::Json* rows = nullptr;
  for (const rb::Json& object : shown["objects"])
    if (object["name"] == "ReplayList") rows = &object["rows"];
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_FALSE((*rows)[0]["playable"].get<bool>());
  EXPECT_NE((*rows)[0]["text"].get<std::string>().find("damaged"), std::string::npos);
  EXPECT_TRUE((*rows)[1]["playable"].get<bool>());
  EXPECT_TRUE((*rows)[1]["kept"].get<bool>());
}

TEST(ReplayScreen, WatchOnTheHomeScreenPlaysUntilAKeyAndReturnsHome) {
  TempDir dir;
  const rb::Json dump = runScript(
      dir, "tap Watch\nwait 3 real\nkey down Space\nwait 0.2 real\nkey up Space\nwait 0.5 real\n",
      "HomeScene");
  const rb::Json& screen = dump["replayScreen"];
  EXPECT_EQ(screen["opened"], 1);
  EXPECT_FALSE(screen["open"].get<bool>());
  EXPECT_EQ(dump["scene"], "HomeScene");
  // The exhibition's matches are not the player's.
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "replays"));
}

}  // namespace
