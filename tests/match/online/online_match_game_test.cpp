#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/game.h"
#include "platform/core/state_buffer.h"
#include "game_state/global_values.h"
#include "match/online/online_match_game.h"
#include "match/punch.h"
#include "match/replay_recorder.h"
#include "platform/audio/audio_source.h"
#include "platform/core/scene_object.h"
#include "platform/physics/physics_world.h"
#include "support/test_support.h"

namespace ragbox::match {
namespace {

// A two-player match in the real scene: both crouch until the round starts, then walk in and
// punch on patterns of their own; `salt` gives another pattern, as a wrong guess would.
struct OnlineFight {
  OnlineFight() {
    app::GameOptions options;
    options.assetDir = test::assetDir();
    options.seed = 5;
    options.headless = true;
    options.usePreferences = false;
    options.logToFile = false;
    options.logLevel = rb::log::Level::Off;
    game = std::make_unique<app::Game>(options);
    physics = game->subsystem<rb::PhysicsWorld>();
    online = std::make_unique<OnlineMatchGame>(game->engine(), *physics,
                                               OnlineMatchGame::Setup{2, 6, 1, 3});
    std::string error;
    loaded = online->start(error);
  }
  StepInput input(int player, std::int64_t step, std::uint32_t salt) const {
    if (!online->fighting()) return 8;  // crouch
    const std::uint32_t x = static_cast<std::uint32_t>(step / 9) * 2654435761u +
                            static_cast<std::uint32_t>(player) * 40503u + salt * 977u;
    return static_cast<StepInput>((x >> 13) & 7u);
  }
  void play(std::int64_t step, std::uint32_t salt = 0) {
    if (online->barrierPending()) {
      std::string error;
      ASSERT_TRUE(online->passBarrier(error)) << error;
    }
    online->step(input(0, step, salt), input(1, step, salt));
  }
  std::unique_ptr<app::Game> game;
  rb::PhysicsWorld* physics = nullptr;
  std::unique_ptr<OnlineMatchGame> online;
  bool loaded = false;
};

// The match's end clears the fight's running count of rounds in the step of the last
// knock-down, so the final score is read from what the end of the match shows: the winner's
// three rounds and the loser's, with the words of the result.
TEST(OnlineMatchGame, TheFinalScoreIsTheOneTheMatchEndedOn) {
  OnlineFight fight;
  ASSERT_TRUE(fight.loaded);
  int blue = -1, red = -1;
  EXPECT_FALSE(fight.online->finalScore(blue, red));
  // Player 1 walks in punching (pressed and let go every four steps); player 2 stands.
  std::int64_t step = 0;
  for (; step < 15000 && fight.online->result().empty(); ++step) {
    if (fight.online->barrierPending()) {
      std::string error;
      ASSERT_TRUE(fight.online->passBarrier(error)) << error;
    }
    const bool fighting = fight.online->fighting();
    const auto attack = static_cast<StepInput>(4 | ((step / 4) % 2 == 0 ? 1 : 0));
    fight.online->step(fighting ? attack : 8, fighting ? 0 : 8);
  }
  const std::string result = fight.online->result();
  ASSERT_FALSE(result.empty()) << "no end after " << step << " steps";
  ASSERT_TRUE(fight.online->finalScore(blue, red));
  EXPECT_EQ(std::max(blue, red), 3) << blue << "-" << red;
  EXPECT_EQ(result, blue > red ? "Player1 Won!" : "Player2 Won!") << blue << "-" << red;
}

// A match that went back to a saved step after running on a wrong guess, then took the right
// inputs, is where the match that had the right inputs all along is: the same physics hash and
// the same clock, for rewinds early and late in the first round's fight (the last just before
// its knock-down) and in the second round after its scene load, of one step up to the window.
TEST(OnlineMatchGame, RestoreAndReplayGivesTheHashOfTheRunWithTheInputOnTime) {
  constexpr std::int64_t kSteps = 760;
  std::uint64_t reference = 0;
  double referenceTime = 0.0;
  {
    OnlineFight fight;
    ASSERT_TRUE(fight.loaded);
    for (std::int64_t s = 0; s < kSteps; ++s) fight.play(s);
    reference = fight.physics->stateHash();
    referenceTime = fight.game->engine().time();
    // The second round's fight is on, so the rewinds below fall in fights.
    EXPECT_TRUE(fight.online->fighting());
    EXPECT_TRUE(fight.physics->canonicalCollisions());
  }
  struct Case {
    std::int64_t saveAt, wrong;
  };
  for (const Case c : {Case{100, 12}, Case{260, 1}, Case{300, 3}, Case{345, 12}, Case{700, 8}}) {
    SCOPED_TRACE("save at " + std::to_string(c.saveAt) + ", wrong for " + std::to_string(c.wrong));
    OnlineFight fight;
    ASSERT_TRUE(fight.loaded);
    std::vector<std::uint8_t> saved;
    std::string error;
    for (std::int64_t s = 0; s < kSteps; ++s) {
      if (s == c.saveAt) {
        // A session goes back only to steps of the fight itself.
        ASSERT_FALSE(fight.online->barrierPending());
        ASSERT_TRUE(fight.online->save(saved, error)) << error;
        for (std::int64_t k = 0; k < c.wrong; ++k)
          fight.online->step(fight.input(0, s + k, 7), fight.input(1, s + k, 7));
        ASSERT_TRUE(fight.online->restore(saved, error)) << error;
      }
      fight.play(s);
    }
    EXPECT_EQ(fight.physics->stateHash(), reference);
    EXPECT_EQ(fight.game->engine().time(), referenceTime);
  }
}

// A session that is late with every input goes back at every step: it saves, runs a few steps
// on a wrong guess, goes back, takes the one right step and saves again there, so each state
// it goes back to was itself made just after going back. Run so through both rounds' fights,
// the match must keep the hash of the match that had every input on time at every step. The
// wrong guesses here knock a fighter's health out, which moves far more contacts than the
// right inputs do.
TEST(OnlineMatchGame, GoingBackAtEveryStepKeepsTheHashOfTheRunWithTheInputOnTime) {
  constexpr std::int64_t kSteps = 720;
  constexpr int kWrong = 4;
  std::vector<std::uint64_t> reference;
  {
    OnlineFight fight;
    ASSERT_TRUE(fight.loaded);
    for (std::int64_t s = 0; s < kSteps; ++s) {
      fight.play(s);
      reference.push_back(fight.physics->stateHash());
    }
  }
  OnlineFight fight;
  ASSERT_TRUE(fight.loaded);
  std::vector<std::uint8_t> saved;
  std::string error;
  int rewinds = 0;
  for (std::int64_t s = 0; s < kSteps; ++s) {
    if (fight.online->barrierPending()) {
      ASSERT_TRUE(fight.online->passBarrier(error)) << error;
    }
    if (!fight.online->barrierPending()) {
      ASSERT_TRUE(fight.online->save(saved, error)) << "step " << s << ": " << error;
      for (int k = 0; k < kWrong; ++k)
        fight.online->step(fight.input(0, s + k, 7), fight.input(1, s + k, 7));
      ASSERT_TRUE(fight.online->restore(saved, error)) << "step " << s << ": " << error;
      ++rewinds;
    }
    fight.online->step(fight.input(0, s, 0), fight.input(1, s, 0));
    ASSERT_EQ(fight.physics->stateHash(), reference[static_cast<std::size_t>(s)])
        << "first differs after step " << s;
  }
  // Both rounds' fights were gone back through.
  EXPECT_GT(rewinds, 400);
}

// The replay of a match that went back at every step, to run a few steps on a wrong guess
// first, holds what the replay of the match that had every input on time holds: the steps
// run on guesses leave nothing in it. Ended at a step before the last one run (the last final
// one of a match cut short), it is the replay of the match stopped there.
TEST(OnlineMatchGame, TheReplayHoldsOnlyWhatTheFightFinallyGot) {
  constexpr std::int64_t kSteps = 700;
  constexpr std::int64_t kSettled = 640;
  auto record = [](OnlineFight& fight, std::optional<Replay>& into) {
    fight.game->subsystem<ReplayRecorder>()->setSink(
        [&into](Replay&& replay) -> std::optional<std::filesystem::path> {
          into = std::move(replay);
          return std::nullopt;
        });
  };
  std::optional<Replay> onTime;
  {
    OnlineFight fight;
    ASSERT_TRUE(fight.loaded);
    record(fight, onTime);
    for (std::int64_t s = 0; s <= kSettled; ++s) fight.play(s);
    fight.online->finishReplay(kSettled, "cut short");
  }
  std::optional<Replay> mended;
  OnlineFight fight;
  ASSERT_TRUE(fight.loaded);
  record(fight, mended);
  std::vector<std::uint8_t> saved;
  std::string error;
  for (std::int64_t s = 0; s < kSteps; ++s) {
    if (fight.online->barrierPending()) {
      ASSERT_TRUE(fight.online->passBarrier(error)) << error;
    }
    if (!fight.online->barrierPending()) {
      ASSERT_TRUE(fight.online->save(saved, error)) << error;
      for (int k = 0; k < 3; ++k)
        fight.online->step(fight.input(0, s + k, 7), fight.input(1, s + k, 7));
      ASSERT_TRUE(fight.online->restore(saved, error)) << error;
    }
    fight.online->step(fight.input(0, s, 0), fight.input(1, s, 0));
  }
  fight.online->finishReplay(kSettled, "cut short");
  ASSERT_TRUE(onTime && mended);
  EXPECT_TRUE(mended->online);
  EXPECT_EQ(mended->frameCount(), static_cast<std::uint32_t>(kSettled + 1));
  EXPECT_EQ(mended->frameCount(), onTime->frameCount());
  EXPECT_EQ(mended->stepHashes, onTime->stepHashes);
  EXPECT_EQ(mended->endHash, onTime->endHash);
  EXPECT_EQ(mended->snapshots.size(), onTime->snapshots.size());
  ASSERT_EQ(mended->events.size(), onTime->events.size());
  for (std::size_t i = 0; i < mended->events.size(); ++i) {
    const ReplayEvent &a = mended->events[i], &b = onTime->events[i];
    EXPECT_TRUE(a.frame == b.frame && a.type == b.type && a.value == b.value) << "event " << i;
  }
  ASSERT_EQ(mended->marks.size(), onTime->marks.size());
  for (std::size_t i = 0; i < mended->marks.size(); ++i) {
    EXPECT_EQ(mended->marks[i].frame, onTime->marks[i].frame) << "mark " << i;
    EXPECT_EQ(mended->marks[i].hash, onTime->marks[i].hash) << "mark " << i;
  }
}

// A behaviour only for show, as a hit's flash is, counting its starts.
struct ShowOnly : rb::Behaviour {
  bool keptInState() const override { return false; }
  void onStart() override { ++starts; }
  int starts = 0;
};

// What is only for show may be added after a save (the sound manager's effects source at the
// fight's first sound, a flash at a hit): going back is still going back to the same scene,
// and a show-only behaviour waiting to start still starts.
TEST(OnlineMatchGame, ShowOnlyComponentsAddedSinceASaveDoNotStopGoingBack) {
  OnlineFight fight;
  ASSERT_TRUE(fight.loaded);
  std::int64_t s = 0;
  for (; s < 400 && (fight.online->barrierPending() || !fight.online->fighting()); ++s)
    fight.play(s);
  ASSERT_FALSE(fight.online->barrierPending());
  rb::SceneObject* sound = fight.game->engine().find("Sound");
  ASSERT_NE(sound, nullptr);
  std::vector<std::uint8_t> saved;
  std::string error;
  ASSERT_TRUE(fight.online->save(saved, error)) << error;
  fight.online->step(fight.input(0, s, 7), fight.input(1, s, 7));
  sound->addComponent<rb::AudioSource>();
  auto& flash = sound->addComponent<ShowOnly>();
  ASSERT_TRUE(fight.online->restore(saved, error)) << error;
  fight.play(s);
  EXPECT_EQ(flash.starts, 1);
}

}  // namespace
}  // namespace ragbox::match
