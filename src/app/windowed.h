#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/json.h"
#include "platform/core/templates.h"
#include "platform/input/input.h"

namespace rb {
class Engine;
}

namespace ragbox::app {

class Game;

// What a windowed run of any Game needs beyond the game itself. The game's own run uses it
// through runWindowed; a lab tool that wants to show its simulation fills it the same way.
struct WindowedOptions {
  std::string title = "ragbox";
  std::optional<double> maxSeconds;  // game seconds
  std::optional<std::uint64_t> maxFrames;
  std::optional<double> maxRealSeconds;  // wall-clock seconds from the window's opening
  std::optional<double> screenshotAt;  // game time of a capture to screenshotFile
  std::filesystem::path screenshotFile;
  std::optional<std::string> quality;  // given: used and remembered; else the stored one
  bool vsync = true;
  // Called after every frame has been shown; returning false ends the run. A lab tool reads
  // its figures here.
  std::function<bool(rb::Engine&)> afterFrame;
  // The game time a frame runs for, given its real time; empty: the real time, rounded to
  // whole milliseconds. A replay runs its recorded frames with it.
  std::function<double(double realSeconds)> frameSeconds;
  // When set, the window's keys go here and neither keys nor pointers reach the game: a
  // replay plays its own.
  std::function<void(rb::Key key, bool down)> keySink;
};

// Frame-time figures of a windowed run, in the state dump under "frames".
struct FrameFigures {
  std::uint64_t count = 0;
  double p50Ms = 0, p95Ms = 0, p99Ms = 0;
  int drawCalls = 0;        // per frame, median
  int triangles = 0;        // per frame, median
  double firstFrameMs = 0;  // from the start of the process to the first frame shown
  double peakRssMb = 0;
  // Each change of scene during the run: the scene reached and the milliseconds from the start
  // of the frame that asked for it (a tap's frame) to the first frame of it shown.
  struct SceneChange {
    std::string scene;
    double ms = 0;
  };
  std::vector<SceneChange> sceneChanges;
  std::string glRenderer;
  std::string glVersion;
  std::string quality;
  bool vsync = false;
  rb::Json toJson() const;
};

// Opens a window for the game, runs its frames with real frame times until it quits, a limit
// is reached or the window is closed, and closes it cleanly: the window's size is remembered
// and the preference store flushed. Returns the process exit code: 2 when there is no display
// (with a message suggesting --headless), 1 when the window or its GL context cannot be made or
// a requested capture could not be written.
int runGameWindowed(Game& game, const WindowedOptions& options);

// The same run for a host that drives the frames (the browser): opens the window and returns
// at once; `finished` gets the exit code once the run has ended and the window is closed.
// Where the platform loops by itself this behaves as runGameWindowed and returns after
// `finished`. Returns false, having called `finished` with the code, when no window opens.
// `game` must outlive the run.
bool startGameWindowed(Game& game, const WindowedOptions& options,
                       std::function<void(int code)> finished);

// The figures of the last windowed run of this game, or nothing when it has had none.
const FrameFigures* lastFrameFigures(const Game& game);

// The rendering side of every run, headless ones included: the component types, the
// materials, the animation controllers and the generated pictures. No GL object is made here.
void registerRenderComponentTypes(rb::ComponentRegistry& registry);
void addRenderData(Game& game);

}  // namespace ragbox::app
