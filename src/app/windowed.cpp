#include "app/windowed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "app/game.h"
#include "app/online/online_match.h"
#include "app/replay_screen.h"
#include "app/replay_viewer.h"
#include "app/run.h"
#include "game_state/pref_keys.h"
#include "platform/render/animation.h"
#include "platform/render/capture.h"
#include "platform/host/host_loop.h"
#include "platform/core/log.h"
#include "platform/render/render_components.h"
#include "platform/render/render_images.h"
#include "platform/render/render_materials.h"
#include "platform/render/renderer.h"
#include "platform/storage/pref_store.h"
#include "platform/ui/ui_sdl_input.h"
#include "platform/ui/ui_system.h"
#include "platform/host/window.h"

namespace ragbox::app {
namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const double rank = p * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(rank));
  const auto hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (values[hi] - values[lo]) * (rank - static_cast<double>(lo));
}

// Keeps the figures of a windowed run for the state dump, which is written after the window
// has gone; it owns no GL object.
class FrameStats : public rb::Subsystem {
 public:
  void dumpState(rb::Json& root) const override {
    if (figures.count > 0 || !figures.glRenderer.empty()) root["frames"] = figures.toJson();
  }
  FrameFigures figures;
};

// The window size as remembered, kept inside what a desktop can show.
void rememberedSize(int& width, int& height) {
  width = std::clamp(PrefKeys::windowWidth.get(), 320, 7680);
  height = std::clamp(PrefKeys::windowHeight.get(), 240, 4320);
}

rb::RenderQuality chooseQuality(const WindowedOptions& options) {
  if (options.quality) {
    PrefKeys::renderQuality.set(*options.quality);
    if (auto q = rb::renderQualityFromName(*options.quality)) return *q;
  }
  const std::string stored = PrefKeys::renderQuality.get();
  if (auto q = rb::renderQualityFromName(stored)) return *q;
  rb::log::error("unknown rendering quality '{}' in the preference store; using {}", stored,
                 rb::kDefaultQuality);
  return *rb::renderQualityFromName(rb::kDefaultQuality);
}

// One windowed run as a tick function: frame() runs one whole frame and returns, so a host
// that owns the loop (a browser) can call it as often as it likes.
class WindowedRun {
 public:
  WindowedRun(Game& game, const WindowedOptions& options) : game_(game), options_(options) {}

  // 0 when the window is open, else the exit code.
  int open() {
    int width = 0, height = 0;
    rememberedSize(width, height);
    rb::WindowConfig config;
    config.title = options_.title;
    config.width = width;
    config.height = height;
    // --vsync off (the benchmarks' runs) wins over the player's setting; otherwise the setting
    // decides.
    config.vsync = options_.vsync && PrefKeys::vsync.get() != 0;
    std::string error;
    bool noDisplay = false;
    window_ = rb::Window::open(config, error, &noDisplay);
    if (!window_) {
      std::cerr << "ragbox: " << error << '\n';
      // No display is a usage mistake like a wrong flag (the remedy is --headless); a display
      // that refuses the window is a failure of the run.
      return noDisplay ? 2 : 1;
    }
    const rb::RenderQuality quality = chooseQuality(options_);
    renderer_ = rb::Renderer::create(quality, error);
    if (!renderer_) {
      std::cerr << "ragbox: the renderer cannot start: " << error << '\n';
      window_.reset();
      return 1;
    }
    drawing_ = renderer_.get();
    if (const rb::Image* icon = game_.engine().images().get("icon")) window_->setIcon(*icon);
    // Full screen is remembered however it was chosen: on the settings screen or with F11 or
    // Alt+Enter, which the window handles by itself.
    if (PrefKeys::fullScreen.get() == 1) window_->setFullScreen(true);
    window_->setFullScreenObserver([](bool on) {
      if (PrefKeys::fullScreen.get() == (on ? 1 : 0)) return;
      PrefKeys::fullScreen.set(on ? 1 : 0);
      rb::preferences().flush();
    });

    stats_ = game_.subsystem<FrameStats>();
    if (!stats_) {
      auto owned = std::make_unique<FrameStats>();
      stats_ = owned.get();
      game_.addSubsystem(std::move(owned));
    }
    stats_->figures = FrameFigures{};
    stats_->figures.glRenderer = window_->glRenderer();
    stats_->figures.glVersion = window_->glVersion();
    stats_->figures.quality = quality.name;
    stats_->figures.vsync = window_->vsync();

    rb::Engine& engine = game_.engine();
    engine.setScreenSize(rb::Vec2(static_cast<float>(window_->drawableWidth()),
                                  static_cast<float>(window_->drawableHeight())));
    // The window gathers input first in every frame; the renderer draws last, after every
    // subsystem that fills the overlay.
    engine.addSubsystem(*window_);
    engine.addSubsystem(*renderer_);
    // Mouse and touch reach the UI the moment the window sees them, so a press is handled in
    // the frame of its event.
    if (options_.keySink) window_->setKeySink(options_.keySink);
    attached_ = &engine;
    quality_ = quality;
    if (!options_.keySink && engine.subsystem<rb::UiSystem>()) {
      // The pointers go to the game on the screen: the player's, or the replay screen's.
      window_->addEventObserver([this](const SDL_Event& event) {
        rb::Engine& on = *attached_;
        if (rb::UiSystem* ui = on.subsystem<rb::UiSystem>()) rb::feedUiPointerEvent(*ui, on, event);
        if (const auto wheel = rb::mouseWheelSteps(event); wheel && screen_)
          if (ReplayViewer* viewer = screen_->viewer()) viewer->zoomBy(std::pow(0.9f, *wheel));
      });
    }
    screen_ = game_.subsystem<ReplayScreen>();
    if (screen_)
      traveller_ = screen_->addTraveller([this](rb::Engine& from, rb::Engine& to) { moveTo(from, to); });
    last_ = Clock::now();
    opened_ = last_;
    return 0;
  }

  // The replay screen opened or closed: the window and a renderer of the engine's own go with
  // the frames. Each engine has its own pictures, so a guest gets a renderer of its own (in the
  // same GL context) rather than sharing one whose textures are named by the other's pictures.
  void moveTo(rb::Engine& from, rb::Engine& to) {
    from.removeSubsystem(*window_);
    from.removeSubsystem(*drawing_);
    if (&to == &game_.engine()) {
      guestRenderer_.reset();
      drawing_ = renderer_.get();
      window_->setKeySink(options_.keySink);
    } else {
      std::string error;
      guestRenderer_ = rb::Renderer::create(quality_, error);
      if (!guestRenderer_) rb::log::error("the replay screen's renderer cannot start: {}", error);
      drawing_ = guestRenderer_ ? guestRenderer_.get() : renderer_.get();
      // The viewer takes the keys itself, so none of them reaches the replayed match; the
      // exhibition takes them as any game does (a key ends it).
      if (ReplayViewer* viewer = screen_ ? screen_->viewer() : nullptr)
        window_->setKeySink([viewer, &to](rb::Key key, bool down) { viewer->key(to, key, down); });
      else
        window_->setKeySink(options_.keySink);
    }
    to.addSubsystem(*window_);
    to.addSubsystem(*drawing_);
    to.setScreenSize(rb::Vec2(static_cast<float>(window_->drawableWidth()),
                              static_cast<float>(window_->drawableHeight())));
    attached_ = &to;
    // The time spent in the other game is no frame of this one.
    last_ = Clock::now();
  }

  bool frame() {
    rb::Engine& engine = *attached_;
    const Clock::time_point start = Clock::now();
    const double seconds = std::chrono::duration<double>(start - last_).count();
    last_ = start;
    // The first frame's time is the window's opening, not a frame; it is reported apart.
    if (shown_ > 0) frameMs_.push_back(seconds * 1000.0);

    // Frame times are whole milliseconds, so the replay of this run can carry each in a byte
    // or two and give the engine exactly the same time again.
    const double real = shown_ == 0 ? 0.0 : seconds;
    const std::uint64_t loadsBefore = engine.sceneLoadCount();
    if (screen_ && screen_->viewer())
      engine.tick(screen_->frameSeconds(real));
    else
      tickFrame(engine, options_.frameSeconds ? options_.frameSeconds(real)
                                              : std::round(real * 1000.0) / 1000.0);
    drawCalls_.push_back(drawing_->drawCalls());
    triangles_.push_back(drawing_->triangles());

    if (options_.screenshotAt && !captureAsked_ && engine.time() + 1e-9 >= *options_.screenshotAt)
      askCapture(engine);

    window_->swap();
    drawing_->frameShown();
    const Clock::time_point shown = Clock::now();
    if (shown_++ == 0)
      stats_->figures.firstFrameMs =
          std::chrono::duration<double, std::milli>(shown - rb::processStartTime()).count();
    // A scene asked for in a frame is built at that frame's end, so the next frame shown is
    // its first.
    if (sceneAskedAt_) {
      stats_->figures.sceneChanges.push_back(
          {engine.sceneName(), std::chrono::duration<double, std::milli>(shown - *sceneAskedAt_).count()});
      sceneAskedAt_.reset();
    }
    if (engine.sceneLoadCount() != loadsBefore) sceneAskedAt_ = start;

    if (options_.afterFrame && !options_.afterFrame(engine)) return false;
    if (screen_) screen_->betweenFrames();
    if (!attached_->failedScene().empty()) return false;
    rb::Engine& player = game_.engine();
    if (player.quitRequested() || stopRequested() || !player.failedScene().empty()) return false;
    if (options_.maxSeconds && player.time() + 1e-9 >= *options_.maxSeconds) return false;
    if (options_.maxRealSeconds &&
        std::chrono::duration<double>(Clock::now() - opened_).count() >= *options_.maxRealSeconds)
      return false;
    if (options_.maxFrames && player.frameCount() >= *options_.maxFrames) return false;
    return true;
  }

  int close() {
    // A replay screen still open gives the window back first.
    if (screen_) {
      screen_->closeNow();
      screen_->removeTraveller(traveller_);
    }
    rb::Engine& engine = game_.engine();
    FrameFigures& f = stats_->figures;
    f.count = frameMs_.size();
    f.p50Ms = percentile(frameMs_, 0.50);
    f.p95Ms = percentile(frameMs_, 0.95);
    f.p99Ms = percentile(frameMs_, 0.99);
    std::vector<double> draws(drawCalls_.begin(), drawCalls_.end());
    std::vector<double> tris(triangles_.begin(), triangles_.end());
    f.drawCalls = static_cast<int>(std::lround(percentile(draws, 0.5)));
    f.triangles = static_cast<int>(std::lround(percentile(tris, 0.5)));
    f.peakRssMb = static_cast<double>(rb::peakResidentBytes()) / (1024.0 * 1024.0);
    rb::log::info("frames: {} at p50 {:.1f} ms, p95 {:.1f} ms, {} draws, {} ({})", f.count, f.p50Ms,
                  f.p95Ms, f.drawCalls, f.glRenderer, f.quality);

    // The size is remembered as the player left it; the store is flushed now, so closing the
    // window loses nothing even if the process is killed while it winds down.
    PrefKeys::windowWidth.set(window_->windowWidth());
    PrefKeys::windowHeight.set(window_->windowHeight());
    rb::preferences().flush();

    // The GL objects go while their context still exists, before the window.
    engine.removeSubsystem(*renderer_);
    engine.removeSubsystem(*window_);
    renderer_.reset();
    window_.reset();

    int code = 0;
    if (options_.screenshotAt) {
      if (!captureAsked_) {
        std::cerr << "ragbox: the run ended at game time " << engine.time()
                  << " before --screenshot-at " << *options_.screenshotAt << '\n';
        code = 1;
      } else if (!captureError_.empty()) {
        std::cerr << "ragbox: " << captureError_ << '\n';
        code = 1;
      }
    }
    return code;
  }

 private:
  void askCapture(rb::Engine& engine) {
    captureAsked_ = true;
    const std::filesystem::path file = options_.screenshotFile;
    std::string error;
    const bool asked = rb::requestScreenCapture(
        engine,
        [this, file](rb::Image image) {
          std::string why;
          if (!rb::writePng(image, file, why)) {
            captureError_ = why;
            return;
          }
          rb::log::info("screen capture written to {} ({}x{})", file.string(), image.width,
                        image.height);
        },
        error);
    if (!asked) captureError_ = error;
  }

  Game& game_;
  WindowedOptions options_;
  std::unique_ptr<rb::Window> window_;
  std::unique_ptr<rb::Renderer> renderer_;
  std::unique_ptr<rb::Renderer> guestRenderer_;
  rb::Renderer* drawing_ = nullptr;
  rb::Engine* attached_ = nullptr;
  rb::RenderQuality quality_;
  ReplayScreen* screen_ = nullptr;
  int traveller_ = 0;
  FrameStats* stats_ = nullptr;
  Clock::time_point last_;
  Clock::time_point opened_;
  std::uint64_t shown_ = 0;
  std::optional<Clock::time_point> sceneAskedAt_;
  std::vector<double> frameMs_;
  std::vector<int> drawCalls_;
  std::vector<int> triangles_;
  bool captureAsked_ = false;
  std::string captureError_;
};

}  // namespace

rb::Json FrameFigures::toJson() const {
  auto round2 = [](double v) { return std::round(v * 100.0) / 100.0; };
  rb::Json out;
  out["count"] = count;
  out["p50_ms"] = round2(p50Ms);
  out["p95_ms"] = round2(p95Ms);
  out["p99_ms"] = round2(p99Ms);
  out["draw_calls"] = drawCalls;
  out["triangles"] = triangles;
  out["first_frame_ms"] = round2(firstFrameMs);
  out["peak_rss_mb"] = round2(peakRssMb);
  rb::Json changes = rb::Json::array();
  for (const SceneChange& c : sceneChanges) changes.push_back({{"scene", c.scene}, {"ms", round2(c.ms)}});
  out["scene_changes"] = std::move(changes);
  out["gl_renderer"] = glRenderer;
  out["gl_version"] = glVersion;
  out["quality"] = quality;
  out["vsync"] = vsync;
  return out;
}

bool startGameWindowed(Game& game, const WindowedOptions& options,
                       std::function<void(int code)> finished) {
  // The run lives on the heap: in the browser it outlasts this call by many frames.
  auto run = std::make_shared<WindowedRun>(game, options);
  if (int code = run->open(); code != 0) {
    finished(code);
    return false;
  }
  rb::runFrameLoop([run] { return run->frame(); },
                   [run, finished = std::move(finished)] { finished(run->close()); });
  return true;
}

int runGameWindowed(Game& game, const WindowedOptions& options) {
  // Shared, not captured by reference: where the host drives the frames, the run ends long
  // after this returns (with 0, the run having started).
  auto result = std::make_shared<int>(0);
  startGameWindowed(game, options, [result](int code) { *result = code; });
  return *result;
}

const FrameFigures* lastFrameFigures(const Game& game) {
  const FrameStats* stats = game.subsystem<FrameStats>();
  return stats ? &stats->figures : nullptr;
}

int runWindowed(Game& game, const CommandLine& options) {
  WindowedOptions w;
  w.maxSeconds = options.maxSeconds;
  w.maxFrames = options.maxFrames;
  w.maxRealSeconds = options.maxRealSeconds;
  w.screenshotAt = options.screenshotAt;
  w.screenshotFile = options.screenshotFile;
  w.quality = options.quality;
  w.vsync = options.vsync;
  return runGameWindowed(game, w);
}

void registerRenderComponentTypes(rb::ComponentRegistry& registry) {
  rb::registerRenderComponents(registry);
}

void addRenderData(Game& game) {
  const std::filesystem::path assets = game.options().assetDir;
  std::error_code ec;

  auto materials = std::make_unique<rb::MaterialLibrary>();
  const std::filesystem::path materialFile = assets / "settings" / "materials.json";
  if (std::filesystem::exists(materialFile, ec)) {
    std::string error;
    if (!materials->loadFile(materialFile, error)) rb::log::error("The material settings are refused: {}; the built-in materials stay", error);
  }
  game.addSubsystem(std::move(materials));

  auto animations = std::make_unique<rb::AnimationLibrary>();
  const std::filesystem::path animationDir = assets / "animations";
  if (std::filesystem::is_directory(animationDir, ec)) {
    std::vector<std::string> errors;
    animations->loadFolder(animationDir, errors);
    // The twins' controllers start every round; a refused one is refused data of the run.
    for (const std::string& e : errors) game.addProblem("animation controller refused: " + e);
  }
  game.addSubsystem(std::move(animations));

  // Pictures are loaded in every run: the UI measures them for its layout, headless or not.
  std::vector<std::string> errors;
  const std::filesystem::path images = generatedAssetDir() / "images";
  const int loaded = rb::loadImageFolder(game.engine().images(), images, errors);
  for (const auto& e : errors) rb::log::error("picture not loaded: {}", e);
  rb::log::debug("{} pictures loaded from {}", loaded, images.string());
}

}  // namespace ragbox::app
