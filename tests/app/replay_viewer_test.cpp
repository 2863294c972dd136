// Watching a replay: pauses, steps, speeds and seeks change only how it is shown, never the
// match it shows.
#include "app/replay_viewer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/game.h"
#include "app/replay_command.h"
#include "game_state/global_values.h"
#include "match/punch.h"
#include "match/replay_feeder.h"
#include "match/replay_recorder.h"
#include "match/replay_store.h"
#include "platform/phone/share_sheet.h"
#include "platform/physics/physics_world.h"
#include "support/test_support.h"

namespace {

ragbox::app::GameOptions quietOptions(std::uint64_t seed) {
  ragbox::app::GameOptions options;
  options.assetDir = ragbox::test::assetDir();
  options.seed = seed;
  options.headless = true;
  options.usePreferences = false;
  options.logToFile = false;
  options.logLevel = rb::log::Level::Off;
  return options;
}

// A match against the computer with player 1 only crouching, as `lab match` plays it.
ragbox::match::Replay recordMatch() {
  ragbox::app::Game game(quietOptions(4));
  rb::Engine& engine = game.engine();
  GlobalValues::player1Id = 2;
  GlobalValues::player2Id = 5;
  GlobalValues::arenaId = 1;
  GlobalValues::blueScore = 0;
  GlobalValues::redScore = 0;
  Punch::maxLimit = 3;
  auto* recorder = game.subsystem<ragbox::match::ReplayRecorder>();
  EXPECT_TRUE(engine.loadSceneNow("SingleMode"));
  engine.input().pressKey(rb::Key::S);
  while (recorder->recording() && engine.time() < 300.0) engine.tick(1.0 / 60.0);
  recorder->stop(engine, "stopped");
  return *recorder->last();
}

struct Viewing {
  explicit Viewing(const ragbox::match::Replay& replay) : game(quietOptions(replay.seed)) {
    auto owned = std::make_unique<ragbox::match::ReplayFeeder>(replay);
    feed = owned.get();
    game.addSubsystem(std::move(owned));
    auto ownedViewer = std::make_unique<ragbox::app::ReplayViewer>(*feed, replay);
    viewer = ownedViewer.get();
    game.addSubsystem(std::move(ownedViewer));
    EXPECT_TRUE(feed->start(game.engine()));
  }
  // One display frame of the window, `real` seconds long.
  bool frame(double real = 1.0 / 60.0) {
    game.engine().tick(viewer->frameSeconds(real));
    return viewer->afterFrame(game.engine());
  }
  std::uint64_t hash() { return game.engine().subsystem<rb::PhysicsWorld>()->stateHash(); }
  void key(rb::Key key) {
    viewer->key(game.engine(), key, true);
    viewer->key(game.engine(), key, false);
  }
  ragbox::app::Game game;
  ragbox::match::ReplayFeeder* feed = nullptr;
  ragbox::app::ReplayViewer* viewer = nullptr;
};

TEST(ReplayViewer, PausesStepsAndSpeedsEndInTheRecordedState) {
  const ragbox::match::Replay replay = recordMatch();
  ASSERT_GE(replay.snapshots.size(), 2u);
  Viewing v(replay);
  rb::Engine& engine = v.game.engine();
  for (int i = 0; i < 120; ++i) v.frame();
  v.key(rb::Key::Space);
  ASSERT_TRUE(v.viewer->paused());
  const std::uint64_t steps = engine.physicsStepCount();
  const double time = engine.time();
  for (int i = 0; i < 30; ++i) v.frame();
  EXPECT_EQ(engine.physicsStepCount(), steps) << "a paused replay stepped";
  EXPECT_EQ(engine.time(), time);
  v.key(rb::Key::S);
  for (int i = 0; i < 5; ++i) v.frame();
  EXPECT_EQ(engine.physicsStepCount(), steps + 1) << "a step is one physics step";
  v.key(rb::Key::Num1);  // 0.25x
  v.key(rb::Key::Space);
  for (int i = 0; i < 200; ++i) v.frame();
  v.key(rb::Key::Num4);  // 2x
  v.key(rb::Key::C);     // the orbit camera
  v.key(rb::Key::C);     // player 1's side
  for (int i = 0; i < 20000 && !v.feed->done(); ++i) ASSERT_TRUE(v.frame());
  ASSERT_TRUE(v.feed->done());
  EXPECT_EQ(v.hash(), replay.endHash) << "watching changed the match";
}

TEST(ReplayViewer, SeeksToTheNextAndPreviousRound) {
  const ragbox::match::Replay replay = recordMatch();
  Viewing v(replay);
  EXPECT_EQ(v.viewer->round(), 1);
  v.key(rb::Key::Right);
  v.frame();
  EXPECT_EQ(v.viewer->round(), 2);
  v.key(rb::Key::Right);
  v.frame();
  EXPECT_EQ(v.viewer->round(), 3);
  v.key(rb::Key::Left);
  v.frame();
  EXPECT_EQ(v.viewer->round(), 2);
  for (int i = 0; i < 20000 && !v.feed->done(); ++i) ASSERT_TRUE(v.frame());
  EXPECT_EQ(v.hash(), replay.endHash) << "a seek changed the match";
}

TEST(ReplayViewer, KeepsTheReplayAsAFavouriteAndSharesItsFile) {
  const ragbox::match::Replay replay = recordMatch();
  ragbox::test::TempDir dir;
  ragbox::match::ReplayStore store(dir / "replays");
  std::string error;
  const auto file = store.save(replay, error);
  ASSERT_TRUE(file) << error;
  Viewing v(replay);
  v.viewer->setFile(*file);
  v.key(rb::Key::K);
  ASSERT_EQ(store.list().size(), 1u);
  EXPECT_TRUE(store.list().front().kept);
  EXPECT_EQ(v.viewer->file(), store.list().front().file);
  v.key(rb::Key::H);
  const rb::ShareSheet* sheet = rb::ShareSheet::current();
  ASSERT_TRUE(sheet);
  ASSERT_FALSE(sheet->shares().empty());
  EXPECT_EQ(sheet->shares().back().file, v.viewer->file().string());
  EXPECT_EQ(sheet->shares().back().mimeType, "application/x-ragbox-replay");
}

}  // namespace

// The digest that replays and online opponents compare follows the fight's settings, templates
// and match scenes only: a new relay address or advert unit must not make every replay look
// foreign.
TEST(ReplayDigest, FollowsTheFightsSettingsAndNothingElse) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::temp_directory_path() / ("ragbox_digest_" + std::to_string(::getpid()));
  fs::remove_all(copy);
  fs::create_directories(copy);
  fs::copy(ragbox::test::assetDir() / "settings", copy / "settings", fs::copy_options::recursive);
  fs::copy(ragbox::test::assetDir() / "templates", copy / "templates", fs::copy_options::recursive);
  fs::copy(ragbox::test::assetDir() / "scenes", copy / "scenes", fs::copy_options::recursive);
  const std::string original = ragbox::app::fightSettingsDigest(copy);
  const auto append = [&](const char* file, const char* text) {
    std::ofstream(copy / file, std::ios::app) << text;
    return ragbox::app::fightSettingsDigest(copy);
  };
  EXPECT_EQ(append("settings/online.json", "0"), original);
  EXPECT_EQ(append("settings/ads.json", "0"), original);
  // The browser's package drops the files' indentation: layout alone changes nothing.
  EXPECT_EQ(append("settings/physics.json", "\n \t\r\n"), original);
  EXPECT_NE(append("settings/physics.json", "0"), original);
  // The match scenes hold the round clock and the buttons a replay taps; the home screen does not.
  const std::string withPhysics = ragbox::app::fightSettingsDigest(copy);
  EXPECT_EQ(append("scenes/HomeScene.json", "0"), withPhysics);
  EXPECT_NE(append("scenes/VSMode.json", "0"), withPhysics);
  fs::remove_all(copy);
}

// Layout between tokens goes; everything inside a string stays, escaped quotes included.
TEST(ReplayDigest, DropsOnlyTheLayoutBetweenTokens) {
  EXPECT_EQ(ragbox::app::withoutJsonLayout("{\n  \"a b\": \"x\\\" y \",\t\"c\" : [1, 2.50]\r\n}\n"),
            "{\"a b\":\"x\\\" y \",\"c\":[1,2.50]}");
}
