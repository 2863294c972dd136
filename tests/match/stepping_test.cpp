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
class SteppingTest : public FighterFixture {
 protected:
  SteppingTest() {
    rb::SceneObject& root = engine->createObject("Player1");
    rb::SceneObject& body = engine->createObject("Body", &root);
    left = &foot(body, "LeftFoot", -0.2f);
    right = &foot(body, "RightFoot", 0.2f);
    foot(body, "Trunk", 50.0f).setMass(100.0f);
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
  Balance* balance = nullptr;
  moveTowards* move = nullptr;
};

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

TEST_F(SteppingTest, StepsTogetherNeverLiftMoreThanTheFighterWeighs) {
  // A forward and a backward step in the same physics step would lift the same foot by
  // 700 + 900 N; together they may lift no more than the fighter's weight (102 kg).
  move->PunchedBackWard();
  move->PunchedForward();
  step(1);
  rb::RigidBody* lifted = move->leftShift ? right : left;
  EXPECT_NEAR(lifted->velocity().y, 102.0f * 9.81f * 0.02f, 1e-2f);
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

TEST_F(SteppingTest, AStepEndsWhenTheMeasuredFootHasTravelledItsDistance) {
  move->PunchedForward();
  step(1);
  still();
  // The measured (right) foot is moved well past 0.5 forward of where the step began.
  right->setPosition(right->position() + Vec3(0, 0, 0.6f));
  step(1);
  EXPECT_FALSE(move->moveForward);
  EXPECT_FALSE(move->moveBackward);
  EXPECT_EQ(glm::length(left->velocity()), 0.0f);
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
