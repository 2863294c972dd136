// The GL loader's header comes before anything that might pull in another GL header.
#include "platform/host/window.h"

#include <SDL.h>
#include "platform/render/gl.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#include <emscripten/html5.h>
#endif

#include "platform/core/log.h"

namespace rb {
namespace {

// Taken while static objects are built, before main runs: close enough to the process start
// for a figure in milliseconds.
const std::chrono::steady_clock::time_point g_processStart = std::chrono::steady_clock::now();

SDL_Window* sdlWindow(void* w) {
  return static_cast<SDL_Window*>(w);
}

// Physical key positions, so the fighters' keys stay where they are on any keyboard layout.
Key keyFromScancode(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
    return static_cast<Key>(static_cast<int>(Key::A) + (code - SDL_SCANCODE_A));
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
    return static_cast<Key>(static_cast<int>(Key::Num1) + (code - SDL_SCANCODE_1));
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12)
    return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDL_SCANCODE_F1));
  switch (code) {
    case SDL_SCANCODE_0:
      return Key::Num0;
    case SDL_SCANCODE_UP:
      return Key::Up;
    case SDL_SCANCODE_DOWN:
      return Key::Down;
    case SDL_SCANCODE_LEFT:
      return Key::Left;
    case SDL_SCANCODE_RIGHT:
      return Key::Right;
    case SDL_SCANCODE_SPACE:
      return Key::Space;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return Key::Enter;
    // A phone's back button is the same back key as Escape.
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_AC_BACK:
      return Key::Escape;
    case SDL_SCANCODE_TAB:
      return Key::Tab;
    case SDL_SCANCODE_BACKSPACE:
      return Key::Backspace;
    case SDL_SCANCODE_LSHIFT:
      return Key::LeftShift;
    case SDL_SCANCODE_RSHIFT:
      return Key::RightShift;
    case SDL_SCANCODE_LCTRL:
      return Key::LeftCtrl;
    case SDL_SCANCODE_RCTRL:
      return Key::RightCtrl;
    case SDL_SCANCODE_LALT:
      return Key::LeftAlt;
    case SDL_SCANCODE_RALT:
      return Key::RightAlt;
    case SDL_SCANCODE_COMMA:
      return Key::Comma;
    case SDL_SCANCODE_PERIOD:
      return Key::Period;
    case SDL_SCANCODE_SLASH:
      return Key::Slash;
    case SDL_SCANCODE_SEMICOLON:
      return Key::Semicolon;
    case SDL_SCANCODE_MINUS:
      return Key::Minus;
    case SDL_SCANCODE_EQUALS:
      return Key::Equals;
    default:
      return Key::Unknown;
  }
}

std::string glString(GLenum name) {
  const auto* s = reinterpret_cast<const char*>(glGetString(name));
  return s ? s : "";
}

}  // namespace

std::chrono::steady_clock::time_point processStartTime() {
  return g_processStart;
}

std::size_t peakResidentBytes() {
#ifdef __linux__
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      const std::size_t kb = std::strtoull(line.c_str() + 6, nullptr, 10);
      return kb * 1024;
    }
  }
#endif
  return 0;
}

#if !defined(__EMSCRIPTEN__)
namespace {

constexpr const char* kNoDisplay =
    "no display to open a window on; run with --headless to play without one";

bool envSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace
#endif

bool Window::displayAvailable(std::string& why) {
#if defined(__EMSCRIPTEN__)
  // The page's canvas is the display.
  (void)why;
  return true;
#else
  // An empty variable names no display: SDL would try every driver it has and settle on one
  // that draws where nobody can see it.
  if (envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("SDL_VIDEODRIVER")) return true;
  why = kNoDisplay;
  return false;
#endif
}

void showErrorMessage(const std::string& title, const std::string& text) {
  std::string why;
  if (!Window::displayAvailable(why)) return;
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) != 0)
    log::error("the message box could not be shown: {}", SDL_GetError());
}

std::unique_ptr<Window> Window::open(const WindowConfig& config, std::string& error,
                                     bool* noDisplay) {
  if (noDisplay) *noDisplay = false;
  if (!displayAvailable(error)) {
    if (noDisplay) *noDisplay = true;
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("no display to open a window on (") + SDL_GetError() +
            "); run with --headless to play without one";
    if (noDisplay) *noDisplay = true;
    return nullptr;
  }
#if !defined(__EMSCRIPTEN__)
  // SDL falls back to drivers that show nothing (offscreen, dummy) when no display answers. A
  // run that asks for one by name gets it; any other run is told there is no display.
  {
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver ? driver : "";
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool invisible = name == "offscreen" || name == "dummy" || name == "evdev";
    if (invisible && !(asked && name == asked)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      error = "no display to open a window on (only SDL's '" + name +
              "' video driver started, which shows nothing); run with --headless to play "
              "without one";
      if (noDisplay) *noDisplay = true;
      return nullptr;
    }
  }
#endif
  std::unique_ptr<Window> w(new Window());
  w->videoDriver_ = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";

  int width = config.width;
  int height = config.height;
#if defined(__EMSCRIPTEN__)
  // The page lays the canvas out (the whole browser window); the game takes the size it was
  // given there, not a remembered desktop size, and follows it when the page is resized.
  double cssWidth = 0.0;
  double cssHeight = 0.0;
  if (emscripten_get_element_css_size("#canvas", &cssWidth, &cssHeight) == EMSCRIPTEN_RESULT_SUCCESS &&
      cssWidth >= 1.0 && cssHeight >= 1.0) {
    width = static_cast<int>(cssWidth);
    height = static_cast<int>(cssHeight);
  }
#endif

  // The depth buffer is asked for explicitly; no stencil and no multisampling, which a software
  // renderer pays for on every pixel.
  auto makeWindow = [&](bool es) -> bool {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
    if (!es) SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (config.resizable) flags |= SDL_WINDOW_RESIZABLE;
    w->window_ = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!w->window_) return false;
    w->context_ = SDL_GL_CreateContext(sdlWindow(w->window_));
    if (!w->context_) {
      SDL_DestroyWindow(sdlWindow(w->window_));
      w->window_ = nullptr;
      return false;
    }
    return true;
  };
#if defined(__EMSCRIPTEN__)
  // A browser offers WebGL 2, which is OpenGL ES 3.0; asking for desktop GL first would only
  // cost a failed context.
  const bool opened = makeWindow(true);
#else
  const bool opened = makeWindow(false) || makeWindow(true);
#endif
  if (!opened) {
    error = std::string("cannot open a window with OpenGL 3.3 (") + SDL_GetError() +
            "); run with --headless to play without a window";
    return nullptr;
  }
  SDL_GL_MakeCurrent(sdlWindow(w->window_), w->context_);
  // Mesa answers a 3.3 request with its newest core version; anything older cannot run us.
  if (gl::version() < (gl::isDesktop() ? 33 : 30)) {
    error = "the OpenGL driver offers only version " + glString(GL_VERSION) +
            "; 3.3 is needed (run with --headless to play without a window)";
    return nullptr;
  }
  w->glRenderer_ = glString(GL_RENDERER);
  w->glVersion_ = glString(GL_VERSION);
  w->vsync_ = config.vsync && SDL_GL_SetSwapInterval(1) == 0;
  if (!config.vsync) SDL_GL_SetSwapInterval(0);
  log::info("window {}x{} on {} ({}, {}), vsync {}", width, height, w->videoDriver_,
            w->glRenderer_, w->glVersion_, w->vsync_ ? "on" : "off");
  return w;
}

Window::~Window() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(sdlWindow(window_));
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

// The label the keyboard's layout prints on the key at a position, upper case as printed.
std::string layoutLabel(Key key) {
  for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
    if (keyFromScancode(static_cast<SDL_Scancode>(code)) != key) continue;
    const char* name = SDL_GetKeyName(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(code)));
    return name ? std::string(name) : std::string();
  }
  return {};
}

}  // namespace

void Window::onInput(Engine& engine) {
  engine.input().setKeyLabeler(&layoutLabel);
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    handle(engine, event);
    for (const auto& observer : observers_) observer(event);
  }
  engine.setScreenSize(
      Vec2(static_cast<float>(drawableWidth()), static_cast<float>(drawableHeight())));
}

void Window::handle(Engine& engine, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      engine.quit();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) engine.quit();
      // Keys held while the window loses focus would otherwise stay down for ever.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        engine.input().releaseAll();
        engine.input().noteFocusLost();
      }
      break;
    case SDL_KEYDOWN:
      if (!event.key.repeat && (event.key.keysym.scancode == SDL_SCANCODE_F11 ||
                                (event.key.keysym.scancode == SDL_SCANCODE_RETURN &&
                                 (event.key.keysym.mod & KMOD_ALT) != 0))) {
        // The full-screen keys belong to the window and never reach the game, so Alt+Enter
        // does not also count as Enter.
        setFullScreen(!fullScreen_);
        break;
      }
      if (!event.key.repeat) {
        const Key key = keyFromScancode(event.key.keysym.scancode);
        if (key != Key::Unknown) {
          if (keySink_)
            keySink_(key, true);
          else
            engine.input().pressKey(key);
        }
      }
      break;
    case SDL_KEYUP: {
      const Key key = keyFromScancode(event.key.keysym.scancode);
      if (key != Key::Unknown) {
        if (keySink_)
          keySink_(key, false);
        else
          engine.input().releaseKey(key);
      }
      break;
    }
    default:
      break;
  }
}

bool Window::setVsync(bool on) {
  vsync_ = on && SDL_GL_SetSwapInterval(1) == 0;
  if (!on) SDL_GL_SetSwapInterval(0);
  log::info("vsync {}", vsync_ ? "on" : "off");
  return vsync_ == on;
}

void Window::setFullScreen(bool on) {
  if (on == fullScreen_) return;
  if (SDL_SetWindowFullscreen(sdlWindow(window_), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    log::error("cannot {} full screen: {}", on ? "enter" : "leave", SDL_GetError());
    return;
  }
  fullScreen_ = on;
  log::info("full screen {}", on ? "on" : "off");
#if defined(__EMSCRIPTEN__)
  // SDL asks the page's Fullscreen API for the canvas; a phone's browser may also hold the
  // screen in landscape while the game fills it. Browsers that refuse the lock keep turning.
  // clang-format off
  if (on) {
    EM_ASM({
      if (screen.orientation && screen.orientation.lock)
        screen.orientation.lock('landscape').catch(function() {});
    });
  }
  // clang-format on
#endif
  if (fullScreenObserver_) fullScreenObserver_(on);
}

void Window::swap() {
  SDL_GL_SwapWindow(sdlWindow(window_));
}

int Window::drawableWidth() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(sdlWindow(window_), &w, &h);
  return w;
}

int Window::drawableHeight() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(sdlWindow(window_), &w, &h);
  return h;
}

int Window::windowWidth() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(sdlWindow(window_), &w, &h);
  return w;
}

int Window::windowHeight() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(sdlWindow(window_), &w, &h);
  return h;
}

void Window::setIcon(const Image& icon) {
  if (icon.empty()) return;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba.data()), icon.width,
                                         icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  SDL_SetWindowIcon(sdlWindow(window_), surface);
  SDL_FreeSurface(surface);
}

void Window::addEventObserver(EventObserver observer) {
  observers_.push_back(std::move(observer));
}

}  // namespace rb
