// Whole rounds of the real match scenes, in-process, under held keys and presses a player can
// make: every combination must end in an ordinary round (a knock-down or the round clock) with
// every body of both fighters inside the arena all along; presses made while the game is
// paused or held by an advert are dropped; the computer's fighter answers only to the
// computer; stepping back keeps to the line between the fighters; and the clock decides a
// round on health, a draw scoring for neither.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/game.h"
#include "game_state/global_values.h"
#include "match/arena_volume.h"
#include "match/balance.h"
#include "match/controls.h"
#include "match/game_play.h"
#include "match/pad_actions.h"
#include "match/punch.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/input/game_pads.h"
#include "platform/input/input.h"
#include "platform/physics/rigid_body.h"
#include "platform/ui/ui.h"

namespace {

using rb::Key;

class Match {
 public:
  Match(const std::string& scene, int arena = 0, int p1 = 0, int p2 = 0, unsigned seed = 3) {
    GlobalValues::resetForNewProcess();
    Punch::maxLimit = 3;
    ragbox::app::GameOptions options;
    options.headless = true;
    options.usePreferences = false;
    options.logToFile = false;
    options.logLevel = rb::log::Level::Info;
    options.seed = seed;
    game_ = std::make_unique<ragbox::app::Game>(options);
    GlobalValues::arenaId = arena;
    GlobalValues::player1Id = p1;
    GlobalValues::player2Id = p2;
    EXPECT_TRUE(engine().loadSceneNow(scene));
    loads_ = engine().sceneLoadCount();
  }
  rb::Engine& engine() { return game_->engine(); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void frame() {
    engine().tick(1.0 / 60.0);
    if (engine().sceneLoadCount() != loads_) reloaded_ = true;
    if (!reloaded_) checkBodies();
  }
  // Holds both crouch keys until the bout begins.
  void startBout() {
    engine().input().pressKey(Key::S);
    engine().input().pressKey(Key::Down);
    for (int i = 0; i < 600 && !GlobalValues::IsGameStart; ++i) frame();
    ASSERT_TRUE(GlobalValues::IsGameStart);
    scoreAtStart_ = GlobalValues::blueScore + GlobalValues::redScore;
    engine().input().releaseKey(Key::S);
    engine().input().releaseKey(Key::Down);
    frames(30);  // the bodies come in 0.1 s later
  }
  // Runs until the round has been scored (or `gameSeconds` have passed).
  bool runRound(double gameSeconds) {
    const double until = engine().time() + gameSeconds;
    while (engine().time() < until && !roundOver()) frame();
    return roundOver();
  }
  // Waits for the reload that follows a round and starts the next bout; held keys stay held
  // through it, so the next fighters appear with them down.
  void nextRound() {
    const std::uint64_t before = engine().sceneLoadCount();
    for (int i = 0; i < 60 * 10 && engine().sceneLoadCount() == before; ++i)
      engine().tick(1.0 / 60.0);
    ASSERT_NE(engine().sceneLoadCount(), before);
    loads_ = engine().sceneLoadCount();
    reloaded_ = false;
    scoreAtStart_ = GlobalValues::blueScore + GlobalValues::redScore;
    for (int i = 0; i < 600 && !GlobalValues::IsGameStart; ++i) frame();
    ASSERT_TRUE(GlobalValues::IsGameStart);
  }
  bool roundOver() {
    if (reloaded_) return true;
    Punch* p = punch();
    return p && (shown(p->scorePanel) || shown(p->GameOverPanel) || p->decidedOnTime() ||
                 GlobalValues::blueScore + GlobalValues::redScore != scoreAtStart_);
  }
  static bool shown(const rb::SceneObject* o) { return o && o->activeInHierarchy(); }
  Punch* punch() {
    rb::SceneObject* m = engine().find("ScriptManager");
    return m ? m->getComponent<Punch>() : nullptr;
  }
  GamePlay& play() { return *engine().find("GameManager")->getComponent<GamePlay>(); }
  rb::SceneObject& fighter(int player) {
    return *engine().find(player == 1 ? "Player1" : "Player2");
  }
  Balance& balance(int player) { return *fighter(player).getComponent<Balance>(); }
  Controls& controls(int player) { return *fighter(player).getComponent<Controls>(); }
  rb::Vec3 chest(int player) { return controls(player).Chest->position(); }
  // The first body found outside the arena's volume, for the failure message.
  std::string firstOutside() const { return outside_; }

 private:
  void checkBodies() {
    if (!outside_.empty()) return;
    rb::SceneObject* manager = engine().find("ScriptManager");
    ArenaVolume* volume = manager ? manager->getComponent<ArenaVolume>() : nullptr;
    if (!volume || !volume->measured) return;
    for (int p : {1, 2})
      for (const rb::RigidBody* b : fighter(p).getComponentsInChildren<rb::RigidBody>()) {
        const rb::Vec3 at = b->object().position();
        if (!volume->contains(at))
          outside_ = b->object().path() + " at y " + std::to_string(at.y) + ", t " +
                     std::to_string(engine().time());
      }
  }
  std::unique_ptr<ragbox::app::Game> game_;
  std::uint64_t loads_ = 0;
  bool reloaded_ = false;
  int scoreAtStart_ = 0;
  std::string outside_;
};

struct Held {
  const char* name;
  const char* scene;
  std::vector<Key> keys;
  bool fromSpawn;
};

// Player 2 walks with Left and steps back with Right, punches with K and L; player 1 uses D,
// A, F and G. Holding forward and back together once launched a fighter into the sky. Each
// combination on each arena is a test of its own, so the test run plays them side by side.
struct HeldOnArena {
  Held held;
  int arena;
};

void PrintTo(const HeldOnArena& c, std::ostream* os) { *os << c.held.name << ", arena " << c.arena; }

std::vector<HeldOnArena> heldCombinations() {
  const std::vector<Key> everything{Key::D, Key::A, Key::F, Key::G,
                                    Key::Left, Key::Right, Key::K, Key::L};
  const Held cases[] = {
      {"forward and back from spawn", "VSMode", {Key::Left, Key::Right}, true},
      {"back and double punch from spawn", "VSMode", {Key::Right, Key::L}, true},
      {"everything at once from spawn", "VSMode", everything, true},
      {"forward and back mid-round", "VSMode", {Key::Left, Key::Right}, false},
      {"back and double punch mid-round", "VSMode", {Key::Right, Key::L}, false},
      {"everything at once mid-round", "VSMode", everything, false},
      {"arrows against the computer", "SingleMode", {Key::Left, Key::Right, Key::K}, true},
  };
  std::vector<HeldOnArena> all;
  for (const Held& c : cases)
    for (int arena : {0, 2}) all.push_back({c, arena});
  return all;
}

class HeldKeysCombination : public ::testing::TestWithParam<HeldOnArena> {};

TEST_P(HeldKeysCombination, EndsAnOrdinaryRoundInsideTheArena) {
  const Held& c = GetParam().held;
  const int arena = GetParam().arena;
  Match m(c.scene, arena);
  // Both crouch keys stay down all match long, so every round's bout starts by itself.
  m.engine().input().pressKey(Key::S);
  m.engine().input().pressKey(Key::Down);
  // From spawn: the keys go down as the fighters come in, 2 s after the scene starts;
  // mid-round: 5 s into the bout.
  while (m.engine().time() < 2.0) m.frame();
  if (!c.fromSpawn) {
    ASSERT_TRUE(GlobalValues::IsGameStart);
    m.runRound(5.0);
  }
  for (Key k : c.keys) m.engine().input().pressKey(k);
  // The clock ends a round after 90 s at the latest. The next round starts with the keys
  // already held as its fighters appear.
  EXPECT_TRUE(m.runRound(100.0)) << c.name << ", arena " << arena;
  if (GlobalValues::blueScore < Punch::maxLimit && GlobalValues::redScore < Punch::maxLimit) {
    m.nextRound();
    EXPECT_TRUE(m.runRound(100.0)) << c.name << ", arena " << arena << ", round 2";
  }
  EXPECT_EQ(m.firstOutside(), "") << c.name << ", arena " << arena;
}

INSTANTIATE_TEST_SUITE_P(EveryCombination, HeldKeysCombination,
                         ::testing::ValuesIn(heldCombinations()),
                         [](const ::testing::TestParamInfo<HeldOnArena>& info) {
                           std::string name = info.param.held.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name + "_arena_" + std::to_string(info.param.arena);
                         });

TEST(HeldKeys, AFighterAtHealthZeroFallsEvenWhileItHoldsAPunch) {
  Match m("VSMode");
  m.startBout();
  m.engine().input().pressKey(Key::F);
  m.frames(30);
  ASSERT_TRUE(m.balance(1).IsHitting);
  m.balance(1).ReduceHealth(100.0f);
  ASSERT_EQ(m.balance(1).playerHealth, 0.0f);
  EXPECT_TRUE(m.runRound(5.0));
  EXPECT_EQ(GlobalValues::PlayerDownName, "p1");
  EXPECT_EQ(GlobalValues::redScore, 1);
}

TEST(HeldKeys, PressesWhilePausedOrHeldByAnAdvertAreDropped) {
  for (const bool advert : {false, true}) {
    Match m("VSMode");
    m.startBout();
    m.frames(60);
    const rb::Vec3 before = m.chest(1);
    const int thrown = m.controls(1).punchesThrown;
    if (advert) {
      m.engine().setSimulationHeld(true);
    } else {
      m.play().Pause();
    }
    for (int i = 0; i < 40; ++i) {
      m.engine().input().pressKey(Key::F);
      m.frames(1);
      m.engine().input().releaseKey(Key::F);
      m.frames(1);
      // The on-screen button's handler, as a finger or a pad would reach it.
      m.controls(1).PrimaryAction();
      m.controls(1).PrimaryActionUp();
      m.controls(1).Forwards();
    }
    if (advert) {
      m.engine().setSimulationHeld(false);
    } else {
      m.play().Resume();
    }
    m.frames(24);  // 0.4 s
    EXPECT_EQ(m.controls(1).punchesThrown, thrown) << (advert ? "advert" : "pause");
    EXPECT_LT(glm::length(m.chest(1) - before), 0.5f) << (advert ? "advert" : "pause");
    EXPECT_FALSE(m.balance(1).isDead);
  }
}

// The same seed gives the same fight, so the computer's fighter must come out exactly the
// same whether or not player 2's keys and the second pad are held.
TEST(HeldKeys, TheComputersFighterIgnoresTheKeyboardAndTheSecondPad) {
  using ragbox::match::PadAction;
  auto run = [](bool press) {
    Match m("SingleMode");
    if (press) {
      for (Key k : {Key::Left, Key::Right, Key::K, Key::L, Key::Down})
        m.engine().input().pressKey(k);
      for (PadAction a : {PadAction::Punch, PadAction::DoublePunch, PadAction::Forward})
        m.engine().pads().setVirtualButton(1, ragbox::match::scriptedPadButton(a), true);
    }
    m.engine().input().pressKey(Key::S);
    m.frames(60 * 8);
    return std::make_pair(m.chest(2), m.controls(2).punchesThrown);
  };
  const auto quiet = run(false);
  const auto pressed = run(true);
  EXPECT_EQ(quiet.first, pressed.first);
  EXPECT_EQ(quiet.second, pressed.second);
}

// A body stepping back sways from side to side as its feet alternate; what must not happen is
// a drift to one side (it once walked a fighter into the side zone in about 20 s).
TEST(HeldKeys, SteppingBackKeepsToTheLineBetweenTheFighters) {
  for (int arena = 0; arena < 4; ++arena) {
    Match m("VSMode", arena);
    m.startBout();
    const rb::Vec3 start = m.chest(1);
    rb::Vec3 line = start - m.chest(2);
    line.y = 0.0f;
    line = glm::normalize(line);
    m.engine().input().pressKey(Key::A);
    float along = 0.0f, sidewaysSum = 0.0f, sidewaysMax = 0.0f;
    int samples = 0;
    for (int i = 0; i < 60 * 12 && !m.roundOver(); ++i) {
      m.frame();
      rb::Vec3 moved = m.chest(1) - start;
      moved.y = 0.0f;
      along = glm::dot(moved, line);
      const float sideways = glm::length(moved - along * line);
      sidewaysSum += sideways;
      sidewaysMax = std::max(sidewaysMax, sideways);
      ++samples;
    }
    EXPECT_GT(along, 1.0f) << "arena " << arena;
    EXPECT_LT(sidewaysSum / static_cast<float>(samples), 0.7f) << "arena " << arena;
    // The sway peaks near 1.9 units about 10 s in on the first floors and swings back before
    // the fighter steps off the back of the floor; on the longest floor it stays under 1.0 for
    // 22 s and comes back to the line. The old drift reached 4 units in 18 s and kept going,
    // so 2.0 still catches it while leaving room for the sway of the step itself.
    EXPECT_LT(sidewaysMax, 2.0f) << "arena " << arena;
  }
}

TEST(RoundClock, TimeGivesTheRoundToTheFighterWithMoreHealth) {
  Match m("VSMode", 0, 0, 0);
  Punch& punch = *m.punch();
  EXPECT_FLOAT_EQ(punch.roundSecondsLeft(), 90.0f);
  m.startBout();
  // The clock stands still while paused.
  m.play().Pause();
  const float paused = punch.roundSecondsLeft();
  m.frames(120);
  EXPECT_FLOAT_EQ(punch.roundSecondsLeft(), paused);
  m.play().Resume();
  m.frames(60);
  EXPECT_NEAR(punch.roundSecondsLeft(), paused - 1.0f, 0.05f);
  const rb::SceneObject* label = m.engine().findByPath("Canvas/UI/HUD/Clock");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->activeInHierarchy());
  EXPECT_EQ(label->getComponent<rb::UiText>()->text(),
            Punch::clockText(static_cast<int>(std::ceil(punch.roundSecondsLeft()))));
  EXPECT_EQ(Punch::clockText(90), "1:30");
  EXPECT_EQ(Punch::clockText(5), "0:05");

  m.balance(2).ReduceHealth(5.0f);  // 95 against 100
  ASSERT_TRUE(m.runRound(95.0));
  EXPECT_TRUE(punch.decidedOnTime());
  EXPECT_EQ(punch.roundSecondsLeft(), 0.0f);
  EXPECT_EQ(GlobalValues::blueScore, 1);
  EXPECT_EQ(GlobalValues::redScore, 0);
  EXPECT_TRUE(Match::shown(punch.timeBanner));
  EXPECT_EQ(punch.decision->text(), "Player1 wins on points");
  EXPECT_EQ(punch.scored->text(), "Player1 Scored!");
  // After the bell a fall no longer counts.
  m.balance(1).isDead = true;
  m.frames(10);
  EXPECT_EQ(GlobalValues::redScore, 0);
}

TEST(RoundClock, EqualHealthIsADrawThatScoresForNeitherAndTheMatchGoesOn) {
  // Two fighters of the same template who never punch keep the same health to the bell.
  Match m("VSMode", 0, 0, 0);
  GlobalValues::blueScore = 2;
  GlobalValues::redScore = 2;
  m.startBout();
  Punch& punch = *m.punch();
  ASSERT_TRUE(m.runRound(95.0));
  EXPECT_TRUE(punch.decidedOnTime());
  EXPECT_EQ(m.balance(1).playerHealth, m.balance(2).playerHealth);
  EXPECT_EQ(punch.decision->text(), "Draw");
  EXPECT_EQ(punch.scored->text(), "Draw: no score");
  EXPECT_EQ(GlobalValues::blueScore, 2);
  EXPECT_EQ(GlobalValues::redScore, 2);
  // At 2-2 a draw is not the end of the match: a fresh round follows, with a full clock.
  EXPECT_TRUE(Match::shown(punch.scorePanel));
  EXPECT_FALSE(Match::shown(punch.GameOverPanel));
  const std::uint64_t loads = m.engine().sceneLoadCount();
  for (int i = 0; i < 60 * 7 && m.engine().sceneLoadCount() == loads; ++i)
    m.engine().tick(1.0 / 60.0);
  ASSERT_GT(m.engine().sceneLoadCount(), loads);
  EXPECT_FLOAT_EQ(m.punch()->roundSecondsLeft(), 90.0f);
  EXPECT_FALSE(GlobalValues::IsGameStart);
}

TEST(ArenaVolume, APartBeyondTheZonesBelowTheFloorOrAboveThemKnocksItsFighterOut) {
  const rb::Vec3 offsets[] = {{0, 30, 0}, {0, -3, 0}, {40, 0, 0}, {0, 0, -40}};
  for (const rb::Vec3& offset : offsets) {
    Match m("VSMode", 3);
    m.startBout();
    rb::SceneObject* head = m.fighter(2).child(0)->findChild("Head");
    ASSERT_NE(head, nullptr);
    head->getComponent<rb::RigidBody>()->setPosition(head->position() + offset);
    m.frames(3);
    EXPECT_TRUE(m.balance(2).isDead) << offset.x << " " << offset.y << " " << offset.z;
    EXPECT_EQ(GlobalValues::PlayerDownName, "p2");
  }
}

}  // namespace
