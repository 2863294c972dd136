#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/templates.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_system.h"

namespace {

class Sink : public rb::Behaviour {
 public:
  Sink() {
    registerOperation("Hit", [this] { ++hits; });
  }
  int hits = 0;
};

// A screen of 200 controls: a grid of 20 x 10 buttons, each a nine-slice picture with a text
// label, on a panel under a group, bound to a behaviour's operation.
std::string screenOf200() {
  std::string buttons;
  for (int i = 0; i < 200; ++i) {
    const int col = i % 20;
    const int row = i / 20;
    if (i) buttons += ",";
    buttons += R"({"name": "B)" + std::to_string(i) + R"(", "components": [
        {"type": "Rect", "anchor": [0, 0], "pivot": [0, 0], "offset": [)" +
               std::to_string(20 + col * 62) + "," + std::to_string(20 + row * 68) +
               R"(], "size": [58, 60]},
        {"type": "Image", "sprite": "ui/rounded", "border": [24, 24, 24, 24], "borderScale": 0.5},
        {"type": "Button", "onPress": "Sink.Hit", "onRelease": "Sink.Hit", "onLeave": "Sink.Hit"}],
      "children": [{"name": "Label", "components": [
        {"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
        {"type": "Text", "text": ")" +
               std::to_string(i) + R"(", "fontSize": 20}]}]})";
  }
  return R"({"objects": [
      {"name": "Sink", "components": [{"type": "Sink"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Panel", "components": [{"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
                                         {"type": "Image", "color": [0.1, 0.1, 0.2, 1]},
                                         {"type": "Group", "alpha": 1}],
         "children": [)" +
         buttons + "]}]}]}";
}

struct Screen {
  rb::UiSystem ui;
  rb::ComponentRegistry registry;
  std::unique_ptr<rb::TemplateLibrary> templates;
  rb::Engine engine;
  bool ok = false;
  Screen() {
    rb::registerUiComponents(registry);
    registry.add<Sink>("Sink");
    templates = std::make_unique<rb::TemplateLibrary>(registry);
    engine.setTemplates(templates.get());
    engine.addSubsystem(ui);
    engine.setScreenSize(rb::Vec2(1280, 720));
    ok = templates->buildScene(engine, rb::Json::parse(screenOf200()), "bench.json");
    // Text pictures are made once, as in play, where they change only with their text.
    ui.layout(engine);
    ui.draw(engine);
    engine.overlay().clear();
  }
};

// The UI's share of one frame on that screen, without drawing: a finger held down slides
// across the grid (each move hit-tested, leave events called as it slides off), a second
// finger taps a button now and then, and the render phase lays the screen out again.
void BM_UiLayout200(benchmark::State& state) {
  Screen s;
  if (!s.ok) {
    state.SkipWithError("the screen did not build");
    return;
  }
  s.ui.pointerDown(1, rb::Vec2(30.0f, 300.0f));
  s.ui.processPointers(s.engine);
  float x = 30.0f;
  int frame = 0;
  for (auto _ : state) {
    s.ui.pointerMove(1, rb::Vec2(x, 300.0f));
    if (++frame % 10 == 0) {
      s.ui.pointerDown(2, rb::Vec2(600.0f, 500.0f));
      s.ui.pointerUp(2, rb::Vec2(600.0f, 500.0f));
    }
    s.ui.processPointers(s.engine);
    s.ui.layout(s.engine);
    benchmark::DoNotOptimize(s.ui.controlAt(rb::Vec2(x, 300.0f)));
    x = x > 1200.0f ? 30.0f : x + 7.0f;
  }
  state.counters["controls"] = 200;
}
BENCHMARK(BM_UiLayout200)->Name("ui/layout_200")->Unit(benchmark::kMicrosecond);

// Filling the overlay with the quads of that screen (nine per button picture, one per label).
void BM_UiDraw200(benchmark::State& state) {
  Screen s;
  if (!s.ok) {
    state.SkipWithError("the screen did not build");
    return;
  }
  for (auto _ : state) {
    s.ui.draw(s.engine);
    benchmark::DoNotOptimize(s.engine.overlay().quads().data());
    s.engine.overlay().clear();
  }
  state.counters["quads"] = static_cast<double>(201 + 200 * 9 + 200);
}
BENCHMARK(BM_UiDraw200)->Name("ui/draw_200")->Unit(benchmark::kMicrosecond);

}  // namespace
