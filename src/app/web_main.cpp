// The browser's entry point. The page loads the packed assets, mirrors the player's saved data
// from IndexedDB into /data, and then calls main(), which starts the game on the home screen
// and returns; from then on the page's animation frames drive it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>

#include "app/game.h"
#include "app/online/online_lobby.h"
#include "app/online/online_match.h"
#include "app/replay_command.h"
#include "app/replay_screen.h"
#include "app/replay_viewer.h"
#include "match/replay_feeder.h"
#include "match/replay_recorder.h"
#include "match/replay_store.h"
#include "app/state_dump.h"
#include "app/ui_verbs.h"
#include "app/web_generated_assets.h"
#include "app/windowed.h"
#include "platform/core/log.h"
#include "platform/host/browser_page.h"
#include "platform/host/window.h"
#include "platform/net/ws_url.h"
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

// The engine on the screen: the replay screen's while it is open, else the game's own.
rb::Engine& shownEngine() {
  if (auto* screen = theGame()->subsystem<ReplayScreen>()) return screen->activeEngine();
  return theGame()->engine();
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
    // The replay screen's game has a physics world of its own: its counts start afresh.
    if (const rb::PhysicsWorld* world = engine.subsystem<rb::PhysicsWorld>();
        world && world->stepCount() < stepsBefore_)
      remember(engine);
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

// Hands the page's safe area to the UI, in the canvas's pixels, so no control lies under a
// notch or a rounded corner. Read twice a second: it changes only when the phone turns.
void updateSafeArea(rb::Engine& engine, int& countdown) {
  if (--countdown > 0) return;
  countdown = 30;
  const rb::page::SafeArea area = rb::page::safeArea();
  rb::UiSystem* ui = engine.subsystem<rb::UiSystem>();
  if (!ui || area.canvasCssWidth <= 0.0f) return;
  const float pixelsPerCss = engine.screenSize().x / area.canvasCssWidth;
  ui->setSafeInsets("device", rb::UiInsets{area.left * pixelsPerCss, area.top * pixelsPerCss,
                                          area.right * pixelsPerCss, area.bottom * pixelsPerCss});
}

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
    rb::Engine& engine = shownEngine();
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

std::string base64(std::string_view bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// The match so far as a replay file, which the page packs into a link.
std::string replayJson() {
  rb::Json answer;
  auto* recorder = theGame() ? theGame()->subsystem<match::ReplayRecorder>() : nullptr;
  const auto replay = recorder ? recorder->soFar(theGame()->engine()) : std::nullopt;
  if (!replay) {
    answer["error"] = "no match has been played";
  } else {
    answer["bytes"] = base64(match::encodeReplay(*replay));
    answer["end_hash"] = fmt::format("{:016x}", replay->endHash);
    answer["steps"] = replay->stepHashes.size();
  }
  return answer.dump();
}

// A replay the page was opened with: written here by the page from its address's fragment.
constexpr const char* kLinkedReplay = "/replay-link.rbr";
std::string& replayCheck() {
  static std::string check = "{}";
  return check;
}
std::unique_ptr<match::Replay>& linkedReplay() {
  static std::unique_ptr<match::Replay> replay;
  return replay;
}

// Verifies the linked replay headless, then plays it in the page's viewer. False when the
// link holds no replay this build can play; the page then starts the game as usual.
bool openLinkedReplay(const GameOptions& base) {
  auto replay = std::make_unique<match::Replay>();
  const match::ReplayReadResult read = match::readReplayFile(kLinkedReplay, *replay);
  rb::Json check;
  if (!read.ok()) {
    check = {{"state", "refused"}, {"message", read.message}};
    replayCheck() = check.dump();
    rb::log::error("The replay in the link is refused: {}", read.message);
    return false;
  }
  const ReplayCheck result = verifyReplay(*replay, base.assetDir);
  check = {{"state", "done"},
           {"matched", result.matched},
           {"end_hash", fmt::format("{:016x}", result.endHash)},
           {"recorded_hash", fmt::format("{:016x}", replay->endHash)},
           {"message", result.message}};
  replayCheck() = check.dump();
  rb::log::info("The replay in the link: {}", result.message);
  GameOptions options = base;
  options.seed = replay->seed;
  options.usePreferences = false;
  theGame() = std::make_unique<Game>(options);
  Game& game = *theGame();
  auto feeder = std::make_unique<match::ReplayFeeder>(*replay);
  match::ReplayFeeder& feed = *feeder;
  game.addSubsystem(std::move(feeder));
  if (!game.ok() || !feed.start(game.engine())) return false;
  auto ownedViewer = std::make_unique<ReplayViewer>(feed, *replay);
  ReplayViewer& viewer = *ownedViewer;
  game.addSubsystem(std::move(ownedViewer));
  linkedReplay() = std::move(replay);
  WindowedOptions windowed;
  rb::Engine& engine = game.engine();
  windowed.frameSeconds = [&viewer](double real) { return viewer.frameSeconds(real); };
  windowed.afterFrame = [&viewer, first = true](rb::Engine& e) mutable {
    if (first) {
      first = false;
      rb::page::firstFrameShown();
    }
    viewer.afterFrame(e);
    return true;
  };
  windowed.keySink = [&viewer, &engine](rb::Key key, bool down) { viewer.key(engine, key, down); };
  startGameWindowed(game, windowed, [](int code) { rb::log::info("the replay has ended (code {})", code); });
  return true;
}

}  // namespace
}  // namespace ragbox::app
using namespace ragbox::app;

int main() {
  rb::page::answerStateQuestion(stateJson);
  rb::page::answerControlQuestion(controlPointJson);
  rb::page::answerReplayQuestion(replayJson);
  rb::page::answerReplayCheckQuestion([] { return replayCheck(); });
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
  // The page's address may name the relay of online matches (`?relay=wss://relay.example.org`),
  // which then takes the place of the one in the build's settings: a host links to the page
  // with its own relay, and two players can meet at any relay without a build of their own.
  // An address that cannot be used is said in the lobby rather than quietly replaced.
  if (const auto relay = rb::page::addressParameter("relay")) {
    rb::net::WsUrl url;
    std::string why;
    if (rb::net::parseWsUrl(*relay, url, why)) {
      options.relayUrl = *relay;
    } else {
      OnlineLobby::relayProblem = "The page's address names the relay \"" + *relay +
                                  "\", which cannot be used: " + why + ".";
    }
  }

  // A page opened from a replay's link plays that replay instead of the game.
  if (std::error_code ec; std::filesystem::exists(kLinkedReplay, ec) && openLinkedReplay(options))
    return 0;
  theGame() = std::make_unique<Game>(options);
  Game& game = *theGame();
  // Refused data stops the game before it starts; the page's player is told in a message as
  // well as in the console.
  if (!game.ok()) {
    rb::log::error("the game's data was refused: {}", game.problemText());
    rb::showErrorMessage("ragbox cannot start", game.problemText());
    return 1;
  }
  if (!OnlineLobby::relayProblem.empty()) rb::log::error("{}", OnlineLobby::relayProblem);
  // The replay screen and the exhibition open inside the page's game.
  game.addSubsystem(std::make_unique<ReplayScreen>(game));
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
    shownEngine().input().noteFocusLost();
    // An online match cannot pause for one side: its link steps away until the page is back.
    onlineMatchHidden(theGame()->engine(), true);
  });
  rb::page::onShown([] {
    if (theGame()) onlineMatchHidden(theGame()->engine(), false);
  });

  auto figures = std::make_shared<PageFigures>();
  WindowedOptions windowed;
  windowed.afterFrame = [figures, first = true, insetCountdown = 0](rb::Engine& engine) mutable {
    updateSafeArea(engine, insetCountdown);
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
