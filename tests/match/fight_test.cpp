/*
 * Drives two template-built fighters through the rules of a match: damage, cooldown, knock-downs,
 * controls, stored key bindings and the computer opponent. The fixture builds a fresh engine,
 * physics world, arena and pair for each fixture test; most tests then call a component's handler
 * directly or press a key and tick, and read back public fields such as punch, isDead or
 * playerHealth. Match flags, the AI's rhythm averages and the preference store are global, so they
 * must be reset around the tests that use them. The last test runs the command-line bout tool
 * instead.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/components.h"
#include "game_state/global_values.h"
#include "game_state/key_bindings.h"
#include "match/ai.h"
#include "match/arm_drive.h"
#include "match/balance.h"
#include "match/controls.h"
#include "match/fighter_setup.h"
#include "match/ground_check.h"
#include "match/main_char_controller.h"
#include "match/move_towards.h"
#include "platform/physics/collider.h"
#include "platform/physics/contact.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/templates.h"
#include "platform/storage/pref_store.h"
#include "support/test_support.h"

namespace {

// The build's physics settings, which keep each fighter's parts from colliding with each other.
rb::PhysicsSettings buildPhysics() {
  rb::PhysicsSettings settings;
  std::string error;
  // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value. A failed load is reported, and the settings are still returned.
  EXPECT_TRUE(rb::PhysicsSettings::loadFile(ragbox::test::assetDir() / "settings" / "physics.json",
                                            settings, error))
      << error;
  return settings;
}

// Two real fighters from the build's templates, standing in an arena of the build, in a
// headless engine with a physics world. Their bodies are active from the start.
class FightTest : public ::testing::Test {
 protected:
  // The registry is filled first, then the library built on it loads the templates, and the engine
  // gets that library before anything is instantiated by name. The flags and rhythm averages at
  // the top are static: without the reset, a rhythm punched in one test would reach the next.
  void SetUp() override {
    rb::log::clearRecentLines();
    GlobalValues::resetMatchFlags();
    AI::averageTimePrim = 1.0f;
    AI::averageTimeSec = 1.0f;
    ragbox::app::registerComponents(registry);
    library = std::make_unique<rb::TemplateLibrary>(registry);
    library->loadFolder(ragbox::test::assetDir() / "templates");
    engine.setTemplates(library.get());
    engine.addSubsystem(physics);
    arena = engine.instantiate("Arena0");
    pair = createFighters(engine, "Fighter0", "Fighter0", {"Head", "Chest", "Spine", "Pelvis"});
    // A fatal failure here makes gtest skip the test body but still run TearDown, so bodies may
    // use arena and both players without checking them again.
    ASSERT_TRUE(arena && pair.ok());
    for (rb::SceneObject* f : {pair.player1, pair.player2}) f->child(0)->setActive(true);
    engine.tick(0.02);
  }
  void TearDown() override {
    while (!engine.roots().empty()) engine.destroyImmediately(*engine.roots().front());
    // Comes after the last object is gone, so that objects are destroyed while physics is still
    // attached. It must also happen here: physics is declared after engine and is destroyed before
    // it, and the engine would be left holding a pointer to a dead subsystem.
    engine.removeSubsystem(physics);
  }

  // Looks below the fighter's first child, the body that SetUp activates. The name must exist
  // there, since the result is dereferenced at once.
  rb::SceneObject& part(rb::SceneObject& fighter, const char* name) {
    return *fighter.child(0)->findChild(name);
  }
  Controls& controls(rb::SceneObject& f) { return *f.getComponent<Controls>(); }
  Balance& balance(rb::SceneObject& f) { return *f.getComponent<Balance>(); }

  // A contact of player 1's right forearm with a part of player 2, at a chosen spin.
  void strike(const char* victimPart, float spin) {
    rb::SceneObject& glove = part(*pair.player1, "RightForeArm");
    glove.getComponent<rb::RigidBody>()->setAngularVelocity(rb::Vec3(0, 0, spin));
    rb::Contact contact;
    contact.otherObject = &part(*pair.player2, victimPart);
    contact.points.push_back({contact.otherObject->position(), rb::Vec3(0, 1, 0), 0.0f});
    glove.getComponent<MainCharController>()->onContactBegin(contact);
  }
  // Counts for the right forearm only, the glove that strike() uses; the left one keeps its own
  // count.
  int landed() {
    return part(*pair.player1, "RightForeArm").getComponent<MainCharController>()->landedCount;
  }

  // Members are destroyed in reverse order, so the library and registry outlive the engine that
  // uses them.
  rb::ComponentRegistry registry;
  std::unique_ptr<rb::TemplateLibrary> library;
  rb::Engine engine;
  rb::PhysicsWorld physics{buildPhysics()};
  rb::SceneObject* arena = nullptr;
  FighterPair pair;
};

TEST_F(FightTest, SetUpNamesPlacesLayersAndTagsBothFighters) {
  EXPECT_EQ(pair.player1->name(), "Player1");
  EXPECT_EQ(pair.player2->name(), "Player2");
  EXPECT_NE(pair.player1, pair.player2);
  EXPECT_NEAR(pair.player1->position().x, -3.14f, 1e-4f);
  EXPECT_NEAR(pair.player2->position().x, 3.14f, 1e-4f);
  for (rb::SceneObject* p : fighterParts(*pair.player1)) EXPECT_EQ(p->layer(), 8);
  for (rb::SceneObject* p : fighterParts(*pair.player2)) {
    EXPECT_EQ(p->layer(), 9);
    // The same four names that SetUp hands to createFighters. Only these parts get the tag that
    // lets a touch of the ground end the round, which KnockDownRules relies on.
    const bool vital = p->name() == "Head" || p->name() == "Chest" || p->name() == "Spine" ||
                       p->name() == "Pelvis";
    EXPECT_EQ(p->tag(), vital ? "PlayerDead" : "player2Dead") << p->name();
  }
  EXPECT_EQ(controls(*pair.player1).OpponentChest,
            fighterChest(*pair.player2)->getComponent<rb::RigidBody>());
}

// Worked through the table: a spin of 5 costs 2.5 and leaves 97.5; 20 costs 10 and leaves 90,
// which stands; 20.5 costs 10.25, and the resulting 89.75 is below 90, so health falls to 0.
TEST_F(FightTest, HitRuleCases) {
  struct Case {
    const char* part;
    float spin;
    float healthAfter;
    int landed;
  };
  // Health starts at 100: a landed hit costs half the spin; below 90 it drops to 0.
  const Case cases[] = {
      {"Chest", 4.99f, 100.0f, 0},         // too slow
      {"Chest", 5.0f, 97.5f, 1},           // exactly the threshold counts
      {"Chest", 20.0f, 90.0f, 1},          // 90 is not below 90
      {"Chest", 20.5f, 0.0f, 1},           // straight to 0
      {"LeftUpperArm", 12.0f, 100.0f, 0},  // an arm blocks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " at " + std::to_string(c.spin));
    balance(*pair.player2).playerHealth = 100.0f;
    auto* hit = part(*pair.player1, "RightForeArm").getComponent<MainCharController>();
    // No tick separates the rows, so without this the cooldown from one landed hit would swallow
    // the next row's strike. Ten seconds before time zero is far outside the 0.3 s wait.
    hit->lastPulse = -10.0f;
    hit->landedCount = 0;
    strike(c.part, c.spin);
    EXPECT_FLOAT_EQ(balance(*pair.player2).playerHealth, c.healthAfter);
    EXPECT_EQ(landed(), c.landed);
  }
  // The contact diagnostic is written once for the part, not at each of the five strikes.
  int diagnostics = 0;
  for (const auto& line : rb::log::recentLines())
    if (line.text == "This is meRightForeArm") ++diagnostics;
  EXPECT_EQ(diagnostics, 1);
  EXPECT_TRUE(ragbox::test::logContains("RightForeArm Hit Chest"));
}

TEST_F(FightTest, CooldownIsPerPartOnGameTimeAndBlocksDoNotStartIt) {
  part(*pair.player1, "RightForeArm").getComponent<MainCharController>()->lastPulse = -10.0f;
  strike("LeftUpperArm", 10.0f);
  strike("Chest", 10.0f);
  EXPECT_EQ(landed(), 1);  // the block did not start the cooldown
  strike("Chest", 10.0f);
  EXPECT_EQ(landed(), 1);  // within 0.3 s
  // 14 ticks of 0.02 s make 0.28 s, just short of the wait; the two further ticks below bring it
  // to 0.32 s. Testing either side avoids depending on how the summed time rounds at exactly 0.3.
  for (int i = 0; i < 14; ++i) engine.tick(0.02);
  strike("Chest", 10.0f);
  EXPECT_EQ(landed(), 1);  // 0.28 s later
  engine.tick(0.02);
  engine.tick(0.02);
  strike("Chest", 10.0f);
  EXPECT_EQ(landed(), 2);  // 0.32 s later
  // The other glove has a cooldown of its own.
  auto* leftGlove = part(*pair.player1, "LeftForeArm").getComponent<MainCharController>();
  leftGlove->lastPulse = -10.0f;
  // Game time has not moved since the right glove landed its second hit, so a cooldown shared
  // between the gloves would refuse this one.
  EXPECT_TRUE(leftGlove->caHit());
}

TEST_F(FightTest, KnockDownRules) {
  rb::SceneObject& ground = *arena->findChild("Ring");
  auto touch = [&](rb::SceneObject& solid, rb::SceneObject& other) {
    rb::Contact contact;
    contact.otherObject = &other;
    solid.getComponent<CheckDead>()->onContactBegin(contact);
  };
  // Both touches go through the same handler on the ring, so only the tag of the touching part can
  // make the difference.
  touch(ground, part(*pair.player2, "LeftShin"));
  EXPECT_FALSE(balance(*pair.player2).isDead);  // not a vital part
  touch(ground, part(*pair.player2, "Head"));
  EXPECT_TRUE(balance(*pair.player2).isDead);

  rb::SceneObject* zone = nullptr;
  for (std::size_t i = 0; i < arena->childCount(); ++i)
    if (arena->child(i)->tag() == "MustGameOver") zone = arena->child(i);
  ASSERT_NE(zone, nullptr);
  auto* trigger = zone->getComponent<dead>();
  ASSERT_NE(trigger, nullptr);
  // A foot is not among the vital parts, yet it is enough here: the zone, unlike the ring floor,
  // does not ask which part came in.
  trigger->onTriggerEnter(*part(*pair.player1, "LeftFoot").getComponent<rb::Collider>());
  EXPECT_TRUE(balance(*pair.player1).isDead);
}

TEST_F(FightTest, ControlsOperations) {
  Controls& c1 = controls(*pair.player1);
  Controls& c2 = controls(*pair.player2);
  c1.PrimaryAction();
  EXPECT_TRUE(c1.right->punch);
  EXPECT_FALSE(c1.left->punch);
  EXPECT_TRUE(c1.LegsBalance->IsHitting);
  EXPECT_TRUE(c1.move->stepStarted);
  // The right arm alone punched, yet both arms must get the leave flag, and IsHitting must drop so
  // that the joints can loosen again.
  c1.SecondaryUpAction();  // either release pulls both arms back
  EXPECT_TRUE(c1.left->leave && c1.right->leave);
  EXPECT_FALSE(c1.LegsBalance->IsHitting);

  // Two single punches 0.2 s apart by player 1 set the computer's rhythm; player 2's do not.
  for (int i = 0; i < 10; ++i) engine.tick(0.02);
  c1.PrimaryAction();
  const float before = AI::averageTimePrim;
  for (int i = 0; i < 10; ++i) engine.tick(0.02);
  c1.PrimaryAction();
  EXPECT_NEAR(AI::averageTimePrim, 0.2f, 1e-4f);
  EXPECT_NE(before, AI::averageTimePrim);
  c2.PrimaryAction();
  EXPECT_NEAR(AI::averageTimePrim, 0.2f, 1e-4f);

  // A double punch moves both arms; a dead fighter ignores punches but still times them.
  c2.SecondaryAction();
  EXPECT_TRUE(c2.left->punch && c2.right->punch);
  c1.LegsBalance->isDead = true;
  // Both flags are still set from the earlier punches. Clearing them means that a false value
  // below proves the dead fighter's input set nothing.
  c1.right->punch = false;
  c1.move->stepStarted = false;
  for (int i = 0; i < 5; ++i) engine.tick(0.02);
  c1.PrimaryAction();
  // The 5 ticks since player 1's last punch make 0.1 s, so the interval was measured even though
  // no arm moved.
  EXPECT_NEAR(AI::averageTimePrim, 0.1f, 1e-4f);
  EXPECT_FALSE(c1.right->punch);
  c1.Forwards();
  EXPECT_FALSE(c1.move->stepStarted);
}

TEST_F(FightTest, WalkingStopsInTheAirAndFollowsTheMoveButton) {
  Controls& c1 = controls(*pair.player1);
  c1.OnPointerEnterForward();
  engine.tick(0.001);
  EXPECT_TRUE(c1.move->stepStarted);
  c1.OnPointerExitBackward();
  // The step flag stays set once raised. Cleared by hand, it could only come back if the walk were
  // still held, so the false below shows that leaving the backward button also ends a forward
  // walk.
  c1.move->stepStarted = false;
  engine.tick(0.001);
  EXPECT_FALSE(c1.move->stepStarted);
  // Set directly, with no tick before the calls that read it, so that a frame cannot refresh it
  // from the feet's contacts.
  c1.LegsBalance->IsFlying = true;
  c1.Forwards();
  EXPECT_FALSE(c1.move->stepStarted);
  c1.Backwards();  // being in the air does not stop a step back
  EXPECT_TRUE(c1.move->moveBackward);
}

TEST_F(FightTest, KeyBindingsShareOneKeyboard) {
  Controls& c1 = controls(*pair.player1);
  Controls& c2 = controls(*pair.player2);
  EXPECT_FALSE(c1.is2nd);
  EXPECT_TRUE(c2.is2nd);
  engine.input().pressKey(defaultPlayerKeys(false).primary);
  engine.tick(0.001);
  EXPECT_TRUE(c1.right->punch);
  EXPECT_FALSE(c2.right->punch);
  engine.input().pressKey(defaultPlayerKeys(true).secondary);
  // Player 1's punch key is still down during this frame, so the two fighters are driven from one
  // keyboard at the same time.
  engine.tick(0.001);
  EXPECT_TRUE(c2.left->punch && c2.right->punch);
  EXPECT_TRUE(c2.LegsBalance->IsHitting);
  engine.input().releaseKey(defaultPlayerKeys(true).secondary);
  engine.tick(0.001);
  EXPECT_FALSE(c2.LegsBalance->IsHitting);
  const PlayerKeys a = defaultPlayerKeys(false), b = defaultPlayerKeys(true);
  for (rb::Key k : {a.forwards, a.backwards, a.primary, a.secondary})
    for (rb::Key l : {b.forwards, b.backwards, b.primary, b.secondary}) EXPECT_NE(k, l);
}

TEST_F(FightTest, ARemappedKeyDrivesTheFighterAndTheOldOneNoLongerDoes) {
  rb::PrefStore store;
  // The preferences are a global pointer to this local store, so the test must set it back to null
  // before the store goes out of scope.
  rb::setPreferences(&store);
  Controls& c1 = controls(*pair.player1);
  Controls& c2 = controls(*pair.player2);
  // Player 1 takes player 2's punch key: player 2 gets player 1's old one in exchange.
  ASSERT_TRUE(KeyBindings::bind(0, KeyBindings::Action::Punch, rb::Key::K));
  engine.tick(0.001);
  engine.input().pressKey(rb::Key::F);
  engine.tick(0.001);
  EXPECT_FALSE(c1.right->punch) << "the old key no longer punches for player 1";
  EXPECT_TRUE(c2.right->punch) << "it became player 2's punch key";
  engine.input().releaseKey(rb::Key::F);
  engine.input().pressKey(rb::Key::K);
  engine.tick(0.001);
  EXPECT_TRUE(c1.right->punch);
  engine.input().releaseKey(rb::Key::K);
  engine.tick(0.001);
  // The punch key is the third entry. Player 1's F and player 2's K have changed places there, and
  // the other four entries of each list are untouched.
  EXPECT_EQ(store.getString("keysPlayer1", ""), "D,A,K,G,S");
  EXPECT_EQ(store.getString("keysPlayer2", ""), "Left,Right,F,L,Down");
  KeyBindings::reset();
  EXPECT_EQ(KeyBindings::load(0), KeyBindings::defaults(0));
  rb::setPreferences(nullptr);
}

TEST_F(FightTest, TapToHoldKeepsPunchAndWalkUntilTheNextTap) {
  rb::PrefStore store;
  rb::setPreferences(&store);
  store.setInt("holdToToggle", 1);
  Controls& c1 = controls(*pair.player1);
  const PlayerKeys keys = defaultPlayerKeys(false);
  // Press and release each get a frame of their own, so the controls see the key go down and come
  // up as separate events.
  auto tap = [this](rb::Key key) {
    engine.input().pressKey(key);
    engine.tick(0.001);
    engine.input().releaseKey(key);
    engine.tick(0.001);
  };
  tap(keys.primary);
  EXPECT_TRUE(c1.LegsBalance->IsHitting) << "one tap holds the punch";
  tap(keys.backwards);
  // The key is already up, so if the flag returns after the next frame, the latched walk must have
  // set it and not a key held down.
  c1.move->moveBackward = false;
  engine.tick(0.001);
  EXPECT_TRUE(c1.move->moveBackward) << "one tap keeps walking on later frames";
  tap(keys.primary);
  EXPECT_FALSE(c1.LegsBalance->IsHitting) << "the second tap lets go";
  tap(keys.backwards);
  c1.move->moveBackward = false;
  engine.tick(0.001);
  EXPECT_FALSE(c1.move->moveBackward);
  // Turning the setting off mid-hold lets go as well.
  tap(keys.secondary);
  EXPECT_TRUE(c1.LegsBalance->IsHitting);
  store.setInt("holdToToggle", 0);
  engine.tick(0.001);
  EXPECT_FALSE(c1.LegsBalance->IsHitting);
  rb::setPreferences(nullptr);
}

TEST(KeyBindingsTest, DamagedStoredKeysReadAsTheDefaults) {
  // In order: a key too few, a key too many, an unknown name, the same key twice, the reserved
  // Escape, and five empty names. One bad entry discards the whole list; the good keys beside it
  // are not kept.
  const char* damaged[] = {"D,A,F,G",        "D,A,F,G,S,T",    "D,A,Nope,G,S",
                           "D,D,F,G,S",      "D,A,F,G,Escape", ",,,,"};
  rb::PrefStore store;
  rb::setPreferences(&store);
  for (const char* value : damaged) {
    SCOPED_TRACE(value);
    store.setString("keysPlayer1", value);
    EXPECT_EQ(KeyBindings::load(0), KeyBindings::defaults(0));
  }
  store.setString("keysPlayer1", "W,Q,J,K,Space");
  // A valid list is read as stored, which shows that load does not simply return the defaults each
  // time. Index 2 is the punch key.
  EXPECT_EQ(KeyBindings::load(0)[2], rb::Key::J);
  EXPECT_FALSE(KeyBindings::bind(0, KeyBindings::Action::Crouch, rb::Key::Escape));
  rb::setPreferences(nullptr);
}

// An interval that is copied gives half of itself: 0.3 s becomes a wait of 0.15 s, below the 0.2 s
// minimum passed in, so the range does not clamp it. Intervals too short or too long to copy fall
// back to a wait within the range.
TEST_F(FightTest, ComputerWaitsFollowTheHumansQuickRhythm) {
  AI& ai = *pair.player2->getComponent<AI>();
  struct Case {
    float interval;
    bool copied;
  };
  const Case cases[] = {{0.3f, true}, {0.2f, true}, {0.1f, false}, {0.36f, false}, {1.0f, false}};
  for (const Case& c : cases) {
    // Repeated because the uncopied wait is only required to lie between its bounds and may differ
    // from call to call.
    for (int i = 0; i < 20; ++i) {
      const float wait = ai.comboWait(c.interval, 0.2f, 0.4f);
      if (c.copied) {
        EXPECT_FLOAT_EQ(wait, c.interval / 2.0f);
      } else {
        EXPECT_GE(wait, 0.2f);
        EXPECT_LE(wait, 0.4f);
      }
    }
  }
}

TEST_F(FightTest, FarApartTheComputerOnlyWalks) {
  AI& ai = *pair.player2->getComponent<AI>();
  ai.OpponentChest = fighterChest(*pair.player1);
  ai.setEnabled(true);
  int punches = 0;
  // 75 ticks of 0.02 s cover 1.5 s. punchesThrown is a running count, so its last reading covers
  // the whole stretch.
  for (int i = 0; i < 75; ++i) {
    engine.tick(0.02);
    punches = controls(*pair.player2).punchesThrown;
  }
  EXPECT_EQ(punches, 0);  // the chests start 6.28 apart
  EXPECT_TRUE(ai.HoldingDistance == 0.0f || ai.HoldingDistance == 2.0f);
}

}  // namespace

namespace {

TEST(BoutToolTest, SameSeedGivesTheSameBoutAndBadArgumentsExitTwo) {
  // The bout is limited to 8 seconds, and the seed is the only source of variation named here, so
  // two runs must agree down to the hash of their final state.
  const std::vector<std::string> args = {"lab",    "bout", "--p1",          "2", "--p2", "6",
                                         "--seed", "7",    "--max-seconds", "8"};
  const auto first = ragbox::test::runRagbox(args);
  const auto second = ragbox::test::runRagbox(args);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const rb::Json a = rb::Json::parse(first.out);
  const rb::Json b = rb::Json::parse(second.out);
  EXPECT_EQ(a["state_hash"], b["state_hash"]);
  EXPECT_EQ(a["p1"], b["p1"]);
  EXPECT_FALSE(a["nan"].get<bool>());
  // The small margin allows for rounding in a time added up from many steps.
  EXPECT_LE(a["seconds"].get<double>(), 8.0 + 1e-6);
  // Each list breaks the command line in one way: a fighter number out of range, a missing --p2,
  // an arena that is not a number, an option that is not accepted, and an unknown tool. All must
  // exit with 2 and explain themselves on the error stream.
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"lab", "bout", "--p1", "9", "--p2", "0"},
           {"lab", "bout", "--p1", "0"},
           {"lab", "bout", "--p1", "0", "--p2", "1", "--arena", "x"},
           {"lab", "bout", "--p1", "0", "--p2", "1", "--speed", "3"},
           {"lab", "nosuchtool"}}) {
    const auto r = ragbox::test::runRagbox(bad);
    EXPECT_EQ(r.exitCode, 2) << bad.back();
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
