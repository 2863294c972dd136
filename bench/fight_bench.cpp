#include <benchmark/benchmark.h>

#include "app/game.h"
#include "app/lab_bout.h"
#include "game_state/global_values.h"

namespace {

// One physics step of a bout in full swing: two computer-driven fighters three seconds into
// the fight, every behaviour and the physics world, one frame per step.
void BM_PhysicsStepBout(benchmark::State& state) {
  ragbox::app::BoutSettings settings;
  settings.player1 = 0;
  settings.player2 = 5;
  settings.seed = 11;
  settings.maxSeconds = 1e9;
  ragbox::app::Bout bout(settings);
  if (!bout.built()) {
    state.SkipWithError(bout.error().c_str());
    return;
  }
  for (int i = 0; i < 150; ++i) bout.step();
  for (auto _ : state) {
    bout.step();
    // A knock-down would end the fight being measured; keep the round going.
    GlobalValues::ISGameOver = false;
  }
}
BENCHMARK(BM_PhysicsStepBout)->Name("physics_step/bout")->MinTime(2.0);

}  // namespace
