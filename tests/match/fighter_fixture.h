#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game_state/global_values.h"
#include "match/arm_drive.h"
#include "match/balance.h"
#include "match/ground_check.h"
#include "match/lookat.h"
#include "match/match_components.h"
#include "match/move_towards.h"
#include "match/template_rules.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/physics_components.h"
#include "platform/render/render_components.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"
#include "support/test_support.h"

namespace ragbox::test {

// The game's fighter and arena templates in an engine with a physics world, as the match has
// them. The world is made before the engine so that it outlives the engine's objects.
class FighterScene {
 public:
  FighterScene() : library(registry) {
    rb::registerPlatformComponents(registry);
    rb::registerRenderComponents(registry);
    match::registerComponents(registry);
    match::addTemplateRules(library);
    library.loadFolder(assetDir() / "templates");
    rb::PhysicsSettings settings;
    std::string error;
    EXPECT_TRUE(
        rb::PhysicsSettings::loadFile(assetDir() / "settings" / "physics.json", settings, error))
        << error;
    world = std::make_unique<rb::PhysicsWorld>(settings);
    engine = std::make_unique<rb::Engine>();
    engine->addSubsystem(*world);
    engine->setTemplates(&library);
    GlobalValues::resetForNewProcess();
    rb::log::clearRecentLines();
  }
  ~FighterScene() {
    engine.reset();
    world.reset();
  }
  FighterScene(const FighterScene&) = delete;
  FighterScene& operator=(const FighterScene&) = delete;

  // A fighter placed and turned as player 1 (or 2) is, its body active as in a bout, facing the
  // other side's looking part (or a marker there).
  rb::SceneObject& fighter(int index, bool second = false) {
    rb::SceneObject* f = engine->instantiate("Fighter" + std::to_string(index));
    EXPECT_NE(f, nullptr);
    f->setName(second ? "Player2" : "Player1");
    f->setLocalEulerAngles(rb::Vec3(0, second ? -90.0f : 90.0f, 0));
    f->setPosition(
        rb::Vec3(second ? match::kFighterX : -match::kFighterX, match::kFloorY, match::kFighterZ));
    const int layer = second ? 9 : 8;
    f->visit(true, [layer](const rb::SceneObject& o) {
      const_cast<rb::SceneObject&>(o).setLayer(layer);
      return true;
    });
    f->child(0)->setActive(true);
    return *f;
  }

  // Points a fighter's looking part at a fixed marker where an opponent would stand.
  void faceMarker(rb::SceneObject& f) {
    rb::SceneObject* pelvis = f.child(0)->child(7);
    const rb::Vec3 p = pelvis->position();
    rb::SceneObject& marker = engine->createObject("Marker");
    marker.setPosition(rb::Vec3(-p.x, p.y, p.z));
    pelvis->getComponent<Lookat>()->sphere = &marker;
  }

  void step(int count = 1) {
    for (int i = 0; i < count; ++i) engine->tick(0.02);
  }

  static rb::SceneObject& part(rb::SceneObject& f, const char* name) {
    rb::SceneObject* p = f.child(0)->findChild(name);
    EXPECT_NE(p, nullptr) << name;
    return *p;
  }

  rb::ComponentRegistry registry;
  rb::TemplateLibrary library;
  std::unique_ptr<rb::PhysicsWorld> world;
  std::unique_ptr<rb::Engine> engine;
};

class FighterFixture : public ::testing::Test, public FighterScene {};

}  // namespace ragbox::test
