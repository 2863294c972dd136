#include "platform/ui/ui_sdl_input.h"

#include <SDL.h>

#include "platform/core/engine.h"
#include "platform/ui/ui_system.h"

namespace rb {
namespace {

// Mouse positions come in window coordinates, which differ from drawable pixels on
// high-density screens; the UI works in drawable pixels.
Vec2 mouseToPixels(const Engine& engine, Uint32 windowId, int x, int y) {
  int w = 0;
  int h = 0;
  if (SDL_Window* window = SDL_GetWindowFromID(windowId)) SDL_GetWindowSize(window, &w, &h);
  const Vec2 screen = engine.screenSize();
  if (w <= 0 || h <= 0) return Vec2(static_cast<float>(x), static_cast<float>(y));
  return Vec2(static_cast<float>(x) * screen.x / static_cast<float>(w),
              static_cast<float>(y) * screen.y / static_cast<float>(h));
}

std::int64_t fingerPointerId(SDL_TouchID touch, SDL_FingerID finger) {
  // Finger ids are unique per touch device only; the device goes in the high bits. Both are
  // small non-negative numbers in practice, which keeps the result clear of the mouse's id.
  return (static_cast<std::int64_t>(touch & 0x7fff) << 40) ^
         (static_cast<std::int64_t>(finger) & ((std::int64_t{1} << 40) - 1));
}

}  // namespace

bool feedUiPointerEvent(UiSystem& ui, Engine& engine, const SDL_Event& event) {
  const Vec2 screen = engine.screenSize();
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
        return false;
      if (event.type == SDL_MOUSEBUTTONDOWN) {
        ui.pointerDown(kMousePointerId, mouseToPixels(engine, event.button.windowID, event.button.x,
                                                      event.button.y));
      } else {
        ui.pointerUp(kMousePointerId,
                     mouseToPixels(engine, event.button.windowID, event.button.x, event.button.y));
      }
      break;
    case SDL_MOUSEMOTION:
      if (event.motion.which == SDL_TOUCH_MOUSEID || !(event.motion.state & SDL_BUTTON_LMASK))
        return false;
      ui.pointerMove(kMousePointerId,
                     mouseToPixels(engine, event.motion.windowID, event.motion.x, event.motion.y));
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Finger positions are fractions of the window, so they map straight onto its pixels.
      const Vec2 at(event.tfinger.x * screen.x, event.tfinger.y * screen.y);
      const std::int64_t id = fingerPointerId(event.tfinger.touchId, event.tfinger.fingerId);
      if (event.type == SDL_FINGERDOWN) {
        ui.pointerDown(id, at);
      } else if (event.type == SDL_FINGERMOTION) {
        ui.pointerMove(id, at);
      } else {
        ui.pointerUp(id, at);
      }
      break;
    }
    case SDL_WINDOWEVENT:
      // A window that loses the mouse mid-press never sees the button come up.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && ui.isPointerDown(kMousePointerId))
        ui.pointerCancel(kMousePointerId);
      else
        return false;
      break;
    default:
      return false;
  }
  ui.processPointers(engine);
  return true;
}



std::optional<float> mouseWheelSteps(const SDL_Event& event) {
  if (event.type != SDL_MOUSEWHEEL) return std::nullopt;
  const float steps = static_cast<float>(event.wheel.y);
  return event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -steps : steps;
}

}  // namespace rb
