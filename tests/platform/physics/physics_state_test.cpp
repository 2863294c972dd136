#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/state_buffer.h"
#include "platform/physics/physics_fixture.h"

namespace ragbox::test {
namespace {

using rb::Vec3;

// A small pile that exercises what a saved step must carry: boxes resting on the floor and on
// each other (warm-started contacts), two bodies made of two colliders each that strike each
// other child by child, and a motor-driven hinge. The "input" of each step decides which way
// the two strikers are pushed, as a player's buttons would.
struct Pile : PhysicsFixture {
  using PhysicsFixture::engine;
  using PhysicsFixture::step;
  using PhysicsFixture::world;
  void TestBody() override {}
  Pile() {
    world.setCanonicalCollisions(true);
    floor();
    for (int i = 0; i < 3; ++i) box("Stack" + std::to_string(i), Vec3(0.1f * i, 0.3f + 0.55f * i, 0));
    left = &striker("Left", Vec3(-1.2f, 0.6f, 0));
    right = &striker("Right", Vec3(1.2f, 0.6f, 0));
    rb::SceneObject& arm = box("Arm", Vec3(0, 2.5f, 2), 0.5f);
    auto& hinge = arm.addComponent<rb::HingeJoint>();
    hinge.setAnchor(Vec3(0, 0.5f, 0));
    hinge.setAxis(Vec3(1, 0, 0));
    hinge.setUseMotor(true);
    hinge.setMotor(rb::JointMotor{120.0f, 200.0f, false});
    motor = &hinge;
  }
  // A body of two boxes side by side, on child objects of its own.
  rb::SceneObject& striker(const std::string& name, const Vec3& at) {
    rb::SceneObject& o = engine.createObject(name);
    o.setPosition(at);
    for (int i = 0; i < 2; ++i) {
      rb::SceneObject& part = engine.createObject(name + "Part" + std::to_string(i), &o);
      part.setLocalPosition(Vec3(0, 0.35f * i, 0));
      addBox(part, Vec3(0.4f, 0.3f, 0.4f));
    }
    o.addComponent<rb::RigidBody>().setMass(2.0f);
    return o;
  }
  void play(std::uint32_t input) {
    const float toward = (input & 1) ? 9.0f : -3.0f;
    left->getComponent<rb::RigidBody>()->addForce(Vec3(toward, (input & 4) ? 15.0f : 0.0f, 0),
                                                  rb::ForceMode::Force);
    right->getComponent<rb::RigidBody>()->addForce(Vec3((input & 2) ? -9.0f : 3.0f, 0, 0),
                                                   rb::ForceMode::Force);
    motor->setMotor(rb::JointMotor{(input & 8) ? 200.0f : -150.0f, 200.0f, false});
    step();
  }
  // The scene's objects and the world together, as a match saves them.
  bool save(std::vector<std::uint8_t>& engineBytes, std::vector<std::uint8_t>& physicsBytes,
            std::string& error) {
    engineBytes.clear();
    rb::StateWriter out(engineBytes);
    return engine.saveState(out, error) && world.saveState(physicsBytes, error);
  }
  bool restore(const std::vector<std::uint8_t>& engineBytes,
               const std::vector<std::uint8_t>& physicsBytes, std::string& error) {
    rb::StateReader in(engineBytes);
    return engine.restoreState(in, error) && world.restoreState(physicsBytes, error);
  }
  static std::uint32_t inputAt(int step, std::uint32_t salt) {
    return static_cast<std::uint32_t>((step * 2654435761u + salt) >> 7) & 15u;
  }
  using PhysicsFixture::box;
  rb::SceneObject* left = nullptr;
  rb::SceneObject* right = nullptr;
  rb::HingeJoint* motor = nullptr;
};

// A run that went back to a saved step, played a wrong guess for a while, went back again and
// played the right inputs ends exactly where a run with the right inputs all along does; the
// same for several rewind points and lengths, including rewinds into the middle of the strikers'
// clash and a rewind of zero steps.
TEST(PhysicsStateRollback, RestoreAndReplayMatchesTheRunThatHadTheRightInputs) {
  struct Case {
    int saveAt, wrongSteps;
  };
  const Case cases[] = {{5, 1}, {30, 8}, {45, 12}, {60, 15}, {70, 0}};
  constexpr int kSteps = 110;
  std::uint64_t reference = 0;
  std::vector<rb::PhysicsWorld::BodyHash> referenceBodies;
  {
    Pile run;
    for (int i = 0; i < kSteps; ++i) run.play(Pile::inputAt(i, 0));
    reference = run.world.stateHash();
    referenceBodies = run.world.bodyHashes();
    // The strikers did meet: otherwise the compound contacts were never saved.
    EXPECT_GT(run.world.touchingPairCount(), 4u);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE("save at " + std::to_string(c.saveAt) + ", wrong for " +
                 std::to_string(c.wrongSteps));
    Pile run;
    std::vector<std::uint8_t> objects, saved;
    std::string error;
    for (int i = 0; i < kSteps; ++i) {
      if (i == c.saveAt) {
        ASSERT_TRUE(run.save(objects, saved, error)) << error;
        for (int k = 0; k < c.wrongSteps; ++k) run.play(Pile::inputAt(i + k, 99));
        ASSERT_TRUE(run.restore(objects, saved, error)) << error;
      }
      run.play(Pile::inputAt(i, 0));
    }
    EXPECT_EQ(run.world.stateHash(), reference);
    ASSERT_EQ(run.world.bodyHashes().size(), referenceBodies.size());
    for (std::size_t b = 0; b < referenceBodies.size(); ++b)
      EXPECT_EQ(run.world.bodyHashes()[b].hash, referenceBodies[b].hash)
          << referenceBodies[b].path;
  }
}

TEST(PhysicsStateRollback, SavedStatesThatDoNotFitTheWorldAreRefusedAndChangeNothing) {
  Pile pile;
  rb::PhysicsWorld& world = pile.world;
  auto step = [&pile](int n) { pile.step(n); };
  step(5);
  std::vector<std::uint8_t> saved;
  std::string error;
  ASSERT_TRUE(world.saveState(saved, error)) << error;
  step(5);
  const std::uint64_t before = world.stateHash();

  std::vector<std::uint8_t> cut(saved.begin(), saved.begin() + saved.size() / 2);
  EXPECT_FALSE(world.restoreState(cut, error));
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  EXPECT_FALSE(world.restoreState({1, 2, 3}, error));

  // A body that joined since the save makes the save another world's.
  pile.box("Late", Vec3(3, 1, 3));
  step(1);
  const std::uint64_t withLate = world.stateHash();
  EXPECT_FALSE(world.restoreState(saved, error));
  EXPECT_NE(error.find("bodies"), std::string::npos) << error;
  EXPECT_EQ(world.stateHash(), withLate);
  EXPECT_NE(before, withLate);
}

TEST(PhysicsStateModes, SavingNeedsTheCanonicalModeWhichWaitsForAnEmptyWorld) {
  rb::PhysicsWorld world;
  rb::Engine engine;
  engine.addSubsystem(world);
  std::vector<std::uint8_t> saved;
  std::string error;
  EXPECT_FALSE(world.saveState(saved, error));
  EXPECT_NE(error.find("canonical"), std::string::npos);
  world.setCanonicalCollisions(true);
  EXPECT_TRUE(world.canonicalCollisions());
  EXPECT_TRUE(world.saveState(saved, error)) << error;
  world.setCanonicalCollisions(false);
  EXPECT_FALSE(world.canonicalCollisions());
}

}  // namespace
}  // namespace ragbox::test
