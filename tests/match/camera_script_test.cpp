// The fight camera over real bouts: two computer-driven fighters in every arena, every physics
// step checked, knock-downs and the slow second after them included.
#include "match/camera_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/game.h"
#include "app/lab_bout.h"
#include "game_state/global_values.h"
#include "match/fight_framing.h"
#include "match/fighter_setup.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/render/mesh.h"
#include "platform/render/render_components.h"

namespace {

struct Box {
  rb::Vec3 lo, hi;
  std::string name;
};

// Every drawn shape of the arena, as a world box: the eye must never be inside one.
std::vector<Box> arenaBoxes(rb::Engine& engine) {
  std::vector<Box> boxes;
  for (const auto& root : engine.roots()) {
    const std::string& name = root->name();
    if (name == "Player1" || name == "Player2" || name == "Main Camera") continue;
    root->visit(false, [&](const rb::SceneObject& o) {
      if (o.getComponent<rb::MeshRenderer>() == nullptr) return true;
      std::vector<rb::Vec3> all;
      for (const rb::MeshRenderer* r : o.getComponents<rb::MeshRenderer>())
        if (r->visible()) FightFraming::collectShapeCorners(o, *r, all);
      Box b{rb::Vec3(1e9f), rb::Vec3(-1e9f), std::string()};
      for (const rb::Vec3& p : all) {
        b.lo = glm::min(b.lo, p);
        b.hi = glm::max(b.hi, p);
      }
      b.name = o.name();
      if (!all.empty()) boxes.push_back(b);
      return true;
    });
  }
  return boxes;
}

bool inside(const Box& b, const rb::Vec3& p, float pad) {
  return p.x > b.lo.x - pad && p.x < b.hi.x + pad && p.y > b.lo.y - pad && p.y < b.hi.y + pad &&
         p.z > b.lo.z - pad && p.z < b.hi.z + pad;
}

// The camera walks each fighter's tree once, carrying the world matrix down; each shape's
// corners must be exactly those of its own object's world matrix, whatever the pose.
TEST(FightFraming, TheWalkDownAFighterGivesEachShapeTheCornersOfItsOwnWorldMatrix) {
  ragbox::app::BoutSettings settings;
  settings.seed = 7;
  settings.player1 = 4;
  settings.player2 = 2;
  ragbox::app::Bout bout(settings);
  ASSERT_TRUE(bout.built()) << bout.error();
  rb::Engine& engine = bout.game().engine();
  // Into the fight, so that the parts are turned, bent and moved away from their rest pose.
  for (int i = 0; i < 240 && !bout.over(); ++i) bout.step();
  for (const char* name : {"Player1", "Player2"}) {
    rb::SceneObject* fighter = engine.find(name);
    ASSERT_TRUE(fighter);
    std::vector<rb::Vec3> walked;
    FightFraming::collectCorners(*fighter, walked);
    std::vector<rb::Vec3> expected;
    fighter->visit(false, [&](const rb::SceneObject& o) {
      for (const rb::MeshRenderer* r : o.getComponents<rb::MeshRenderer>()) {
        if (!r->visible()) continue;
        const rb::MeshData mesh = rb::buildMesh(r->mesh());
        const rb::Mat4 m = o.worldMatrix() * r->localMatrix();
        for (int i = 0; i < 8; ++i) {
          const rb::Vec3 corner((i & 1) ? mesh.boundsMax.x : mesh.boundsMin.x,
                                (i & 2) ? mesh.boundsMax.y : mesh.boundsMin.y,
                                (i & 4) ? mesh.boundsMax.z : mesh.boundsMin.z);
          expected.push_back(rb::Vec3(m * rb::Vec4(corner, 1.0f)));
        }
      }
      return true;
    });
    ASSERT_GT(expected.size(), 8u * 10u) << name;
    ASSERT_EQ(walked.size(), expected.size()) << name;
    for (std::size_t i = 0; i < walked.size(); ++i)
      for (int axis = 0; axis < 3; ++axis)
        ASSERT_EQ(walked[i][axis], expected[i][axis])
            << name << " corner " << i << " axis " << axis;
  }
}

class FightCamera : public ::testing::TestWithParam<int> {};

TEST_P(FightCamera, KeepsEveryPartOfBothFightersInViewOverFiftyBouts) {
  // Picture shapes from 4:3 to 21:9 and a phone held sideways; the zoom anywhere in its range.
  const rb::Vec2 screens[] = {{800, 600},   {1280, 720}, {1280, 450},
                              {1920, 1080}, {844, 390},  {2560, 1080}};
  const float zooms[] = {31.0f, 46.0f, 71.0f};
  const int arena = GetParam();
  {
    int outFrames = 0, eyeInScenery = 0, p1Right = 0, apartFrames = 0, frames = 0, knockDowns = 0;
    for (int seed = 1; seed <= 50; ++seed) {
      ragbox::app::BoutSettings settings;
      settings.arena = arena;
      settings.seed = static_cast<std::uint64_t>(seed * 31 + arena);
      settings.player1 = seed % 9;
      settings.player2 = (seed * 5 + arena) % 9;
      settings.maxSeconds = 40.0;
      ragbox::app::Bout bout(settings);
      ASSERT_TRUE(bout.built()) << bout.error();
      rb::Engine& engine = bout.game().engine();
      const rb::Vec2 screen = screens[seed % 6];
      engine.setScreenSize(screen);
      rb::SceneObject& eye = engine.createObject("Main Camera");
      eye.setTag("MainCamera");
      eye.setPosition(rb::Vec3(0.0f, -156.3f, 10.6f));
      eye.setLocalEulerAngles(rb::Vec3(12.0f, 180.0f, 0.0f));
      rb::Camera& camera = eye.addComponent<rb::Camera>();
      camera.setFieldOfView(zooms[seed % 3]);
      eye.addComponent<CameraScript>().placeWhenHeadless = true;
      bout.step();
      const std::vector<Box> scenery = arenaBoxes(engine);
      double endAt = -1.0;
      std::vector<rb::Vec3> p1, p2;
      while (true) {
        bout.step();
        if (endAt < 0.0 && bout.over()) {
          endAt = engine.time() + 1.0;  // the slow-motion second after the knock-down
          if (GlobalValues::ISGameOver) ++knockDowns;
        }
        if (endAt >= 0.0 && engine.time() >= endAt) break;
        FightFraming::View view;
        view.eye = eye.position();
        view.rotation = eye.rotation();
        view.fieldOfView = camera.fieldOfView();
        view.aspect = screen.x / screen.y;
        view.nearClip = camera.nearClip();
        p1.clear();
        p2.clear();
        FightFraming::collectCorners(*engine.find("Player1"), p1);
        FightFraming::collectCorners(*engine.find("Player2"), p2);
        bool out = false;
        for (const auto* points : {&p1, &p2})
          for (const rb::Vec3& p : *points)
            if (!FightFraming::inView(view, p)) out = true;
        outFrames += out;
        for (const Box& b : scenery)
          if (inside(b, view.eye, view.nearClip)) {
            ADD_FAILURE() << "the eye is inside " << b.name << " at " << view.eye.x << " "
                          << view.eye.y << " " << view.eye.z;
            ++eyeInScenery;
            break;
          }
        // Player 1 on the left: the mean of its parts left of player 2's in the picture.
        const rb::Vec3 right =
            glm::cross(view.rotation * rb::Vec3(0, 0, 1), view.rotation * rb::Vec3(0, 1, 0));
        // Player 1 on the left, judged by the chests while they stand apart: in a clinch the
        // two turn about each other faster than a camera should swing round.
        const rb::Vec3 c1 = fighterChest(*engine.find("Player1"))->position();
        const rb::Vec3 c2 = fighterChest(*engine.find("Player2"))->position();
        rb::Vec3 across = c2 - c1;
        across.y = 0.0f;
        if (glm::length(across) > 2.0f) {
          ++apartFrames;
          if (glm::dot(glm::normalize(across), right) < 0.0f) ++p1Right;
        }
        ++frames;
      }
    }
    std::printf(
        "arena %d: %d frames, %d knock-downs, %d out of view, %d eye in scenery, %d of %d apart "
        "with player 1 right\n",
        arena, frames, knockDowns, outFrames, eyeInScenery, p1Right, apartFrames);
    EXPECT_EQ(outFrames, 0);
    EXPECT_EQ(eyeInScenery, 0);
    EXPECT_GT(knockDowns, 25);
    EXPECT_LT(p1Right, apartFrames / 50);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryArena, FightCamera, ::testing::Range(0, 4));

}  // namespace
