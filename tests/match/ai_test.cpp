#include "match/ai.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/components.h"
#include "game_state/global_values.h"
#include "match/ai_profile.h"
#include "match/arm_drive.h"
#include "match/balance.h"
#include "match/controls.h"
#include "match/fighter_setup.h"
#include "match/move_towards.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/templates.h"
#include "platform/physics/physics_world.h"
#include "support/test_support.h"

namespace {

const char* kGoodLevel = R"({"decisionWait": 0.1, "reach": 3, "comboMin": 4, "comboMax": 7,
  "pauseChance": 0, "pauseMin": 0, "pauseMax": 0, "copyRhythm": true, "attackChance": 0,
  "comboInterval": 0.15, "attackDouble": false, "guardReach": 0, "guardSeconds": 0,
  "stepsBackAfterCombo": 0, "stepBackInterval": 0.35, "edgeMargin": 0, "punishHeldPunch": 0,
  "punishInterval": 0.15})";

std::string levels(const std::string& easy, const std::string& normal, const std::string& hard) {
  return "{\"easy\": " + easy + ", \"normal\": " + normal + ", \"hard\": " + hard + "}";
}

std::string withField(const std::string& field, const std::string& value) {
  rb::Json level = rb::Json::parse(kGoodLevel);
  level[field] = rb::Json::parse(value);
  return level.dump();
}

class AiProfileTest : public ::testing::Test {
 protected:
  void TearDown() override { AiProfiles::reset(); }
};

TEST_F(AiProfileTest, TheShippedFileLoadsAndItsNormalIsTheOpponentAsItWas) {
  std::string error;
  ASSERT_TRUE(AiProfiles::loadFile(ragbox::test::assetDir() / "settings" / "ai.json", error))
      << error;
  // Normal's built-in profile makes the opponent's original decisions; the file must not
  // drift from it, or a Normal match would no longer play as it always has.
  const AiProfile& n = AiProfiles::get(Difficulty::Normal);
  const AiProfile builtIn;
  EXPECT_EQ(n.decisionWait, builtIn.decisionWait);
  EXPECT_EQ(n.reach, builtIn.reach);
  EXPECT_EQ(n.comboMin, builtIn.comboMin);
  EXPECT_EQ(n.comboMax, builtIn.comboMax);
  EXPECT_EQ(n.pauseChance, 0.0f);
  EXPECT_EQ(n.copyRhythm, true);
  EXPECT_EQ(n.attackChance, 0.0f);
  EXPECT_EQ(n.guardReach, 0.0f);
  EXPECT_EQ(n.stepsBackAfterCombo, 0);
  EXPECT_EQ(n.edgeMargin, 0.0f);
  EXPECT_EQ(n.punishHeldPunch, 0.0f);
  // Easy is slower with shorter combos and more pauses; Hard has every habit of its own.
  const AiProfile& e = AiProfiles::get(Difficulty::Easy);
  EXPECT_GT(e.decisionWait, n.decisionWait);
  EXPECT_LT(e.comboMax, n.comboMin);
  EXPECT_GT(e.pauseChance, 0.0f);
  const AiProfile& h = AiProfiles::get(Difficulty::Hard);
  EXPECT_GT(h.guardReach, 0.0f);
  EXPECT_GT(h.stepsBackAfterCombo, 0);
  EXPECT_GT(h.edgeMargin, 0.0f);
  EXPECT_GT(h.punishHeldPunch, 0.0f);
}

TEST_F(AiProfileTest, BadFilesAreRefusedWholeNamingTheLevelAndField) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string good = kGoodLevel;
  const std::vector<Case> cases = {
      {"{nope", "ai.json: not valid JSON"},
      {"[1]", "ai.json: expected a JSON object"},
      {"{\"easy\": " + good + ", \"normal\": " + good + "}", "ai.json: hard: missing"},
      {levels(good, good, "3"), "ai.json: hard: expected an object"},
      {levels(good, good, good).insert(1, "\"brutal\": {}, "), "ai.json: brutal: unknown field"},
      {levels(withField("decisionWait", "\"slow\""), good, good),
       "ai.json: easy.decisionWait: expected a number"},
      {levels(good, withField("reach", "-1"), good),
       "ai.json: normal.reach: expected a number from 0.5 to 10"},
      {levels(good, good, withField("comboMin", "2.5")),
       "ai.json: hard.comboMin: expected a whole number"},
      {levels(good, withField("comboMax", "2"), good),
       "ai.json: normal.comboMax: expected a number not below comboMin"},
      {levels(good, good, withField("guardReach", "2")), "ai.json: hard.guardSeconds: expected a number above 0"},
      {levels(good, good, withField("guardReech", "2")),
       "ai.json: hard.guardReech: unknown field (did you mean guardReach?)"},
      {levels(good, good, withField("copyRhythm", "1")),
       "ai.json: hard.copyRhythm: expected true or false"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(AiProfiles::loadText(c.text, "ai.json", error)) << c.text;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(error.rfind("ai.json", 0), 0u) << error;
  }
  // Every level of a good file applies, and a later bad file leaves them as they were.
  std::string error;
  ASSERT_TRUE(AiProfiles::loadText(levels(withField("reach", "2"), good, good), "ai.json", error))
      << error;
  EXPECT_FALSE(AiProfiles::loadText(levels(withField("reach", "5"), good, "{}"), "ai.json", error));
  EXPECT_EQ(AiProfiles::get(Difficulty::Easy).reach, 2.0f);
}

// Two real fighters of the build, 6.28 apart in an arena, the second one driven by AI with a
// profile of the test's own. The fighters stay apart, so a habit that should act is given the
// reach to do so.
struct Ring {
  explicit Ring(const AiProfile& profile) {
    GlobalValues::resetMatchFlags();
    AI::averageTimePrim = 1.0f;
    AI::averageTimeSec = 1.0f;
    ragbox::app::registerComponents(registry);
    library = std::make_unique<rb::TemplateLibrary>(registry);
    library->loadFolder(ragbox::test::assetDir() / "templates");
    engine.setTemplates(library.get());
    engine.addSubsystem(physics);
    built = engine.instantiate("Arena0") != nullptr;
    pair = createFighters(engine, "Fighter0", "Fighter0", {"Head", "Chest", "Spine", "Pelvis"});
    built = built && pair.ok();
    if (!built) return;
    for (rb::SceneObject* f : {pair.player1, pair.player2}) f->child(0)->setActive(true);
    engine.tick(0.02);
    ai = pair.player2->getComponent<AI>();
    built = ai != nullptr;
    if (!built) return;
    ai->OpponentChest = fighterChest(*pair.player1);
    ai->profile = profile;
    ai->setEnabled(true);
    engine.tick(0.02);
  }
  ~Ring() {
    while (!engine.roots().empty()) engine.destroyImmediately(*engine.roots().front());
    engine.removeSubsystem(physics);
  }
  void run(double seconds) {
    for (double t = 0; t < seconds; t += 0.02) engine.tick(0.02);
  }
  Controls& human() { return *pair.player1->getComponent<Controls>(); }
  int computerPunches() { return pair.player2->getComponent<Controls>()->punchesThrown; }

  rb::ComponentRegistry registry;
  std::unique_ptr<rb::TemplateLibrary> library;
  rb::Engine engine;
  rb::PhysicsWorld physics;
  FighterPair pair;
  AI* ai = nullptr;
  bool built = false;
};

TEST(AiHabitTest, AGuardGoesUpOnlyForAPunchWithinItsReach) {
  struct Case {
    float guardReach;
    int guards;
  };
  for (const Case c : {Case{0.0f, 0}, Case{2.5f, 0}, Case{10.0f, 1}}) {
    AiProfile p;
    p.reach = 0.1f;  // no combos of its own, which would hold the arms
    p.guardReach = c.guardReach;
    p.guardSeconds = 0.3f;
    Ring ring(p);
    ASSERT_TRUE(ring.built);
    ring.human().PrimaryAction();
    ring.engine.tick(0.02);
    EXPECT_EQ(ring.ai->guardsRaised, c.guards) << c.guardReach;
    auto* left = ring.pair.player2->getComponentInChildren<LeftPlayer>(true);
    ASSERT_NE(left, nullptr);
    // Both arms swing out as in a punch, but without its lunge or step.
    if (c.guards > 0) {
      EXPECT_LT(left->shoulderJM.targetVelocity, 0.0f);
    }
    EXPECT_EQ(ring.computerPunches(), 0);
    // Held on while the punch is, and lowered once the guard's time is over.
    ring.run(0.5);
    ring.human().PrimaryActionUp();
    ring.run(0.5);
    if (c.guards > 0) {
      EXPECT_GT(left->shoulderJM.targetVelocity, 0.0f);
    }
  }
}

TEST(AiHabitTest, APunchHeldOutIsPunishedWithAQuickCombo) {
  AiProfile p;
  p.reach = 10.0f;
  p.punishHeldPunch = 0.6f;
  p.comboMax = 5;
  Ring ring(p);
  ASSERT_TRUE(ring.built);
  ring.human().PrimaryAction();  // and never let go
  ring.run(0.4);
  EXPECT_EQ(ring.ai->punishments, 0);
  // The answer comes at the first decision after the hold has lasted long enough, once any
  // combo already under way has finished.
  const int before = ring.computerPunches();
  ring.run(4.0);
  EXPECT_GE(ring.ai->punishments, 1);
  EXPECT_GE(ring.computerPunches() - before, 5);
}

TEST(AiHabitTest, StepsBackAfterACombo_UnlessTheEdgeIsBehind) {
  for (float margin : {0.0f, 20.0f}) {
    AiProfile p;
    p.reach = 10.0f;
    p.attackChance = 1.0f;
    p.comboMin = p.comboMax = 2;
    p.comboInterval = 0.1f;
    p.stepsBackAfterCombo = 1;
    p.edgeMargin = margin;  // 20 is wider than the floor: the edge is always behind
    Ring ring(p);
    ASSERT_TRUE(ring.built);
    ring.run(2.0);
    EXPECT_GT(ring.computerPunches(), 2);
    if (margin == 0.0f) {
      EXPECT_GT(ring.ai->stepsBack, 0);
    } else {
      EXPECT_EQ(ring.ai->stepsBack, 0);
    }
  }
}

TEST(AiHabitTest, AnOpponentGoingDownIsLeftToFall) {
  // At health 0 the opponent's balancing forces are gone. Walking and punching on into the
  // falling body dragged the computer down with it or out of the ring, and when it touched
  // first, a player who had done nothing took the round. Every level leaves it alone.
  AiProfile p;      // Normal's habits
  p.reach = 10.0f;  // within reach of a punch from where the fighters stand
  Ring ring(p);
  ASSERT_TRUE(ring.built);
  ring.pair.player1->getComponent<Balance>()->playerHealth = 0.0f;
  auto* move = ring.pair.player2->getComponent<moveTowards>();
  ASSERT_NE(move, nullptr);
  // A step already under way from the first frame lets go within a second.
  ring.run(1.2);
  bool stepped = false;
  for (int i = 0; i < 100; ++i) {
    ring.engine.tick(0.02);
    stepped = stepped || move->moveForward;
  }
  EXPECT_FALSE(stepped);
  EXPECT_EQ(ring.computerPunches(), 0);
}

}  // namespace
