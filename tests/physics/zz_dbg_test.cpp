/*
 * Prints how a bar hung from a kinematic support by a character joint moves over ten steps after a
 * push; it asserts nothing, so the figures are there to be read.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "physics/physics_fixture.h"
namespace ragbox::test {
namespace {
class Dbg : public PhysicsFixture {};
TEST_F(Dbg, SixDof) {
  rb::SceneObject& support = box("Support", rb::Vec3(0, 5, 0));
  support.getComponent<rb::RigidBody>()->setKinematic(true);
  support.setLayer(8);
  rb::SceneObject& bar =
      box("Bar", rb::Vec3(0, 4, 0), 1.0f, 8, nullptr, rb::Vec3(0.1f, 2.0f, 0.1f));
  auto& joint = bar.addComponent<rb::CharacterJoint>();
  // One above the bar's centre at y 4 is y 5, the centre of the support.
  joint.setAnchor(rb::Vec3(0, 1, 0));
  joint.setConnectedBody(support.getComponent<rb::RigidBody>());
  joint.setLowTwistLimit({-90.0f, 0.0f, 0.0f});
  joint.setHighTwistLimit({90.0f, 0.0f, 0.0f});
  step(1);
  // Pushing along z one unit below the centre turns the bar about the x axis.
  bar.getComponent<rb::RigidBody>()->addForceAtPosition(
      rb::Vec3(0, 0, 3), bar.position() - rb::Vec3(0, 1, 0), rb::ForceMode::Impulse);
  for (int i = 0; i < 10; ++i) {
    step(1);
    auto e = glm::eulerAngles(bar.rotation());
    auto a = joint.angles();
    printf("pos %.3f %.3f %.3f  euler %.1f %.1f %.1f  angles %.1f %.1f %.1f sim %d\n",
           bar.position().x, bar.position().y, bar.position().z, glm::degrees(e.x),
           glm::degrees(e.y), glm::degrees(e.z), a.x, a.y, a.z, joint.simulated());
  }
}
}  // namespace
}  // namespace ragbox::test
