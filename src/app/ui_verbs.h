#pragma once

#include <optional>
#include <string>

#include "app/script.h"
#include "platform/core/math.h"

namespace ragbox::app {

// Adds the script verbs that drive the UI and the game controllers:
//   press NAME          a pointer goes down at the centre of the named control
//   release NAME        that pointer comes up again
//   tap NAME            press and release in one step
//   pointer down|move|up ID X Y   a raw pointer, in the reference units of the topmost canvas
//   pad PLAYER BUTTON down|up     a virtual game controller for player 1 or 2 (punch,
//                       double_punch, forward, crouch)
// NAME is an object's path from the scene root ("Canvas/Panel/Play") or the name of an active
// object. A press goes through the real hit-testing, so a control that is hidden, faded out,
// switched off or covered does not react and the step fails, naming the reason.
void registerUiScriptVerbs();

// Where a tap reaches the named control now, in drawable pixels, found as `press` finds it;
// nothing, with the reason, when the control is missing, hidden or covered. The browser's page
// uses it to drive the game with real touches.
std::optional<rb::Vec2> controlTapPoint(rb::Engine& engine, const std::string& name,
                                        std::string& error);

}  // namespace ragbox::app
