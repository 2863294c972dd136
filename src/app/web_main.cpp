// The browser's entry point. The page loads the packed assets, mirrors the player's saved data
// from IndexedDB into /data, and then calls main(), which starts the game on the home screen
// and returns; from then on the page's animation frames drive it.
#include <chrono>
#include <memory>
#include <string>

#include "app/game.h"
#include "app/state_dump.h"
#include "app/ui_verbs.h"
#include "app/web_generated_assets.h"
#include "app/windowed.h"
#include "platform/core/log.h"
#include "platform/host/browser_page.h"
#include "platform/host/window.h"
#include "platform/physics/physics_world.h"
#include "platform/storage/pref_store.h"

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
        stepMicros =
            (world->meanStepMicros() * count - stepTotalBefore_) / static_cast<double>(steps);
        solverMicros =
            (world->meanSolverMicros() * count - solverTotalBefore_) / static_cast<double>(steps);
      }
    }
    const std::string text = fmt::format(
        "{} · {:.0f} fps · frame {:.1f} ms · physics step {:.0f} µs (Bullet {:.0f} µs, {} steps)",
        engine.sceneName(), static_cast<double>(frames_) / seconds,
        seconds * 1000.0 / static_cast<double>(frames_), stepMicros, solverMicros, steps);
    rb::page::showStats(text);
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

// The game's state as the desktop's --dump-state writes it, for the page and its tests.
std::string stateJson() {
  return theGame() ? buildStateDump(theGame()->engine()).dump() : std::string("{}");
}

// Where a tap reaches the named control, as fractions of the canvas, or why it cannot.
std::string controlPointJson(const char* name) {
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
  return answer.dump();
}

}  // namespace
}  // namespace ragbox::app

using namespace ragbox::app;

int main() {
  rb::page::answerStateQuestion(stateJson);
  rb::page::answerControlQuestion(controlPointJson);
  GameOptions options;
  options.assetDir = defaultAssetDir();
  // The page mirrors the player's saved data from IndexedDB here before main() runs.
  options.dataDir = "/data";
  // A log file would be written back to the browser's storage with every save; the page's
  // console has the log instead.
  options.logToFile = false;
  options.headless = false;
  // Each visit plays a different game.
  options.seed =
      static_cast<std::uint64_t>(rb::page::nowMilliseconds() * 1000.0) ^ 0x9e3779b97f4a7c15ull;

  rb::AdNetworkConfig adNetwork;
  std::string problem;
  if (!loadRunSettings(options.assetDir, {}, adNetwork, problem)) {
    rb::log::init(options.logLevel, {});
    rb::log::error("the game's settings are refused: {}", problem);
    return 1;
  }
  // The pictures and sounds are made here on the first start rather than downloaded.
  if (!ensureGeneratedAssets(generatedAssetDir(), problem)) {
    rb::log::init(options.logLevel, {});
    rb::log::error("the game's pictures and sounds could not be made: {}", problem);
    return 1;
  }
  options.adNetwork = adNetwork;

  theGame() = std::make_unique<Game>(options);
  Game& game = *theGame();
  // Refused data stops the game before it starts; the page's player is told in a message as
  // well as in the console.
  if (!game.ok()) {
    rb::log::error("the game's data was refused: {}", game.problemText());
    rb::showErrorMessage("ragbox cannot start", game.problemText());
    return 1;
  }
  if (!game.engine().loadSceneNow("HomeScene")) {
    rb::log::error("the home screen could not be loaded");
    return 1;
  }

  // A page can be closed at any moment, and the game gets no last frame to save in. Browsers
  // say when a page goes out of sight (switching tabs or apps, closing it), so whatever is left
  // unsaved is written then, and written back to the page's storage.
  rb::page::onHidden([] {
    if (!theGame()) return;
    rb::preferences().flush();
    // A page out of sight pauses the match, as a window that loses the focus does.
    theGame()->engine().input().noteFocusLost();
  });

  auto figures = std::make_shared<PageFigures>();
  WindowedOptions windowed;
  windowed.afterFrame = [figures, first = true](rb::Engine& engine) mutable {
    if (first) {
      first = false;
      rb::page::firstFrameShown();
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
