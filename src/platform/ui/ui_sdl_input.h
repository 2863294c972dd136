#pragma once

#include <optional>

union SDL_Event;

namespace rb {

class Engine;
class UiSystem;

// The pointer id of the mouse's left button. Touch fingers get their own ids, all different
// from this one.
inline constexpr long long kMousePointerId = -1;

// Turns one window event into UI pointer events: the left mouse button is one pointer, each
// touch finger another, all converted to drawable pixels. The events are handled at once, so a
// window that calls this from its input phase delivers a press to its handler in the same
// frame. Mouse events that the system synthesises from touches are ignored, so a finger is
// never counted twice. Returns true when the event was a pointer event.
bool feedUiPointerEvent(UiSystem& ui, Engine& engine, const SDL_Event& event);

// The steps of a mouse wheel turned away from the player (positive) or toward them, for a
// wheel event; nothing for any other event.
std::optional<float> mouseWheelSteps(const SDL_Event& event);

}  // namespace rb
