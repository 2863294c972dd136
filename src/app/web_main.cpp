// The browser's entry point. The page loads the packed assets, mirrors the player's saved data
// from IndexedDB into /data, and then calls main(), which starts the game on the home screen
// and returns; from then on the page's animation frames drive it.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/game.h"
#include "app/state_dump.h"
#include "app/ui_verbs.h"
#include "app/windowed.h"
#include "platform/core/log.h"
#include "platform/physics/physics_world.h"
#include "platform/storage/pref_store.h"
#include "platform/ui/ui_system.h"

namespace ragbox::app {
namespace {

// Everything the frames use lives here, not on main()'s stack, which is gone once it returns.
std::unique_ptr<Game>& theGame() {
  static std::unique_ptr<Game> game;
  return game;
}

// Hands the page a line of figures once a second, which it shows with ?stats in the address:
// the frame rate, the mean frame time, and the mean physics step over that second.
class PageFigures {
 public:
  void frameShown(rb::Engine& engine) {
    const auto now = std::chrono::steady_clock::now();
    if (frames_ == 0 && !started_) {
      started_ = true;
      since_ = now;
      remember(engine);
    }
    ++frames_;
    const double seconds = std::chrono::duration<double>(now - since_).count();
    if (seconds < 1.0) return;
    std::uint64_t steps = 0;
    double stepMicros = 0.0;
    double solverMicros = 0.0;
    if (const rb::PhysicsWorld* world = engine.subsystem<rb::PhysicsWorld>()) {
      const double count = static_cast<double>(world->stepCount());
      steps = world->stepCount() - stepsBefore_;
      if (steps > 0) {
        stepMicros = (world->meanStepMicros() * count - stepTotalBefore_) / static_cast<double>(steps);
        solverMicros =
            (world->meanSolverMicros() * count - solverTotalBefore_) / static_cast<double>(steps);
      }
    }
    const std::string text = fmt::format(
        "{} · {:.0f} fps · frame {:.1f} ms · physics step {:.0f} µs (Bullet {:.0f} µs, {} steps)",
        engine.sceneName(), static_cast<double>(frames_) / seconds,
        seconds * 1000.0 / static_cast<double>(frames_), stepMicros, solverMicros, steps);
    EM_ASM({ if (typeof Module.ragboxStats === 'function') Module.ragboxStats(UTF8ToString($0)); },
           text.c_str());
    frames_ = 0;
    since_ = now;
    remember(engine);
  }

 private:
  void remember(rb::Engine& engine) {
    stepsBefore_ = 0;
    stepTotalBefore_ = 0.0;
    solverTotalBefore_ = 0.0;
    if (const rb::PhysicsWorld* world = engine.subsystem<rb::PhysicsWorld>()) {
      stepsBefore_ = world->stepCount();
      stepTotalBefore_ = world->meanStepMicros() * static_cast<double>(world->stepCount());
      solverTotalBefore_ = world->meanSolverMicros() * static_cast<double>(world->stepCount());
    }
  }

  bool started_ = false;
  std::chrono::steady_clock::time_point since_;
  std::uint64_t frames_ = 0;
  std::uint64_t stepsBefore_ = 0;
  double stepTotalBefore_ = 0.0;
  double solverTotalBefore_ = 0.0;
};

// A page can be closed at any moment, and the game gets no last frame to save in. Browsers say
// when a page goes out of sight (switching tabs or apps, closing it), so whatever is left
// unsaved is written then, and written back to the page's storage.
EM_BOOL saveWhenHidden(int, const EmscriptenVisibilityChangeEvent* event, void*) {
  if (event->hidden && theGame()) rb::preferences().flush();
  return EM_FALSE;
}

// The page's safe-area insets (a phone's notch, rounded corners and home bar) in CSS pixels:
// a probe padded by env(safe-area-inset-*) reads them, since script cannot read env() directly.
// Written to out as left, top, right, bottom, with the canvas's CSS width in out[4].
EM_JS(void, ragbox_safe_area_insets, (float* out), {
  var probe = Module.ragboxInsetProbe;
  if (!probe) {
    probe = document.createElement('div');
    probe.style.cssText = 'position:fixed;left:0;top:0;width:0;height:0;visibility:hidden;' +
        'pointer-events:none;padding:env(safe-area-inset-top) env(safe-area-inset-right) ' +
        'env(safe-area-inset-bottom) env(safe-area-inset-left)';
    document.body.appendChild(probe);
    Module.ragboxInsetProbe = probe;
  }
  var style = getComputedStyle(probe);
  var canvas = document.getElementById('canvas');
  HEAPF32[(out >> 2) + 0] = parseFloat(style.paddingLeft) || 0;
  HEAPF32[(out >> 2) + 1] = parseFloat(style.paddingTop) || 0;
  HEAPF32[(out >> 2) + 2] = parseFloat(style.paddingRight) || 0;
  HEAPF32[(out >> 2) + 3] = parseFloat(style.paddingBottom) || 0;
  HEAPF32[(out >> 2) + 4] = canvas ? canvas.getBoundingClientRect().width : 0;
});

// Hands the page's safe area to the UI, in the canvas's pixels, so no control lies under a
// notch or a rounded corner. Read twice a second: it changes only when the phone turns.
void updateSafeArea(rb::Engine& engine, int& countdown) {
  if (--countdown > 0) return;
  countdown = 30;
  float v[5] = {0, 0, 0, 0, 0};
  ragbox_safe_area_insets(v);
  rb::UiSystem* ui = engine.subsystem<rb::UiSystem>();
  if (!ui || v[4] <= 0.0f) return;
  const float pixelsPerCss = engine.screenSize().x / v[4];
  ui->setSafeInsets("device", rb::UiInsets{v[0] * pixelsPerCss, v[1] * pixelsPerCss,
                                          v[2] * pixelsPerCss, v[3] * pixelsPerCss});
}

std::string& returnedText() {
  // The page copies the text at once, so one buffer serves every call.
  static std::string text;
  return text;
}

}  // namespace
}  // namespace ragbox::app

using namespace ragbox::app;

// The game's state as the desktop's --dump-state writes it, for the page and its tests.
extern "C" EMSCRIPTEN_KEEPALIVE const char* ragbox_state_json() {
  std::string& text = returnedText();
  text = theGame() ? buildStateDump(theGame()->engine()).dump() : std::string("{}");
  return text.c_str();
}

// Where a tap reaches the named control, as fractions of the canvas, or why it cannot.
extern "C" EMSCRIPTEN_KEEPALIVE const char* ragbox_control_point(const char* name) {
  rb::Json answer;
  if (!theGame() || name == nullptr) {
    answer["error"] = "the game is not running";
  } else {
    rb::Engine& engine = theGame()->engine();
    std::string error;
    const auto point = controlTapPoint(engine, name, error);
    const rb::Vec2 screen = engine.screenSize();
    if (!point) {
      answer["error"] = error;
    } else if (screen.x <= 0.0f || screen.y <= 0.0f) {
      answer["error"] = "the canvas has no size yet";
    } else {
      answer["x"] = point->x / screen.x;
      answer["y"] = point->y / screen.y;
    }
  }
  returnedText() = answer.dump();
  return returnedText().c_str();
}

int main() {
  GameOptions options;
  options.assetDir = defaultAssetDir();
  // The page mirrors the player's saved data from IndexedDB here before main() runs.
  options.dataDir = "/data";
  // A log file would be written back to the browser's storage with every save; the page's
  // console has the log instead.
  options.logToFile = false;
  options.headless = false;
  // Each visit plays a different game.
  options.seed = static_cast<std::uint64_t>(emscripten_get_now() * 1000.0) ^ 0x9e3779b97f4a7c15ull;

  rb::AdNetworkConfig adNetwork;
  std::string problem;
  if (!loadRunSettings(options.assetDir, {}, adNetwork, problem)) {
    rb::log::init(options.logLevel, {});
    rb::log::error("the game's settings are refused: {}", problem);
    return 1;
  }
  options.adNetwork = adNetwork;

  theGame() = std::make_unique<Game>(options);
  Game& game = *theGame();
  if (!game.engine().loadSceneNow("HomeScene")) {
    rb::log::error("the home screen could not be loaded");
    return 1;
  }

  emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, saveWhenHidden);

  auto figures = std::make_shared<PageFigures>();
  WindowedOptions windowed;
  windowed.afterFrame = [figures, first = true, insetCountdown = 0](rb::Engine& engine) mutable {
    updateSafeArea(engine, insetCountdown);
    if (first) {
      first = false;
      EM_ASM({ if (typeof Module.ragboxFirstFrame === 'function') Module.ragboxFirstFrame(); });
    }
    figures->frameShown(engine);
    return true;
  };
  startGameWindowed(game, windowed, [](int code) {
    rb::log::info("the game has ended (code {})", code);
    // The store is flushed by the run's close; the page keeps the last frame on screen.
  });
  return 0;
}
