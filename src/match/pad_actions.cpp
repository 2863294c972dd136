/*
 * Maps pad readings to fight actions, and actions to names and scripted buttons. padActionHeld
 * does the main work: it takes the player's own bindings if PadBindings has them, else a fixed
 * layout. Nothing is stored here; each call reads the pad state it is given.
 */
#include "match/pad_actions.h"

#include <cctype>
#include <cmath>
#include <string>

#include "game_state/key_bindings.h"

namespace ragbox::match {
namespace {

// The comparison is strict, so a reading of exactly 0.5 is not yet a press.
bool pastHalf(float value) {
  return value > 0.5f;
}

}  // namespace

const char* padActionName(PadAction action) {
  switch (action) {
    case PadAction::Punch:
      return "punch";
    case PadAction::DoublePunch:
      return "double_punch";
    case PadAction::Forward:
      return "forward";
    case PadAction::Crouch:
      return "crouch";
    case PadAction::Count:
      break;
  }
  return "?";
}

// On false, out keeps its old value. "Double-Punch" loses its dash and capitals and matches as
// "doublepunch".
bool padActionFromName(std::string_view name, PadAction& out) {
  std::string lower;
  for (char c : name)
    if (c != '_' && c != '-')
      lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "punch")
    out = PadAction::Punch;
  else if (lower == "doublepunch")
    out = PadAction::DoublePunch;
  else if (lower == "forward")
    out = PadAction::Forward;
  else if (lower == "crouch")
    out = PadAction::Crouch;
  else
    return false;
  return true;
}

bool padActionHeld(const rb::GamePads& pads, int player, PadAction action) {
  return padActionHeld(pads, player, player, action, false);
}

bool padActionHeld(const rb::GamePads& pads, int slot, int player, PadAction action,
                   bool systemPad) {
  using rb::PadAxis;
  using rb::PadButton;
  auto button = [&](PadButton b) {
    return systemPad ? pads.systemHeld(slot, b) : pads.held(slot, b);
  };
  auto axis = [&](PadAxis a) { return systemPad ? pads.systemAxis(slot, a) : pads.axis(slot, a); };
  // With own bindings the fixed buttons below, d-pad included, no longer count unless they were
  // chosen.
  PadBindings::Buttons chosen{};
  if (PadBindings::load(player, &chosen)) {
    // The player's own buttons, one per action; the sticks and triggers still walk and crouch.
    const bool held = button(chosen[static_cast<std::size_t>(action)]);
    switch (action) {
      case PadAction::Forward:
        return held || pastHalf(axis(PadAxis::RightTrigger)) ||
               pastHalf(std::fabs(axis(PadAxis::LeftX)));
      // LeftY keeps its sign, so only one direction crouches: 0.8 does, -0.8 does not. LeftX goes
      // through fabs, so both sideways directions walk.
      case PadAction::Crouch:
        return held || pastHalf(axis(PadAxis::LeftTrigger)) || pastHalf(axis(PadAxis::LeftY));
      default:
        return held;
    }
  }
  switch (action) {
    case PadAction::Punch:
      return button(PadButton::A) || button(PadButton::Y);
    case PadAction::DoublePunch:
      return button(PadButton::B) || button(PadButton::X);
    case PadAction::Forward:
      // Sideways either way walks, on the d-pad as on the stick.
      return button(PadButton::RightShoulder) || pastHalf(axis(PadAxis::RightTrigger)) ||
             button(PadButton::DpadRight) || button(PadButton::DpadLeft) ||
             button(PadButton::DpadUp) || pastHalf(std::fabs(axis(PadAxis::LeftX)));
    case PadAction::Crouch:
      return button(PadButton::LeftShoulder) || pastHalf(axis(PadAxis::LeftTrigger)) ||
             button(PadButton::DpadDown) || pastHalf(axis(PadAxis::LeftY));
    case PadAction::Count:
      break;
  }
  return false;
}

// The fixed layout in padActionHeld accepts each of these buttons for the same action; under a
// player's own bindings the same press can mean another action or none.
rb::PadButton scriptedPadButton(PadAction action) {
  switch (action) {
    case PadAction::Punch:
      return rb::PadButton::A;
    case PadAction::DoublePunch:
      return rb::PadButton::B;
    case PadAction::Forward:
      return rb::PadButton::RightShoulder;
    case PadAction::Crouch:
      return rb::PadButton::LeftShoulder;
    case PadAction::Count:
      break;
  }
  return rb::PadButton::Count;
}

}  // namespace ragbox::match
