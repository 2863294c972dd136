#include <gtest/gtest.h>

#include <cmath>

#include "match/fighter_fixture.h"
#include "platform/physics/collider.h"
#include "platform/physics/joints.h"

namespace ragbox::test {
namespace {

using rb::Vec3;

// Two free feet in empty space (no gravity, no drag, 1 kg), so one step's forces show as
// velocities: v = F x 0.02 s. A 100 kg body far off stands for the rest of the fighter: the
// weight the step may lift against.
struct SteppingRig : FighterScene {
  SteppingRig() {
    rb::SceneObject& root = engine->createObject("Player1");
    rb::SceneObject& body = engine->createObject("Body", &root);
    left = &foot(body, "LeftFoot", -0.2f);
    right = &foot(body, "RightFoot", 0.2f);
    trunk = &foot(body, "Trunk", 50.0f);
    trunk->setMass(100.0f);
    balance = &root.addComponent<Balance>();
    balance->IsStanding = false;
    move = &root.addComponent<moveTowards>();
    move->rbLeft = left;
    move->rbRight = right;
    move->value = 200.0f;
    move->BodyBalance = balance;
    step(1);
  }
  rb::RigidBody& foot(rb::SceneObject& parent, const char* name, float x) {
    rb::SceneObject& o = engine->createObject(name, &parent);
    o.setPosition(Vec3(x, 10, 0));
    o.setLayer(8);
    o.addComponent<rb::BoxCollider>().setSize(Vec3(0.1f, 0.08f, 0.26f));
    auto& b = o.addComponent<rb::RigidBody>();
    b.setUseGravity(false);
    b.setDrag(0.0f);
    b.setAngularDrag(0.0f);
    return b;
  }
  void still() {
    for (rb::RigidBody* b : {left, right}) {
      b->setVelocity(Vec3(0.0f));
      b->setAngularVelocity(Vec3(0.0f));
    }
  }
  rb::RigidBody* left = nullptr;
  rb::RigidBody* right = nullptr;
  rb::RigidBody* trunk = nullptr;
  Balance* balance = nullptr;
  moveTowards* move = nullptr;
};

class SteppingTest : public ::testing::Test, public SteppingRig {};

TEST_F(SteppingTest, AForwardRequestFlipsTheLeadAndPushesBothFeet) {
  EXPECT_TRUE(move->leftShift);
  move->PunchedForward();
  move->PunchedForward();  // several requests count as one
  step(1);
  EXPECT_FALSE(move->leftShift);
  // The left foot is lifted now: up 2 x 200 + 300 and forward 200; the right foot is pushed
  // back by half the step force.
  EXPECT_NEAR(left->velocity().y, 700.0f * 0.02f, 1e-3f);
  EXPECT_NEAR(left->velocity().z, 200.0f * 0.02f, 1e-3f);
  EXPECT_NEAR(right->velocity().z, -100.0f * 0.02f, 1e-3f);
  EXPECT_NEAR(right->velocity().y, 0.0f, 1e-3f);
  EXPECT_TRUE(move->moveForward);
}

TEST_F(SteppingTest, ABackwardRequestStartsAtOnceWithOneAndAHalfTimesTheForce) {
  move->PunchedBackWard();
  EXPECT_FALSE(move->leftShift);
  EXPECT_TRUE(move->moveBackward);
  EXPECT_EQ(move->stepStartPos, right->object().localPosition());
  step(1);
  EXPECT_NEAR(left->velocity().y, (3.0f * 200.0f + 300.0f) * 0.02f, 1e-3f);
  EXPECT_NEAR(left->velocity().z, -300.0f * 0.02f, 1e-3f);
  EXPECT_NEAR(right->velocity().z, 150.0f * 0.02f, 1e-3f);
}

TEST_F(SteppingTest, StepsTogetherLiftTheSharedFootOnceAndNeverMoreThanTheFighterWeighs) {
  // A forward and a backward step in the same physics step lift the same foot: it gets the
  // larger lift (900 N), not 700 + 900 N, which once kicked it a metre up and toppled the
  // fighter; and never more than the fighter weighs (a 62 kg fighter: 608 N).
  struct Case {
    float trunkMass;
    float lift;
  };
  for (const Case c : {Case{100.0f, 900.0f}, Case{60.0f, 62.0f * 9.81f}}) {
    SteppingRig t;
    t.trunk->setMass(c.trunkMass);
    t.move->PunchedBackWard();
    t.move->PunchedForward();
    t.step(1);
    rb::RigidBody* lifted = t.move->leftShift ? t.right : t.left;
    EXPECT_NEAR(lifted->velocity().y, c.lift * 0.02f, 1e-2f) << c.trunkMass;
  }
}

TEST_F(SteppingTest, AStepRequestedInTheAirWaitsForTheGround) {
  balance->IsFlying = true;
  move->PunchedForward();
  step(3);
  EXPECT_EQ(glm::length(left->velocity()) + glm::length(right->velocity()), 0.0f);
  EXPECT_TRUE(move->moveForward);
  balance->IsFlying = false;
  step(1);
  EXPECT_GT(left->velocity().y, 0.0f);
}

TEST_F(SteppingTest, AStepEndsWhenTheMeasuredFootHasTravelledItsDistanceAnyWay) {
  // Forward, or across the line the fighter started on: a fighter that had turned used to
  // push one lifted foot for ever, its step measured along z alone.
  for (const Vec3 moved : {Vec3(0, 0, 0.6f), Vec3(0.6f, 0, 0), Vec3(-0.45f, 0, -0.45f)}) {
    SteppingRig t;
    t.move->PunchedForward();
    t.step(1);
    t.still();
    // The measured (right) foot is moved past 0.5 from where the step began.
    t.right->setPosition(t.right->position() + moved);
    t.step(1);
    EXPECT_FALSE(t.move->moveForward) << moved.x << "," << moved.z;
    EXPECT_FALSE(t.move->moveBackward);
    EXPECT_EQ(glm::length(t.left->velocity()), 0.0f);
  }
}

TEST_F(SteppingTest, AStepThatCannotCoverItsDistanceEndsAfterASecond) {
  // A foot held by the opponent's body never covers its distance; the step lets go of it
  // after a second instead of keeping the fighter on one leg for the rest of the round.
  for (const bool forward : {true, false}) {
    SteppingRig t;
    forward ? t.move->PunchedForward() : t.move->PunchedBackWard();
    for (int i = 0; i < 45; ++i) {
      t.step(1);
      t.still();
      t.left->setPosition(Vec3(-0.2f, 10, 0));
      t.right->setPosition(Vec3(0.2f, 10, 0));
    }
    EXPECT_TRUE(forward ? t.move->moveForward : t.move->moveBackward) << forward;
    for (int i = 0; i < 10; ++i) {
      t.still();
      t.step(1);
    }
    EXPECT_FALSE(t.move->moveForward) << forward;
    EXPECT_FALSE(t.move->moveBackward) << forward;
    EXPECT_EQ(glm::length(t.left->velocity()) + glm::length(t.right->velocity()), 0.0f);
  }
}

class ArmTest : public FighterFixture {
 protected:
  ArmTest() : f(fighter(0)) {
    faceMarker(f);
    arm = f.getComponentInChildren<RightPlayer>(true);
    leftArm = f.getComponentInChildren<LeftPlayer>(true);
    step(10);
  }
  rb::SceneObject& f;
  RightPlayer* arm = nullptr;
  LeftPlayer* leftArm = nullptr;
};

TEST_F(ArmTest, TheFirstFrameSwitchesTheMotorsOnButKeepsTheTemplatesSettings) {
  EXPECT_TRUE(arm->shoulderHJ->useMotor());
  EXPECT_TRUE(leftArm->handHJ->useMotor());
  EXPECT_FLOAT_EQ(arm->shoulderJM.force, 10000.0f);
  EXPECT_FLOAT_EQ(leftArm->handJM.force, 1000.0f);
  // The joint still runs with the template's motor until the first Sit or Jump.
  EXPECT_FLOAT_EQ(arm->shoulderHJ->motor().force, 300.0f);
  EXPECT_FLOAT_EQ(arm->shoulderHJ->motor().targetVelocity, 0.0f);
}

TEST_F(ArmTest, PunchAndReleaseInOneStepEndInTheReturnDrive) {
  arm->punch = true;
  arm->leave = true;
  step(1);
  EXPECT_FALSE(arm->punch);
  EXPECT_FALSE(arm->leave);
  EXPECT_FLOAT_EQ(arm->handHJ->motor().targetVelocity, -arm->force);
  EXPECT_FLOAT_EQ(arm->handHJ->motor().force, 10000.0f);
  EXPECT_FLOAT_EQ(arm->timeCheck, static_cast<float>(engine->time()));
}

TEST_F(ArmTest, APunchRightAfterAPullBackIsDropped) {
  // A pull-back 5 ms before the next physics step.
  arm->timeCheck = static_cast<float>(engine->time() + 0.02 - 0.005);
  const rb::JointMotor before = arm->handHJ->motor();
  arm->punch = true;
  step(1);
  EXPECT_FALSE(arm->punch);
  EXPECT_EQ(arm->handHJ->motor(), before);
  // Later ones go through.
  arm->punch = true;
  step(1);
  EXPECT_FLOAT_EQ(arm->handHJ->motor().targetVelocity, arm->force);
}

TEST_F(ArmTest, APunchSwingsTheArmOutAndTheReleaseBringsItBack) {
  const float rest = arm->shoulderHJ->angle();
  arm->punch = true;
  step(25);
  EXPECT_LT(arm->shoulderHJ->angle(), -70.0f);
  // Already beyond the stop: Sit leaves the upper motor still and drives the lower one.
  arm->punch = true;
  step(1);
  EXPECT_FLOAT_EQ(arm->shoulderHJ->motor().targetVelocity, 0.0f);
  EXPECT_FLOAT_EQ(arm->handHJ->motor().targetVelocity, arm->force);
  arm->leave = true;
  step(40);
  EXPECT_NEAR(arm->shoulderHJ->angle(), rest, 10.0f);
}

TEST_F(ArmTest, LookatFacesTheMarkerAndKeepsThePelvisFromSpinning) {
  rb::SceneObject& pelvis = part(f, "Pelvis");
  auto* look = pelvis.getComponent<Lookat>();
  rb::Vec3 to = look->sphere->position() - pelvis.position();
  to.y = 0.0f;
  EXPECT_GT(glm::dot(pelvis.forward(), glm::normalize(to)), 0.999f);
  // Without anything to face it does nothing, and says so once.
  look->sphere = nullptr;
  step(3);
  int said = 0;
  for (const auto& line : rb::log::recentLines())
    if (line.text.find("has no object to face") != std::string::npos) ++said;
  EXPECT_EQ(said, 1);
}

TEST_F(ArmTest, LookatLetsGoOfAnOpponentThatIsGone) {
  rb::SceneObject& pelvis = part(f, "Pelvis");
  auto* look = pelvis.getComponent<Lookat>();
  engine->destroyImmediately(*look->sphere);
  step(3);
  EXPECT_TRUE(logContains("has no object to face"));
}

}  // namespace
}  // namespace ragbox::test
