// What one physics step of a standing match costs through our layer, and what the same bodies
// and joints cost on Bullet alone, in the same binary.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "match/lookat.h"
#include "match/match_components.h"
#include "match/template_rules.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"
#include "platform/physics/bullet_reference.h"
#include "platform/physics/collider.h"
#include "platform/physics/constant_force.h"
#include "platform/physics/joints.h"
#include "platform/physics/physics_components.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/render_components.h"

#ifndef RAGBOX_SOURCE_ASSET_DIR
#define RAGBOX_SOURCE_ASSET_DIR "assets"
#endif

namespace {

std::string assetDir() {
  const char* env = std::getenv("RAGBOX_ASSETS");
  return env && *env ? env : RAGBOX_SOURCE_ASSET_DIR;
}

// Two fighters placed and linked as a match places them, standing in an arena with all their
// behaviours. The world is made before the engine so that it outlives the objects.
struct Match {
  Match() : library(registry) {
    rb::log::setLevel(rb::log::Level::Error);
    rb::registerPlatformComponents(registry);
    rb::registerRenderComponents(registry);
    ragbox::match::registerComponents(registry);
    ragbox::match::addTemplateRules(library);
    library.loadFolder(assetDir() + "/templates");
    std::string error;
    if (!rb::PhysicsSettings::loadFile(assetDir() + "/settings/physics.json", settings, error))
      rb::log::error("{}", error);
    world = std::make_unique<rb::PhysicsWorld>(settings);
    engine = std::make_unique<rb::Engine>();
    engine->addSubsystem(*world);
    engine->setTemplates(&library);
    arena = engine->instantiate("Arena0");
    one = place(0, false);
    two = place(5, true);
    if (!arena || !one || !two) return;
    one->child(0)->child(7)->getComponent<Lookat>()->sphere = two->child(0)->child(7);
    two->child(0)->child(7)->getComponent<Lookat>()->sphere = one->child(0)->child(7);
  }
  ~Match() {
    engine.reset();
    world.reset();
  }
  bool ok() const { return arena && one && two; }

  // A fighter on its side of the ring; zShift moves it (and its opponent) along the ring's
  // length, so more pairs than a match has can stand side by side.
  rb::SceneObject* place(int index, bool second, float zShift = 0.0f) {
    rb::SceneObject* f = engine->instantiate("Fighter" + std::to_string(index));
    if (!f) return nullptr;
    f->setName(second ? "Player2" : "Player1");
    f->setLocalEulerAngles(rb::Vec3(0, second ? -90.0f : 90.0f, 0));
    f->setPosition(rb::Vec3(second ? ragbox::match::kFighterX : -ragbox::match::kFighterX,
                            ragbox::match::kFloorY, ragbox::match::kFighterZ + zShift));
    f->visit(true, [second](const rb::SceneObject& o) {
      const_cast<rb::SceneObject&>(o).setLayer(second ? 9 : 8);
      return true;
    });
    return f;
  }

  void startBout() {
    one->child(0)->setActive(true);
    two->child(0)->setActive(true);
  }

  rb::ComponentRegistry registry;
  rb::TemplateLibrary library;
  rb::PhysicsSettings settings;
  std::unique_ptr<rb::PhysicsWorld> world;
  std::unique_ptr<rb::Engine> engine;
  rb::SceneObject* arena = nullptr;
  rb::SceneObject* one = nullptr;
  rb::SceneObject* two = nullptr;
};

void BM_TwoFightersArena(benchmark::State& state) {
  Match match;
  if (!match.ok()) {
    state.SkipWithError("the fighter or arena templates do not build");
    return;
  }
  match.startBout();
  // Let the fighters settle into their stance first.
  for (int i = 0; i < 100; ++i) match.engine->tick(0.02);
  for (auto _ : state) match.engine->tick(0.02);
  state.counters["bodies"] = static_cast<double>(match.world->simulatedBodyCount());
  state.counters["constraints"] = static_cast<double>(match.world->constraintCount());
}
BENCHMARK(BM_TwoFightersArena)
    ->Name("physics_step/two_fighters_arena")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// How the step grows with the number of fighters standing in one arena: 1, 2, 4 and 8, in
// facing pairs spread along the ring (a match has two; the lab may place more). The
// per_fighter counter should stay near the two-fighter figure if the cost is linear.
void BM_FightersInOneArena(benchmark::State& state) {
  const int fighters = static_cast<int>(state.range(0));
  Match match;
  if (!match.ok()) {
    state.SkipWithError("the fighter or arena templates do not build");
    return;
  }
  // The match's own pair is the first two; the single-fighter case keeps only one of them.
  std::vector<rb::SceneObject*> all = {match.one, match.two};
  if (fighters == 1) {
    match.engine->destroyImmediately(*match.two);
    all.pop_back();
    match.two = nullptr;
  }
  for (int i = 2; i < fighters; i += 2) {
    // Pairs stand 2.5 units apart along the ring, alternating either side of the first.
    const float shift = 2.5f * static_cast<float>((i / 2 + 1) / 2) * (i % 4 == 0 ? -1.0f : 1.0f);
    rb::SceneObject* a = match.place(i % 9, false, shift);
    rb::SceneObject* b = match.place((i + 5) % 9, true, shift);
    if (!a || !b) {
      state.SkipWithError("the fighter templates do not build");
      return;
    }
    a->child(0)->child(7)->getComponent<Lookat>()->sphere = b->child(0)->child(7);
    b->child(0)->child(7)->getComponent<Lookat>()->sphere = a->child(0)->child(7);
    all.push_back(a);
    all.push_back(b);
  }
  if (fighters == 1) match.one->child(0)->child(7)->getComponent<Lookat>()->sphere = nullptr;
  for (rb::SceneObject* f : all) f->child(0)->setActive(true);
  for (int i = 0; i < 100; ++i) match.engine->tick(0.02);
  for (auto _ : state) match.engine->tick(0.02);
  state.counters["fighters"] = fighters;
  state.counters["bodies"] = static_cast<double>(match.world->simulatedBodyCount());
  // Seconds of step per fighter (printed with its unit prefix, "u" for microseconds).
  state.counters["per_fighter"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * fighters,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FightersInOneArena)
    ->Name("physics_step/fighters_in_one_arena")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_BulletReference(benchmark::State& state) {
  // The match is built, never stepped, only to copy its bodies in their starting pose.
  Match match;
  if (!match.ok()) {
    state.SkipWithError("the fighter or arena templates do not build");
    return;
  }
  rb::BulletReference reference(match.settings, *match.arena, {match.one, match.two});
  for (int i = 0; i < 100; ++i) reference.step();
  for (auto _ : state) reference.step();
  state.counters["bodies"] = static_cast<double>(reference.bodyCount());
  state.counters["constraints"] = static_cast<double>(reference.constraintCount());
}
BENCHMARK(BM_BulletReference)
    ->Name("physics_step/bullet_reference")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
