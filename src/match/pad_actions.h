#pragma once

#include <string_view>

#include "platform/input/game_pads.h"

namespace ragbox::match {

// What a game pad does for its player in a fight. Player 1 plays on pad slot 0 and player 2 on
// slot 1. The controls, as most pads label them:
//   punch         A or Y
//   double punch  B or X
//   forward       right shoulder, right trigger, the d-pad sideways or up, the left stick sideways
//   crouch        left shoulder, left trigger, the d-pad down, the left stick down
// Sticks and triggers count as pressed past half of their travel.
enum class PadAction { Punch, DoublePunch, Forward, Crouch, Count };

// The pad slots the match reads, one per player.
constexpr int kPadPlayers = 2;

// "punch", "double_punch", "forward", "crouch".
const char* padActionName(PadAction action);
// Case-insensitive, and blind to '_' and '-': "punch", "doublepunch", "double_punch", ...
bool padActionFromName(std::string_view name, PadAction& out);

// Whether a player's pad holds an action as of the engine's last poll of the pads.
bool padActionHeld(const rb::GamePads& pads, int player, PadAction action);
// The same for the pad in any slot read with a player's buttons; with systemPad, the system
// pad's own reading there (GamePads::systemHeld), whatever drives the slot.
bool padActionHeld(const rb::GamePads& pads, int slot, int player, PadAction action,
                   bool systemPad);

// The one control a scripted pad presses for an action: A, B, the right shoulder and the left
// shoulder.
rb::PadButton scriptedPadButton(PadAction action);

}  // namespace ragbox::match
