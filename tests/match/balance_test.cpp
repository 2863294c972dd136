#include <gtest/gtest.h>

#include <cmath>

#include "match/fighter_fixture.h"
#include "platform/physics/constant_force.h"
#include "platform/physics/contact.h"
#include "platform/physics/joints.h"

namespace ragbox::test {
namespace {

using rb::Vec3;

TEST(ReduceHealthTest, DropsToZeroBelowNinetyAndNeverPassesOneThirty) {
  struct Case {
    float health, h, expected;
  };
  const Case cases[] = {
      {100.0f, 10.0f, 90.0f},   // 90 is not below 90
      {100.0f, 10.5f, 0.0f},    // below 90 falls straight to 0
      {130.0f, -1.0f, 130.0f},  // capped
      {0.0f, -1.0f, 0.0f},      // a small raise from 0 stays 0
      {0.0f, -95.0f, 95.0f},    // a raise of 90 or more brings it back
      {100.0f, -50.0f, 130.0f}, {120.0f, INFINITY, 0.0f},
      {100.0f, NAN, 100.0f},  // refused: a NaN would reach every balancing force
  };
  rb::Engine engine;
  rb::SceneObject& o = engine.createObject("Player1");
  Balance& balance = o.addComponent<Balance>();
  for (const Case& c : cases) {
    balance.playerHealth = c.health;
    balance.ReduceHealth(c.h);
    EXPECT_FLOAT_EQ(balance.playerHealth, c.expected) << c.health << " - " << c.h;
  }
}

TEST(GroundChangedTest, CallsSubscribersOnceInOrderAndRemovesTheLatestOfAnOwner) {
  GroundChanged event;
  std::string calls;
  int ownerA = 0, ownerB = 0;
  event.add(&ownerA, [&] { calls += "a"; });
  event.add(&ownerB, [&] {
    calls += "b";
    // A subscription made while raising is heard from the next raise on.
    event.add(&ownerB, [&] { calls += "c"; });
  });
  event.raise();
  EXPECT_EQ(calls, "ab");
  calls.clear();
  event.remove(&ownerB);  // the latest of B's: "c"
  event.raise();
  EXPECT_EQ(calls, "ab");
  event.remove(&ownerA);
  event.remove(&ownerA);  // nothing left of A: harmless
  EXPECT_EQ(event.size(), 2u);
}

TEST(GroundCheckTest, CountsGroundContactsAndStartsInTheAir) {
  rb::Engine engine;
  rb::SceneObject& foot = engine.createObject("LeftFoot");
  GroundCheck& leg = foot.addComponent<GroundCheck>();
  rb::SceneObject& floorA = engine.createObject("FloorA");
  rb::SceneObject& floorB = engine.createObject("FloorB");
  rb::SceneObject& wall = engine.createObject("Wall");
  floorA.setTag("Ground");
  floorB.setTag("Ground");
  wall.setTag("Untagged");
  int raised = 0;
  leg.groundEvent.add(&raised, [&] { ++raised; });
  auto touch = [](rb::SceneObject& other) {
    rb::Contact c;
    c.otherObject = &other;
    return c;
  };
  // Nothing has touched the leg yet: it is not standing on anything.
  EXPECT_TRUE(leg.isFlying);
  leg.onContactBegin(touch(floorA));
  leg.onContactBegin(touch(floorB));
  EXPECT_FALSE(leg.isFlying);
  // Leaving one floor keeps the leg on the other; leaving both lifts it.
  leg.onContactEnd(touch(floorA));
  EXPECT_FALSE(leg.isFlying);
  EXPECT_EQ(leg.groundContacts(), 1u);
  leg.onContactEnd(touch(floorB));
  EXPECT_TRUE(leg.isFlying);
  // Other objects are ignored, with no notification; an end without a begin changes nothing.
  leg.onContactBegin(touch(wall));
  leg.onContactEnd(touch(floorA));
  EXPECT_TRUE(leg.isFlying);
  leg.onContactBegin(touch(floorA));
  EXPECT_FALSE(leg.isFlying);
  EXPECT_EQ(raised, 6);
}

class BalanceTest : public FighterFixture {
 protected:
  std::vector<rb::CharacterJoint*> joints(rb::SceneObject& f) {
    return f.getComponentsInChildren<rb::CharacterJoint>(true);
  }
};

TEST_F(BalanceTest, PunchingStiffensEveryJointAndStandingRestoresThem) {
  // On a floor: the airborne state comes from the feet's real contacts.
  ASSERT_NE(engine->instantiate("Arena0"), nullptr);
  rb::SceneObject& f = fighter(0);
  faceMarker(f);
  Balance* balance = f.getComponent<Balance>();
  step(2);
  ASSERT_EQ(balance->initialLimits.size(), joints(f).size());
  ASSERT_EQ(joints(f).size(), 9u);
  balance->IsHitting = true;
  step(1);
  for (rb::CharacterJoint* j : joints(f)) {
    EXPECT_FLOAT_EQ(j->lowTwistLimit().limit, 5.0f);
    EXPECT_FLOAT_EQ(j->highTwistLimit().limit, 5.0f);
    EXPECT_FLOAT_EQ(j->swing1Limit().limit, 5.0f);
    EXPECT_FLOAT_EQ(j->swing2Limit().limit, 5.0f);
  }
  balance->IsHitting = false;
  step(1);
  const auto list = joints(f);
  for (std::size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(list[k]->highTwistLimit(), balance->initialLimits[k][0]);
    EXPECT_EQ(list[k]->lowTwistLimit(), balance->initialLimits[k][1]);
    EXPECT_EQ(list[k]->swing1Limit(), balance->initialLimits[k][2]);
  }
}

TEST_F(BalanceTest, ADeathWhilePunchingZeroesTheForcesRestoresTheJointsAndEndsTheRound) {
  rb::SceneObject& f = fighter(0);
  faceMarker(f);
  Balance* balance = f.getComponent<Balance>();
  step(2);
  balance->IsHitting = true;
  step(1);
  balance->isDead = true;
  step(1);
  for (rb::ConstantForce* force : balance->Forced) EXPECT_EQ(force->force(), Vec3(0.0f));
  const auto list = joints(f);
  for (std::size_t k = 0; k < list.size(); ++k)
    EXPECT_EQ(list[k]->lowTwistLimit(), balance->initialLimits[k][1]);
  EXPECT_TRUE(GlobalValues::ISGameOver);
  EXPECT_EQ(GlobalValues::PlayerDownName, "p1");
  EXPECT_TRUE(logContains("GameOver"));
  EXPECT_TRUE(logContains("Dead Player1"));
}

TEST_F(BalanceTest, OnlyTheFirstOfTwoDeadFightersIsReported) {
  rb::SceneObject& one = fighter(0);
  rb::SceneObject& two = fighter(3, true);
  step(2);
  Balance* b1 = one.getComponent<Balance>();
  Balance* b2 = two.getComponent<Balance>();
  b2->isDead = true;
  b1->isDead = true;
  b2->IsHitting = true;
  step(1);
  // Player 1's balance runs first: it reports; player 2's sees the round over and changes
  // nothing, not even its stiff joints.
  EXPECT_EQ(GlobalValues::PlayerDownName, "p1");
  EXPECT_EQ(b1->Forced[0]->force(), Vec3(0.0f));
  EXPECT_NE(b2->Forced[0]->force(), Vec3(0.0f));
  int reports = 0;
  for (const auto& line : rb::log::recentLines())
    if (line.text.rfind("Dead ", 0) == 0) ++reports;
  EXPECT_EQ(reports, 1);
  for (rb::CharacterJoint* j : joints(two)) EXPECT_NE(j->lowTwistLimit().limit, 5.0f);
}

TEST_F(BalanceTest, AnyNameButPlayer1IsReportedAsP2) {
  rb::SceneObject& f = fighter(2, true);
  f.setName("Player1 ");
  step(1);
  f.getComponent<Balance>()->isDead = true;
  step(1);
  EXPECT_EQ(GlobalValues::PlayerDownName, "p2");
}

TEST_F(BalanceTest, HealthReachesTheForcesWhileStandingOrPunchingButNotInTheAir) {
  ASSERT_NE(engine->instantiate("Arena0"), nullptr);
  rb::SceneObject& f = fighter(0);
  Balance* balance = f.getComponent<Balance>();
  step(1);
  const Vec3 full = balance->Forces[1];
  EXPECT_EQ(balance->Forced[1]->force(), full);
  // Lift the fighter clear of the floor: in the air the forces keep their values.
  f.setPosition(f.position() + Vec3(0, 3, 0));
  step(1);
  balance->playerHealth = 50.0f;
  step(1);
  EXPECT_TRUE(balance->IsFlying);
  EXPECT_EQ(balance->Forced[1]->force(), full);
  // A held punch no longer keeps the full forces once the health has dropped.
  f.setPosition(f.position() - Vec3(0, 3, 0));
  balance->IsHitting = true;
  step(2);
  EXPECT_FALSE(balance->IsFlying);
  EXPECT_EQ(balance->Forced[1]->force(), full * 0.5f);
  balance->playerHealth = 100.0f;
  balance->IsHitting = false;
  step(1);
  EXPECT_EQ(balance->Forced[1]->force(), full);
}

TEST_F(BalanceTest, FullHealthStandsAndNoHealthCollapses) {
  struct Case {
    float health;
    bool stands;
  };
  ASSERT_NE(engine->instantiate("Arena0"), nullptr);
  for (const Case c : {Case{100.0f, true}, Case{0.0f, false}}) {
    rb::SceneObject& f = fighter(0);
    faceMarker(f);
    f.getComponent<Balance>()->playerHealth = c.health;
    rb::SceneObject& head = part(f, "Head");
    const float start = head.position().y - match::kFloorY;
    step(150);
    const float now = head.position().y - match::kFloorY;
    if (c.stands) {
      EXPECT_GT(now, 0.9f * start) << c.health;
    } else {
      EXPECT_LT(now, 0.5f * start) << c.health;
    }
    engine->destroyImmediately(f);
  }
}

TEST_F(BalanceTest, ABalanceWithTooFewForcesStopsItsStepWithAnError) {
  ASSERT_NE(engine->instantiate("Arena0"), nullptr);
  rb::SceneObject& f = fighter(0);
  Balance* balance = f.getComponent<Balance>();
  balance->Forces.resize(2);
  step(3);
  EXPECT_TRUE(logContains("has 2 Forces for 5 Forced"));
  EXPECT_EQ(balance->Forced[1]->force(), balance->Forces[1]);
}

}  // namespace
}  // namespace ragbox::test
