#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/engine.h"

namespace {

// A behaviour with the two hooks every fighter part uses, doing a little real work so the
// compiler cannot drop the calls.
class Spinner : public rb::Behaviour {
 public:
  void onFrame() override { angle_ += 0.5f; }
  void onPhysicsStep() override { object().setLocalPosition(object().localPosition() + step_); }

 private:
  float angle_ = 0.0f;
  rb::Vec3 step_{0.0f, 0.0f, 0.001f};
};

// One headless frame of a scene with 1,000 objects, each with one behaviour, at the physics
// rate so that every frame has exactly one physics step.
void BM_EngineFrame1000(benchmark::State& state) {
  rb::EngineConfig config;
  rb::Engine engine(config);
  for (int i = 0; i < 1000; ++i) {
    rb::SceneObject& o = engine.createObject("o" + std::to_string(i));
    o.addComponent<Spinner>();
  }
  engine.tick(config.physicsStep);
  const auto stepsBefore = engine.physicsStepCount();
  for (auto _ : state) engine.tick(config.physicsStep);
  state.counters["steps_per_frame"] =
      static_cast<double>(engine.physicsStepCount() - stepsBefore) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_EngineFrame1000)->Name("engine/frame_1000_behaviours");

// A cold start of the whole program: `ragbox --headless` with a one-line quit script, timed as
// a process from fork to exit, with its peak resident memory.
void BM_ColdStart(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ragbox_bench_cold";
  std::filesystem::create_directories(dir);
  const std::filesystem::path script = dir / "quit.txt";
  std::ofstream(script) << "quit\n";
  const std::string binary = std::string(RAGBOX_BINARY_DIR) + "/ragbox";
  long peakKb = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stderr);
      execl(binary.c_str(), binary.c_str(), "--headless", "--script", script.c_str(),
            "--data-dir", (dir / "data").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("ragbox did not exit cleanly");
      break;
    }
    peakKb = std::max(peakKb, usage.ru_maxrss);
  }
  state.counters["peak_rss_mb"] = static_cast<double>(peakKb) / 1024.0;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ColdStart)->Name("app/cold_start")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
