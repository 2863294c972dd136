/*
 * Runs the physics layer through small scenes and checks what comes out: settings parsing, bodies
 * and forces, layer filtering and contact messages, joints and solver effort, and the refusal of
 * bad physics fields in templates. Most tests add objects to the fixture's engine, advance it with
 * step, then read poses, velocities or the shared journal. Expected figures rest on a step of 0.02
 * seconds, so step(50) is one second. Contact tests take their layer rules from the game's
 * settings file, while the solver tests build a world of their own with chosen iteration counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/physics_fixture.h"
#include "platform/physics/constant_force.h"
#include "platform/core/log.h"
#include "platform/physics/physics_components.h"
#include "platform/core/templates.h"
#include "support/test_support.h"

namespace ragbox::test {

// Returns the component itself, so a caller can go on configuring it, as the trigger test does.
// The size is the full edge length, not half of it: the knob of size 0.5 centred at y = 5 is hit
// from above at 5.25.
rb::BoxCollider& PhysicsFixture::addBox(rb::SceneObject& o, const rb::Vec3& size) {
  auto& c = o.addComponent<rb::BoxCollider>();
  c.setSize(size);
  return c;
}

namespace {

using rb::Vec3;

// Settings files

// The fighters' layer rule lives in the game's physics.json alone, so the built-in matrix lets
// every layer meet every other.
TEST(PhysicsSettingsTest, DefaultsLetEveryLayerCollide) {
  rb::PhysicsSettings s;
  // The pairs 8/8 and 9/9 are the ones the game's file switches off, so a rule built into the
  // defaults would show up here.
  EXPECT_TRUE(s.layersCollide(8, 8));
  EXPECT_TRUE(s.layersCollide(9, 9));
  EXPECT_TRUE(s.layersCollide(8, 9));
  EXPECT_TRUE(s.layersCollide(8, 0));
  EXPECT_TRUE(s.layersCollide(0, 0));
}

// A refused text must do two things: give a message that starts with the file name and the field,
// and leave the caller's settings as they were.
TEST(PhysicsSettingsTest, BadFilesAreRefusedNamingTheFieldAndChangeNothing) {
  struct Case {
    const char* json;
    const char* error;  // the start of the message after the file name
  };
  // The pair lists also check the reported index: in [[8, 8], [9, -1]] the first entry is good, so
  // the message has to name entry 1, while a bare [8, 8] already fails at entry 0 because 8 is not
  // a pair.
  const Case cases[] = {
      {R"({"solverIterations": 0})", "solverIterations: expected a whole number from 1 to 200"},
      {R"({"solverIterations": 2.5})", "solverIterations: expected a whole number"},
      {R"({"solverIterations": "20"})", "solverIterations: expected a whole number"},
      {R"({"gravity": [0, -9.81]})", "gravity: expected [x, y, z]"},
      {R"({"drag": 1.5})", "drag: expected a number from 0 to 1, found 1.5"},
      {R"({"jointStopErp": 0})", "jointStopErp: expected a number above 0"},
      {R"({"splitImpulse": 1})", "splitImpulse: expected true or false"},
      {R"({"residualThreshold": -1})", "residualThreshold: expected a number from 0 to"},
      {R"({"ignoreCollisions": [[8, 32]]})", "ignoreCollisions[0]: expected a [layer, layer] pair"},
      {R"({"ignoreCollisions": [[8, 8], [9, -1]]})", "ignoreCollisions[1]: expected"},
      {R"({"ignoreCollisions": [8, 8]})", "ignoreCollisions[0]: expected"},
      {R"({"ignoreCollisions": 8})", "ignoreCollisions: expected a list"},
      {R"({"solverIteration": 20})",
       "solverIteration: unknown field (did you mean solverIterations?); expected one of"},
      {R"({"gravityScale": 2})", "gravityScale: unknown field; expected one of angularDrag,"},
      {R"([0, -9.81, 0])", "expected a JSON object"},
  };
  for (const Case& c : cases) {
    rb::PhysicsSettings out;
    // A marker that no case supplies. A parser that wrote its results, or reset the settings,
    // before finding the fault would change it.
    out.solverIterations = 7;
    std::string error;
    EXPECT_FALSE(rb::PhysicsSettings::fromJson(rb::Json::parse(c.json), "physics.json", out, error))
        << c.json;
    // rfind with a start position of 0 can match only at the front, so this is a prefix test. The
    // rest of the message may be reworded without breaking it.
    EXPECT_EQ(error.rfind(std::string("physics.json: ") + c.error, 0), 0u) << error;
    EXPECT_EQ(out.solverIterations, 7) << c.json;
  }
  // A file that is not JSON, or not there, is named too.
  TempDir dir;
  rb::PhysicsSettings out;
  std::string error;
  // The trailing comma alone makes this invalid JSON; the field and its value would otherwise be
  // accepted.
  writeFile(dir / "physics.json", R"({"drag": 0.1,})");
  EXPECT_FALSE(rb::PhysicsSettings::loadFile(dir / "physics.json", out, error));
  EXPECT_EQ(error.rfind((dir / "physics.json").string() + ": not valid JSON", 0), 0u) << error;
  EXPECT_FALSE(rb::PhysicsSettings::loadFile(dir / "none.json", out, error));
  EXPECT_EQ(error, (dir / "none.json").string() + ": cannot be read");
}

// Pins the layer rule that the contact tests below depend on. The load is an ASSERT because the
// later checks would mean nothing on settings that were never read.
TEST(PhysicsSettingsTest, TheGameSettingsFileLoads) {
  rb::PhysicsSettings s;
  std::string error;
  ASSERT_TRUE(rb::PhysicsSettings::loadFile(assetDir() / "settings" / "physics.json", s, error))
      << error;
  EXPECT_EQ(s.solverIterations, 20);
  EXPECT_FALSE(s.layersCollide(8, 8));
  EXPECT_FALSE(s.layersCollide(9, 9));
  EXPECT_TRUE(s.layersCollide(8, 9));
}

TEST(PhysicsSettingsTest, AnIgnoreListReplacesTheDefaultMatrix) {
  rb::PhysicsSettings s;
  std::string error;
  ASSERT_TRUE(rb::PhysicsSettings::fromJson(rb::Json::parse(R"({"ignoreCollisions": [[3, 5]]})"),
                                            "p.json", s, error));
  // The file gives the pair as [3, 5] and the question is put as (5, 3), so an ignored pair has to
  // hold in both orders.
  EXPECT_FALSE(s.layersCollide(5, 3));
  EXPECT_TRUE(s.layersCollide(8, 8));
}

// Bodies, poses and membership

class BodyTest : public PhysicsFixture {};

// The box is placed in world coordinates although it has a parent: it starts at world x = 0 and is
// still there after landing, while the holder stands at x = 2.
TEST_F(BodyTest, AFallingBodyRestsOnTheFloorAndItsParentRelativePoseFollows) {
  floor(0.0f);
  rb::SceneObject& holder = engine.createObject("Holder");
  holder.setPosition(Vec3(2, 1, 0));
  holder.setEulerAngles(Vec3(0, 90, 0));
  rb::SceneObject& b = box("Box", Vec3(0, 3, 0), 2.0f, 0, &holder);
  // 150 steps are 3 seconds. The fall from 3 to 0.25 takes about 0.75 seconds, which leaves the
  // rest for settling before the speed is checked.
  step(150);
  EXPECT_NEAR(b.position().y, 0.25f, 0.02f);
  EXPECT_NEAR(b.position().x, 0.0f, 1e-3f);
  // The object's local pose is relative to its (turned, moved) parent.
  EXPECT_NEAR(b.localPosition().y, -0.75f, 0.02f);
  // The box lies 2 below the holder along world x. A turn of 90 degrees about y carries local +z
  // to world +x, so that offset reads as z = -2 locally; the height works out as 0.25 - 1 = -0.75.
  EXPECT_NEAR(b.localPosition().z, -2.0f, 1e-3f);
  EXPECT_LT(glm::length(b.getComponent<rb::RigidBody>()->velocity()), 0.05f);
}

TEST_F(BodyTest, AnInactiveObjectsBodyWaitsAndJoinsWhereItsObjectIsWhenActivated) {
  floor(0.0f);
  rb::SceneObject& group = engine.createObject("Group");
  rb::SceneObject& b = box("Box", Vec3(0, 2, 0), 1.0f, 0, &group);
  // Switched off before the first step, so the body has not been simulated at all when the group
  // is moved.
  group.setActive(false);
  step(20);
  auto* body = b.getComponent<rb::RigidBody>();
  EXPECT_FALSE(body->simulated());
  EXPECT_FLOAT_EQ(b.position().y, 2.0f);
  // Moving the group by (5, 1, 0) takes the waiting box from (0, 2, 0) to (5, 3, 0). The one step
  // after activation drops it by about 9.81 * 0.02 * 0.02 = 0.004, hence a height just under 3; a
  // body that joined at its old place would be at x = 0.
  group.setPosition(Vec3(5, 1, 0));
  group.setActive(true);
  step(1);
  EXPECT_TRUE(body->simulated());
  EXPECT_NEAR(b.position().x, 5.0f, 1e-4f);
  EXPECT_LT(b.position().y, 3.0f);
  EXPECT_GT(b.position().y, 2.9f);
}

TEST_F(BodyTest, APoseWrittenByGameCodeMovesTheBody) {
  rb::SceneObject& b = box("Box", Vec3(0, 10, 0));
  auto* body = b.getComponent<rb::RigidBody>();
  body->setUseGravity(false);
  body->setVelocity(Vec3(1, 0, 0));
  step(1);
  b.setPosition(Vec3(-4, 2, 0));
  b.setRotation(rb::quatFromEulerDegrees(Vec3(0, 45, 0)));
  step(1);
  // The step after the write still moves the body, so x is the written -4 plus one step of travel,
  // about 0.02. Using the measured speed instead of 1 keeps any damping out of the sum.
  EXPECT_NEAR(body->position().x, -4.0f + 0.02f * body->velocity().x, 1e-3f);
  EXPECT_NEAR(body->position().y, 2.0f, 1e-4f);
  EXPECT_NEAR(glm::degrees(glm::angle(body->rotation())), 45.0f, 0.01f);
  // The velocity survives the move.
  EXPECT_NEAR(body->velocity().x, 1.0f, 0.01f);
}

TEST_F(BodyTest, ForceModesChangeVelocityByTheirOwnRule) {
  struct Case {
    rb::ForceMode mode;
    float expectedSpeed;  // after one step, for a 2 kg body pushed with 10
  };
  // With a push of 10 on 2 kg: Force gives 10 / 2 * 0.02 = 0.1, Acceleration ignores mass and
  // gives 0.2, Impulse ignores the step length and gives 5, and VelocityChange ignores both and
  // gives 10.
  const Case cases[] = {{rb::ForceMode::Force, 10.0f / 2.0f * 0.02f},
                        {rb::ForceMode::Acceleration, 10.0f * 0.02f},
                        {rb::ForceMode::Impulse, 10.0f / 2.0f},
                        {rb::ForceMode::VelocityChange, 10.0f}};
  int i = 0;
  for (const Case& c : cases) {
    // The boxes stay in the scene for the whole loop, so each starts 3 further along x, out of
    // reach of those already moving.
    rb::SceneObject& b = box("Box" + std::to_string(i), Vec3(float(i) * 3.0f, 10, 0), 2.0f);
    ++i;
    auto* body = b.getComponent<rb::RigidBody>();
    body->setUseGravity(false);
    body->setDrag(0.0f);
    // Steps once before the push, so that the force meets a body that is already being simulated.
    step(1);
    body->addRelativeForce(Vec3(10, 0, 0), c.mode);
    step(1);
    EXPECT_NEAR(glm::length(body->velocity()), c.expectedSpeed, 1e-3f) << int(c.mode);
  }
}

TEST_F(BodyTest, RelativeForcesPushAlongTheBodysOwnAxes) {
  rb::SceneObject& b = box("Box", Vec3(0, 10, 0));
  b.setEulerAngles(Vec3(0, 90, 0));
  auto* body = b.getComponent<rb::RigidBody>();
  body->setUseGravity(false);
  body->setDrag(0.0f);
  step(1);
  // VelocityChange leaves out mass and step length, so the expected speed is simply the length of
  // the push.
  body->addRelativeForce(Vec3(0, 0, 1), rb::ForceMode::VelocityChange);
  step(1);
  // Turned 90 degrees about y, the body's forward is the world's +x.
  EXPECT_NEAR(body->velocity().x, 1.0f, 1e-3f);
  EXPECT_NEAR(body->velocity().z, 0.0f, 1e-3f);
}

TEST_F(BodyTest, AngularSpeedIsCappedAfterEachStep) {
  rb::SceneObject& b = box("Spinner", Vec3(0, 10, 0));
  auto* body = b.getComponent<rb::RigidBody>();
  body->setUseGravity(false);
  body->setMaxAngularVelocity(10.0f);
  step(1);
  // Asks for a spin of 100 in a single step, ten times the cap, so the result can be 10 only if
  // the cap is applied.
  body->addTorque(Vec3(0, 100, 0), rb::ForceMode::VelocityChange);
  step(1);
  EXPECT_NEAR(glm::length(body->angularVelocity()), 10.0f, 1e-3f);
}

TEST_F(BodyTest, NonFinitePushesAreRefusedAndTheBodyStaysFinite) {
  rb::SceneObject& b = box("Box", Vec3(0, 10, 0));
  auto* body = b.getComponent<rb::RigidBody>();
  step(1);
  // Both ways in are tried, a force and a velocity written directly. Gravity stays on, so the body
  // still moves during the next steps; an infinite or NaN value that got through would reach its
  // position.
  body->addForce(Vec3(NAN, 0, 0));
  body->setVelocity(Vec3(INFINITY, 0, 0));
  step(2);
  EXPECT_TRUE(std::isfinite(b.position().x));
  EXPECT_EQ(world.nonFiniteBodyCount(), 0u);
}

TEST_F(BodyTest, ConstantForcesPushEveryStepAndInTheBodyFrame) {
  rb::SceneObject& b = box("Box", Vec3(0, 10, 0), 2.0f);
  b.setEulerAngles(Vec3(0, 90, 0));
  auto* body = b.getComponent<rb::RigidBody>();
  body->setDrag(0.0f);
  auto& push = b.addComponent<rb::ConstantForce>();
  // Holds the weight up exactly and pushes forward, which is world +x for this body.
  push.setForce(Vec3(0, 2.0f * 9.81f, 0));
  push.setRelativeForce(Vec3(0, 0, 2.0f));
  // The forces are set once and must act on each of the 50 steps. Along the body's forward, 2 / 2
  // kg gives an acceleration of 1, so one second brings the speed to 1.
  step(50);
  EXPECT_NEAR(body->velocity().y, 0.0f, 1e-3f);
  EXPECT_NEAR(body->velocity().x, 1.0f, 1e-3f);
}

TEST_F(BodyTest, ARaycastFindsTheColliderThroughItsBodysBackPointer) {
  floor(0.0f);
  rb::SceneObject& b = box("Box", Vec3(0, 5, 0));
  // Kinematic, so gravity does not lower the body before the ray is cast and the expected hit
  // height stays exact.
  b.getComponent<rb::RigidBody>()->setKinematic(true);
  // A second collider on a child of the body makes its shape a compound.
  rb::SceneObject& knob = engine.createObject("Knob", &b);
  knob.setLocalPosition(Vec3(2, 0, 0));
  rb::BoxCollider& knobCollider = addBox(knob, Vec3(0.5f));
  step(1);
  // The ray comes down at x = 2, clear of the parent's box, and meets the knob's top at 5 + 0.25.
  // The hit must name the knob's own collider and object, but the rigid body of the parent that
  // carries it.
  auto hit = world.raycast(Vec3(2, 10, 0), Vec3(0, -1, 0), 20.0f);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider, &knobCollider);
  EXPECT_EQ(hit->rigidBody, b.getComponent<rb::RigidBody>());
  EXPECT_EQ(hit->object, &knob);
  EXPECT_NEAR(hit->point.y, 5.25f, 1e-3f);
  // The mask 1u << 5 admits layer 5 alone, and this test puts nothing there.
  auto miss = world.raycast(Vec3(8, 10, 0), Vec3(0, -1, 0), 20.0f, 1u << 5);
  EXPECT_FALSE(miss);
}

// Layers and contacts

// The game's own layer matrix, in which each fighter's layer (8 and 9) does not meet itself.
rb::PhysicsSettings gameSettings() {
  rb::PhysicsSettings s;
  std::string error;
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in a
  // function that returns one. A failed load is therefore reported, and the function still returns
  // s.
  EXPECT_TRUE(rb::PhysicsSettings::loadFile(assetDir() / "settings" / "physics.json", s, error))
      << error;
  return s;
}

// Runs its scenes under the game's layer matrix instead of the default one, which would let 8/8
// and 9/9 collide. Objects passed to record write their contact messages into the one shared
// journal.
class ContactTest : public PhysicsFixture {
 protected:
  ContactTest() : PhysicsFixture(gameSettings()) {}
  // Handing each recorder the same list is what makes the order of messages between different
  // objects comparable.
  ContactRecorder& record(rb::SceneObject& o) { return o.addComponent<ContactRecorder>(&journal); }
};

// There is no floor. The lower box is kinematic with its top at 0.5, so an upper box that meets it
// rests at 0.75, and one that does not falls past it, about 7 in the 1.2 seconds of 60 steps.
TEST_F(ContactTest, LayerMatrixDecidesWhichBodiesMeet) {
  struct Case {
    int lower, upper;
    bool meet;
  };
  const Case cases[] = {{8, 8, false}, {9, 9, false}, {8, 9, true}, {0, 8, true}};
  float x = 0.0f;
  for (const Case& c : cases) {
    rb::SceneObject& low = box("Low", Vec3(x, 0.25f, 0), 1.0f, c.lower);
    low.getComponent<rb::RigidBody>()->setKinematic(true);
    rb::SceneObject& high = box("High", Vec3(x, 1.0f, 0), 1.0f, c.upper);
    step(60);
    if (c.meet) {
      EXPECT_NEAR(high.position().y, 0.75f, 0.02f) << c.lower << "/" << c.upper;
    } else {
      EXPECT_LT(high.position().y, 0.0f) << c.lower << "/" << c.upper;
    }
    // Both boxes are removed at once, and the next pair is built 5 further along, so no pair can
    // touch the one before it.
    engine.destroyImmediately(low);
    engine.destroyImmediately(high);
    x += 5.0f;
  }
}

TEST_F(ContactTest, ALayerChangedAfterCreationTakesEffect) {
  rb::SceneObject& low = box("Low", Vec3(0, 0.25f, 0), 1.0f, 8);
  low.getComponent<rb::RigidBody>()->setKinematic(true);
  rb::SceneObject& high = box("High", Vec3(0, 1.0f, 0), 1.0f, 9);
  step(1);
  // At creation the pair is 8/9, which collides. One step has lowered the upper box by only about
  // 0.004 of the 0.25 gap, so the layers become 8/8 before the boxes have touched.
  high.setLayer(8);
  step(60);
  EXPECT_LT(high.position().y, 0.0f);
}

TEST_F(ContactTest, BeginAndEndReachBothSidesInAStableOrder) {
  rb::SceneObject& ground = floor(0.0f);
  ground.setTag("Ground");
  record(ground);
  rb::SceneObject& a = box("A", Vec3(-1, 0.6f, 0));
  rb::SceneObject& b = box("B", Vec3(1, 0.6f, 0));
  record(a);
  record(b);
  // The drop from 0.6 to the resting height of 0.25 takes about 0.27 seconds, so 30 steps cover
  // the landing and some rest. Since the journal is compared whole, a begin repeated while the
  // boxes lie still would fail the test.
  step(30);
  // Both land in the same step; the pairs come in the order the colliders were made: the
  // floor's first, then A's, then B's, each pair told to its first collider's side first.
  const std::vector<std::string> landed = {"Floor:begin:A", "A:begin:Floor", "Floor:begin:B",
                                           "B:begin:Floor"};
  EXPECT_EQ(journal, landed);
  // The normal points from the other collider towards the receiving one.
  auto* recorder = b.getComponent<ContactRecorder>();
  ASSERT_FALSE(recorder->lastBegin.points.empty());
  EXPECT_GT(recorder->lastBegin.points.front().normal.y, 0.9f);
  // With several colliders in play, the receiver must find its own one in this field and not the
  // floor's.
  EXPECT_EQ(recorder->lastBegin.thisCollider, b.getComponent<rb::Collider>());

  journal.clear();
  // Both boxes are lifted well clear of the floor, so a single step is enough for the contacts to
  // end, and they end in the same order as they began.
  a.setPosition(Vec3(-1, 3, 0));
  b.setPosition(Vec3(1, 3, 0));
  step(1);
  const std::vector<std::string> lifted = {"Floor:end:A", "A:end:Floor", "Floor:end:B",
                                           "B:end:Floor"};
  EXPECT_EQ(journal, lifted);
}

TEST_F(ContactTest, AnObjectLeavingTheSimulationEndsItsContactsOnce) {
  floor(0.0f);
  rb::SceneObject& a = box("A", Vec3(0, 0.25f, 0));
  rb::SceneObject& b = box("B", Vec3(0, 0.75f, 0));
  rb::SceneObject& c = box("C", Vec3(3, 0.25f, 0));
  rb::SceneObject& d = box("D", Vec3(3, 0.75f, 0));
  record(a);
  record(c);
  step(5);
  // Drops the begin lines from the stacks settling. Only A and C carry recorders, so the lines
  // that follow can come only from the two lower boxes.
  journal.clear();
  // Two ways of leaving are compared: B is destroyed and D is merely switched off. Either way the
  // box underneath must hear one end, not one for each of the five steps.
  engine.destroy(b);
  d.setActive(false);
  step(5);
  const std::vector<std::string> ended = {"A:end:B", "C:end:D"};
  EXPECT_EQ(journal, ended);
  EXPECT_EQ(world.bodyCount(), 3u);
  // A collider removed outright says nothing at all, and nothing dangles.
  journal.clear();
  // D comes back resting on C and begins a new contact. Its immediate destruction then adds no end
  // line, so the journal holds that begin alone.
  d.setActive(true);
  step(2);
  engine.destroyImmediately(d);
  step(2);
  EXPECT_EQ(journal, std::vector<std::string>{"C:begin:D"});
}

TEST_F(ContactTest, TriggersReportEntryToBothSidesAndPushNothing) {
  rb::SceneObject& zone = engine.createObject("Zone");
  zone.setPosition(Vec3(0, 0, 0));
  // The zone reaches from -0.5 to 0.5 in height, and the box falls through it from y = 2.
  addBox(zone, Vec3(4, 1, 4)).setTrigger(true);
  record(zone);
  rb::SceneObject& b = box("Faller", Vec3(0, 2, 0));
  record(b);
  step(60);
  EXPECT_LT(b.position().y, -2.0f);
  // The box spends several steps inside and has left again by the end, yet the journal holds one
  // entry line for each side: staying and leaving write nothing.
  const std::vector<std::string> entered = {"Zone:trigger:Faller", "Faller:trigger:Zone"};
  EXPECT_EQ(journal, entered);
}

// Joints

class JointTest : public PhysicsFixture {
 protected:
  // A bar hanging from a fixed support by a joint at its top end, pushed sideways to swing.
  rb::SceneObject& hangingBar(rb::SceneObject*& support) {
    // The bar is 2 long and centred at y = 4, so its top end is at the support's centre, y = 5.
    // That is the local anchor (0, 1, 0) the tests give to the joint they add themselves; no joint
    // is made here.
    support = &box("Support", Vec3(0, 5, 0));
    support->getComponent<rb::RigidBody>()->setKinematic(true);
    support->setLayer(8);
    rb::SceneObject& bar = box("Bar", Vec3(0, 4, 0), 1.0f, 8, nullptr, Vec3(0.1f, 2.0f, 0.1f));
    return bar;
  }
};

TEST_F(JointTest, HingeAngleFollowsTheChildAndAPositiveMotorRaisesIt) {
  rb::SceneObject* support = nullptr;
  rb::SceneObject& bar = hangingBar(support);
  // Without gravity the motor alone turns the bar, so the angle is just speed times time.
  bar.getComponent<rb::RigidBody>()->setUseGravity(false);
  auto& hinge = bar.addComponent<rb::HingeJoint>();
  hinge.setAnchor(Vec3(0, 1, 0));
  hinge.setAxis(Vec3(1, 0, 0));
  hinge.setConnectedBody(support->getComponent<rb::RigidBody>());
  hinge.setUseMotor(true);
  hinge.setMotor(rb::JointMotor{90.0f, 1000.0f, false});
  step(25);
  // Half a second at 90 degrees per second.
  EXPECT_NEAR(hinge.angle(), 45.0f, 3.0f);
  EXPECT_NEAR(hinge.velocity(), 90.0f, 3.0f);
  // A positive turn about +x takes the hanging bar's lower end towards -z.
  EXPECT_LT(bar.position().z, -0.5f);
  // The bar stands near 45 degrees, already beyond the new upper limit of 20, and the motor still
  // drives it upwards. The limit must therefore bring it back and then hold it against the motor.
  hinge.setUseLimits(true);
  hinge.setLimits(rb::JointLimits{-10.0f, 20.0f});
  step(25);
  EXPECT_NEAR(hinge.angle(), 20.0f, 2.0f);
}

TEST_F(JointTest, CharacterJointLimitsWrittenDuringAStepTakeEffect) {
  rb::SceneObject* support = nullptr;
  rb::SceneObject& bar = hangingBar(support);
  auto& joint = bar.addComponent<rb::CharacterJoint>();
  joint.setAnchor(Vec3(0, 1, 0));
  joint.setConnectedBody(support->getComponent<rb::RigidBody>());
  // A wide twist range lets the push swing the bar freely before the limits are tightened.
  joint.setLowTwistLimit({-90.0f, 0.0f, 0.0f});
  joint.setHighTwistLimit({90.0f, 0.0f, 0.0f});
  // The lower end pushed towards +z turns the bar negatively about the twist axis (+x).
  step(1);
  bar.getComponent<rb::RigidBody>()->addForceAtPosition(
      Vec3(0, 0, 3), bar.position() - Vec3(0, 1, 0), rb::ForceMode::Impulse);
  step(8);
  EXPECT_LT(joint.angles().x, -15.0f);
  // The support does not turn and the push lies in the plane across the twist axis, so the bar's
  // whole rotation is twist. glm::angle gives its size without a sign, hence the minus.
  EXPECT_NEAR(joint.angles().x, -glm::degrees(glm::angle(bar.rotation())), 0.5f);

  // A behaviour that stiffens the joint from inside the physics step, as the fighter's balance
  // does while punching.
  struct Stiffener : rb::Behaviour {
    rb::CharacterJoint* joint = nullptr;
    void onPhysicsStep() override {
      // Low and high twist both become 5, which leaves a single allowed angle: the joint has to
      // carry the bar from below -15 up to +5. The low limit is raised while the high one is still
      // 90, so the range is not inverted in between. The swing limits bound both directions, so
      // those angles are checked by size, with half a degree of slack.
      const rb::SoftJointLimit stiff{5.0f, 0.0f, 0.0f};
      joint->setLowTwistLimit(stiff);
      joint->setHighTwistLimit(stiff);
      joint->setSwing1Limit(stiff);
      joint->setSwing2Limit(stiff);
    }
  };
  // The pointer has to be set before the next step, because onPhysicsStep uses it unchecked.
  bar.addComponent<Stiffener>().joint = &joint;
  step(60);
  EXPECT_NEAR(joint.angles().x, 5.0f, 1.0f);
  EXPECT_LE(std::fabs(joint.angles().y), 5.5f);
  EXPECT_LE(std::fabs(joint.angles().z), 5.5f);
}

TEST_F(JointTest, AJointWhoseConnectedBodyIsDestroyedGoesInert) {
  rb::SceneObject* support = nullptr;
  rb::SceneObject& bar = hangingBar(support);
  auto& joint = bar.addComponent<rb::CharacterJoint>();
  joint.setAnchor(Vec3(0, 1, 0));
  joint.setConnectedBody(support->getComponent<rb::RigidBody>());
  step(2);
  EXPECT_TRUE(joint.simulated());
  // Once the support is gone, the joint must drop its pointer to that body and stop holding the
  // bar, which falls from 4 to about 2.2 in the 0.6 seconds that follow.
  engine.destroy(*support);
  step(30);
  EXPECT_FALSE(joint.simulated());
  EXPECT_EQ(joint.connectedBody(), nullptr);
  EXPECT_LT(bar.position().y, 3.5f);
}

// A chain of light links carrying a heavy weight stretches at its joints when the solver gives
// them few iterations: how far the weight sinks below where it was built shows how many the
// joints got.
struct HangingChain {
  // Six links hang end to end, their centres at 9.5, 9.0 and so on down to 7.0, each joined at its
  // top to the body above. The last weighs 40 against 1 for the others, a ratio that an iterative
  // solver converges on slowly.
  explicit HangingChain(const rb::PhysicsSettings& s) : world(s) {
    engine.addSubsystem(world);
    rb::SceneObject& support = engine.createObject("Support");
    support.setPosition(Vec3(0, 10, 0));
    support.addComponent<rb::BoxCollider>().setSize(Vec3(0.5f));
    support.addComponent<rb::RigidBody>().setKinematic(true);
    rb::RigidBody* above = support.getComponent<rb::RigidBody>();
    for (int i = 0; i < 6; ++i) {
      rb::SceneObject& link = engine.createObject("Link" + std::to_string(i));
      link.setLayer(8);
      link.setPosition(Vec3(0, 9.5f - 0.5f * i, 0));
      link.addComponent<rb::BoxCollider>().setSize(Vec3(0.1f, 0.5f, 0.1f));
      link.addComponent<rb::RigidBody>().setMass(i == 5 ? 40.0f : 1.0f);
      auto& joint = link.addComponent<rb::CharacterJoint>();
      joint.setAnchor(Vec3(0, 0.25f, 0));
      joint.setConnectedBody(above);
      joints.push_back(&joint);
      // Hands this link on as the body the next joint connects to; weight ends up at the last link
      // in the same way.
      above = link.getComponent<rb::RigidBody>();
      weight = &link;
    }
  }
  // Steps, and gives how far the weight hangs below where it was built.
  float sagAfter(int steps) {
    for (int i = 0; i < steps; ++i) engine.tick(0.02);
    // The last link was built at 9.5 - 0.5 * 5 = 7.0. If the number or spacing of links changes,
    // this figure must change too.
    return 7.0f - weight->position().y;
  }

  // Declared before the engine, which has it as a subsystem: members are destroyed in reverse
  // order, so the world outlives the engine.
  rb::PhysicsWorld world;
  rb::Engine engine;
  std::vector<rb::Joint*> joints;
  rb::SceneObject* weight = nullptr;
};

rb::PhysicsSettings solverSettings(int iterations, float residualThreshold = 0.0f) {
  rb::PhysicsSettings s;
  s.solverIterations = iterations;
  s.residualThreshold = residualThreshold;
  // The links touch end to end, so layer 8 must not meet itself. Contacts between them would
  // otherwise add to what the joints do, and the sag would no longer measure the joints alone.
  s.setLayersCollide(8, 8, false);
  return s;
}

TEST(SolverIterationsTest, AJointsOwnCountHoldsItFirmerThanTheWorldsAndCanBeChangedBack) {
  HangingChain chain(solverSettings(2));
  const float loose = chain.sagAfter(50);
  // The same chain goes on from its sagged state, so the higher count has to pull the weight back
  // up as well as hold it.
  for (rb::Joint* j : chain.joints) j->setSolverIterations(60);
  const float firm = chain.sagAfter(50);
  EXPECT_GT(loose, 0.01f);
  EXPECT_LT(firm, loose * 0.5f) << loose;
  // A joint rebuilt (its anchor set again) keeps its count.
  chain.joints[2]->setAnchor(Vec3(0, 0.25f, 0));
  EXPECT_NEAR(chain.sagAfter(50), firm, loose * 0.1f);
  // Zero means no count of its own, so the joints go back to the world's 2 and the chain sinks
  // about as far as at first.
  for (rb::Joint* j : chain.joints) j->setSolverIterations(0);
  EXPECT_NEAR(chain.sagAfter(50), loose, loose * 0.2f);
  // Counts out of range are clamped to what a template may give.
  chain.joints[0]->setSolverIterations(500);
  EXPECT_EQ(chain.joints[0]->solverIterations(), 200);
  chain.joints[0]->setSolverIterations(-3);
  EXPECT_EQ(chain.joints[0]->solverIterations(), 0);
}

TEST(SolverIterationsTest, AResidualThresholdStopsTheSolverEarly) {
  const float full = HangingChain(solverSettings(60)).sagAfter(50);
  // So large a threshold that the solver stops after its first iteration.
  const float early = HangingChain(solverSettings(60, 1.0e6f)).sagAfter(50);
  // The yardstick for the early stop: 60 allowed iterations under a huge threshold should sag like
  // a single one.
  const float one = HangingChain(solverSettings(1)).sagAfter(50);
  EXPECT_GT(early, full * 2.0f) << full;
  EXPECT_NEAR(early, one, one * 0.1f);
}

// Templates

TEST(PhysicsTemplateTest, BadPhysicsFieldsAreRefusedWithFileAndPath) {
  // The library is built on this registry, so the component types are registered before any
  // template is checked against them.
  rb::ComponentRegistry registry;
  rb::registerPlatformComponents(registry);
  rb::TemplateLibrary library(registry);
  struct Case {
    const char* text;
    const char* expected;
  };
  // Besides single values out of range, the cases cover a path that leads to no object and a low
  // limit of 30 above a high one of 10. A count of 201 is refused here, although the setter on a
  // live joint clamps such a number.
  const Case cases[] = {
      {R"({"children": [{"name": "Leg", "components": [{"type": "RigidBody", "mass": 0}]}]})",
       "object 'Leg', field 'RigidBody.mass'"},
      {R"({"children": [{"name": "Leg", "components": [{"type": "CapsuleCollider", "direction": 3}]}]})",
       "field 'CapsuleCollider.direction'"},
      {R"({"children": [{"name": "Knee", "components": [{"type": "CharacterJoint",
           "connectedBody": "Thigh"}]}]})",
       "no object at path 'Thigh'"},
      {R"({"children": [{"name": "Knee", "components": [{"type": "CharacterJoint",
           "lowTwistLimit": 30, "highTwistLimit": 10}]}]})",
       "field 'CharacterJoint.lowTwistLimit'"},
      {R"({"children": [{"name": "Knee", "components": [{"type": "CharacterJoint",
           "solverIterations": 201}]}]})",
       "field 'CharacterJoint.solverIterations': expected a whole number of solver iterations"},
      {R"({"children": [{"name": "Elbow", "components": [{"type": "HingeJoint",
           "solverIterations": -1}]}]})",
       "field 'HingeJoint.solverIterations'"},
      {R"({"children": [{"name": "Elbow", "components": [{"type": "HingeJoint",
           "solverIterations": "8"}]}]})",
       "field 'HingeJoint.solverIterations': expected an integer"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string name = "Broken" + std::to_string(i++);
    // Each text is well-formed JSON and must be accepted at this point; the bad field comes to
    // light only in validate. The numbered names keep the templates apart, and the matching file
    // name is looked for in the message.
    ASSERT_TRUE(library.addFromText(name, c.text, name + ".json"));
    auto problem = library.validate(name);
    ASSERT_TRUE(problem) << c.text;
    EXPECT_NE(problem->find(name + ".json"), std::string::npos) << *problem;
    EXPECT_NE(problem->find(c.expected), std::string::npos) << *problem;
  }
}

}  // namespace
}  // namespace ragbox::test
