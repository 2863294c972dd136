/*
 * Gives physics tests an engine with a world attached, builders for floors and boxes, and a
 * behaviour that turns collision callbacks into strings. Tests create objects, advance with step()
 * and then inspect the bodies or the journal. Recorders write through a pointer to a journal they
 * do not own, so it has to outlive them.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/physics/collider.h"
#include "platform/physics/contact.h"
#include "platform/core/engine.h"
#include "platform/physics/joints.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/scene_object.h"

namespace ragbox::test {

// Notes every contact and trigger callback it receives as "object:event:other".
class ContactRecorder : public rb::Behaviour {
 public:
  explicit ContactRecorder(std::vector<std::string>* journal) : journal_(journal) {}
  void onContactBegin(const rb::Contact& contact) override {
    note("begin", contact.otherObject->name());
    lastBegin = contact;
  }
  void onContactEnd(const rb::Contact& contact) override {
    note("end", contact.otherObject->name());
  }
  void onTriggerEnter(rb::Collider& other) override { note("trigger", other.object().name()); }
  rb::Contact lastBegin;

 private:
  // A recorder on "Crate" that starts touching "Floor" adds "Crate:begin:Floor".
  void note(const char* what, const std::string& other) {
    journal_->push_back(object().name() + ":" + what + ":" + other);
  }
  std::vector<std::string>* journal_;
};

// An engine with a physics world, and helpers that build bodies in code. The world is declared
// first so that it outlives the engine's objects.
class PhysicsFixture : public ::testing::Test {
 protected:
  explicit PhysicsFixture(rb::PhysicsSettings settings = rb::PhysicsSettings()) : world(settings) {
    engine.addSubsystem(world);
  }

  // One frame of exactly one physics step.
  void step(int count = 1) {
    // Separate ticks of 0.02 instead of one long tick, so step(3) gives three frames.
    for (int i = 0; i < count; ++i) engine.tick(0.02);
  }

  // The box is 1 high and centred on its object, so the centre lies 0.5 below topY: for topY 0 it
  // spans -1 to 0. It gets a collider but no RigidBody.
  rb::SceneObject& floor(float topY = 0.0f, int layer = 0) {
    rb::SceneObject& o = engine.createObject("Floor");
    o.setLayer(layer);
    o.setPosition(rb::Vec3(0, topY - 0.5f, 0));
    addBox(o, rb::Vec3(40, 1, 40));
    return o;
  }

  rb::SceneObject& box(const std::string& name, const rb::Vec3& position, float mass = 1.0f,
                       int layer = 0, rb::SceneObject* parent = nullptr,
                       const rb::Vec3& size = rb::Vec3(0.5f)) {
    rb::SceneObject& o = engine.createObject(name, parent);
    o.setLayer(layer);
    o.setPosition(position);
    addBox(o, size);
    rb::RigidBody& body = o.addComponent<rb::RigidBody>();
    body.setMass(mass);
    return o;
  }

  static rb::BoxCollider& addBox(rb::SceneObject& o, const rb::Vec3& size);

  // Declared before engine, so it is still there while the engine's objects are destroyed.
  std::vector<std::string> journal;
  rb::PhysicsWorld world;
  rb::Engine engine;
};

}  // namespace ragbox::test
