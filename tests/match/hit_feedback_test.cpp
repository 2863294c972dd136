// What a landed or blocked punch shows: a flash of the struck part, a camera shake that the
// reduced-motion preference turns off, and nothing left behind once the flash is over.
#include "match/hit_feedback.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/game.h"
#include "app/lab_bout.h"
#include "game_state/global_values.h"
#include "game_state/pref_keys.h"
#include "match/camera_script.h"
#include "match/main_char_controller.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/render/render_components.h"

namespace {

// The camera pointer refers to a component owned by the engine inside the bout, so it is good only
// while the bout lives. Returning the struct by value moves the unique_ptr and leaves the Bout
// where it was.
struct Watched {
  std::unique_ptr<ragbox::app::Bout> bout;
  CameraScript* camera = nullptr;
};

Watched watchedBout(std::uint64_t seed) {
  ragbox::app::BoutSettings settings;
  settings.seed = seed;
  settings.player1 = 1;
  settings.player2 = 3;
  Watched w;
  w.bout = std::make_unique<ragbox::app::Bout>(settings);
  rb::Engine& engine = w.bout->game().engine();
  rb::SceneObject& eye = engine.createObject("Main Camera");
  eye.setTag("MainCamera");
  eye.setLocalEulerAngles(rb::Vec3(12.0f, 180.0f, 0.0f));
  eye.addComponent<rb::Camera>().setFieldOfView(40.0f);
  w.camera = &eye.addComponent<CameraScript>();
  w.camera->placeWhenHeadless = true;
  return w;
}

// Adds up the landed punches of both sides. Neither find result is checked for null, so call it
// only once the bout is built.
int landed(rb::Engine& engine) {
  int n = 0;
  for (const char* name : {"Player1", "Player2"})
    for (auto* c : engine.find(name)->getComponentsInChildren<MainCharController>(true))
      n += c->landedCount;
  return n;
}

TEST(HitFeedback, ALandedPunchFlashesTheStruckPartAndShakesTheCameraUnlessMotionIsReduced) {
  for (int reduced : {0, 1}) {
    SCOPED_TRACE(reduced);
    Watched w = watchedBout(5);
    ASSERT_TRUE(w.bout->built());
    rb::Engine& engine = w.bout->game().engine();
    PrefKeys::reducedMotion.set(reduced);
    float maxShake = 0.0f;
    bool flashed = false;
    // The loop stops on the very step in which the first punch lands, so the flash is still
    // running when it is looked for below. The over() check ends it if nobody lands one.
    while (!w.bout->over() && landed(engine) == 0) {
      w.bout->step();
      maxShake = std::max(maxShake, w.camera->shakeAmount());
    }
    ASSERT_GT(landed(engine), 0) << "no punch landed in the bout";
    for (const char* name : {"Player1", "Player2"})
      for (HitFlash* f : engine.find(name)->getComponentsInChildren<HitFlash>(true))
        flashed = flashed || f->flashing();
    EXPECT_TRUE(flashed);
    // Comparing two booleans covers both passes: some shake with the preference at 0, none at all
    // with it at 1.
    EXPECT_EQ(w.camera->shakeAmount() > 0.0f, reduced == 0);
    EXPECT_LE(maxShake, HitFeedback::kShake);
  }
  // Later tests in this process would otherwise run with motion reduced.
  PrefKeys::reducedMotion.set(0);
}

TEST(HitFeedback, HitAndBlockFlashDifferentlyAndThePartGetsItsColoursBack) {
  Watched w = watchedBout(1);
  ASSERT_TRUE(w.bout->built());
  rb::Engine& engine = w.bout->game().engine();
  for (int i = 0; i < 10; ++i) w.bout->step();
  rb::SceneObject* head = nullptr;
  engine.find("Player2")->visit(false, [&](const rb::SceneObject& o) {
    if (o.name() == "Head") head = const_cast<rb::SceneObject*>(&o);
    return head == nullptr;
  });
  ASSERT_NE(head, nullptr);
  rb::MeshRenderer* skin = head->getComponent<rb::MeshRenderer>();
  // A copy taken before any feedback, so it stays the reference for each comparison below.
  const rb::Vec4 own = skin->color();
  HitFeedback::landed(*head);
  const rb::Vec4 hit = skin->color();
  // A second hit during the flash keeps the part's own colours to come back to.
  HitFeedback::landed(*head);
  // Twelve steps must outlast the flash, and the colour must return exactly, not nearly.
  for (int i = 0; i < 12; ++i) w.bout->step();
  EXPECT_EQ(skin->color(), own);
  HitFeedback::blocked(*head);
  const rb::Vec4 block = skin->color();
  EXPECT_NE(hit, own);
  EXPECT_NE(block, own);
  EXPECT_NE(hit, block);
  // Red minus blue measures warmth, so the tints may change as long as the hit stays the warmer
  // one.
  EXPECT_GT(hit.r - hit.b, block.r - block.b) << "a hit flashes warm, a block cool";
  for (int i = 0; i < 12; ++i) w.bout->step();
  EXPECT_EQ(skin->color(), own);
}

}  // namespace
