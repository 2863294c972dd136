#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/image.h"
#include "platform/input/input.h"

union SDL_Event;

namespace rb {

struct WindowConfig {
  std::string title = "ragbox";
  int width = 1280;
  int height = 720;
  bool resizable = true;
  bool vsync = true;
};

// The game's window with its OpenGL context (3.3 core, or OpenGL ES 3.0 where that is what the
// platform has). As a subsystem it gathers the window's events at the start of every frame:
// keys into the engine's key state (Escape and a phone's back button are the back key), size
// changes into the engine's screen size, and a close request into a quit.
// Shows an error in a message box over the desktop and waits until the player closes it. It
// does nothing where there is no display to show it on.
void showErrorMessage(const std::string& title, const std::string& text);

class Window : public Subsystem {
 public:
  // Opens the window and makes its context current. Null, with a reason that suggests
  // --headless where there is no display, when it cannot be done.
  // `noDisplay`, when given, says whether the reason is the lack of a display to show the
  // window on (rather than a window or GL context that the display refused).
  static std::unique_ptr<Window> open(const WindowConfig& config, std::string& error,
                                      bool* noDisplay = nullptr);
  // False, with the reason, when the environment names no display at all, so that a windowed
  // run can be refused before anything is built. An empty DISPLAY names none.
  static bool displayAvailable(std::string& why);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void onInput(Engine& engine) override;

  // Shows the frame drawn since the last swap.
  void swap();
  // The size of the drawable in pixels (what the renderer draws into) and of the window in
  // screen coordinates (what is remembered between runs); they differ on high-density screens.
  int drawableWidth() const;
  int drawableHeight() const;
  int windowWidth() const;
  int windowHeight() const;
  bool vsync() const { return vsync_; }
  // Turns waiting for the display on or off; false when the driver refuses to wait.
  bool setVsync(bool on);
  // Fills the screen (a borderless window of the desktop's size) or goes back to a window.
  // F11 and Alt+Enter toggle it from the keyboard; each change made either way is reported to
  // the full-screen observer, so the game can remember it.
  void setFullScreen(bool on);
  bool fullScreen() const { return fullScreen_; }
  using FullScreenObserver = std::function<void(bool fullScreen)>;
  void setFullScreenObserver(FullScreenObserver observer) { fullScreenObserver_ = std::move(observer); }
  void setIcon(const Image& icon);

  const std::string& glRenderer() const { return glRenderer_; }
  const std::string& glVersion() const { return glVersion_; }
  const std::string& videoDriver() const { return videoDriver_; }

  // Other parts of the platform (pointer and touch input, game controllers) see every event
  // after the window has handled it.
  using EventObserver = std::function<void(const SDL_Event& event)>;
  void addEventObserver(EventObserver observer);
  // When set, keys go here instead of to the game's key state (a replay viewer's own keys,
  // which must not reach the match it plays back).
  using KeySink = std::function<void(Key key, bool down)>;
  void setKeySink(KeySink sink) { keySink_ = std::move(sink); }

 private:
  Window() = default;
  void handle(Engine& engine, const SDL_Event& event);

  void* window_ = nullptr;   // SDL_Window
  void* context_ = nullptr;  // SDL_GLContext
  bool vsync_ = false;
  bool fullScreen_ = false;
  FullScreenObserver fullScreenObserver_;
  std::string glRenderer_;
  std::string glVersion_;
  std::string videoDriver_;
  std::vector<EventObserver> observers_;
  KeySink keySink_;
};

// The moment the process started, for the time to the first frame.
std::chrono::steady_clock::time_point processStartTime();

// The peak resident memory of the process in bytes, or 0 where the system does not say.
std::size_t peakResidentBytes();

}  // namespace rb
