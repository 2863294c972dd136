#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/input/game_pads.h"
#include "platform/input/input.h"

// Each player's keyboard keys for the fight, kept in the preference store ("keysPlayer1",
// "keysPlayer2") as key names joined by commas in the order of Action. Keys are physical
// positions (rb::Key is read from the keyboard's scan codes), so the defaults sit under the
// same fingers on every layout; keyLabel() shows what the player's keyboard prints on them.
namespace KeyBindings {

enum class Action { Forwards, Backwards, Punch, DoublePunch, Crouch, Count };
inline constexpr int kActions = static_cast<int>(Action::Count);
using Keys = std::array<rb::Key, kActions>;

Keys defaults(int player);
// The stored keys of a player (0 or 1). A stored list that is damaged (a name that is no key,
// the wrong count, a key used twice, the back key) reads as the defaults, with a log line.
Keys load(int player);
// Binds a key to one action of a player and saves both players' keys with a flush. A key
// already bound elsewhere (to this player or the other) takes this action's old key in its
// place, so no key ever drives two actions. The back key cannot be bound.
bool bind(int player, Action action, rb::Key key);
// Puts both players' keys back to the defaults.
void reset();
// Counts every change, so code that caches the keys sees when to read them again.
std::uint64_t revision();

const char* actionName(Action action);

}  // namespace KeyBindings

// Each player's pad buttons for the fight, kept as "padPlayer1" and "padPlayer2": four button
// names in the order punch, double punch, forward, crouch. Empty is the pad's full default map
// (either face button of a pair, shoulders, triggers, d-pad and stick); once a player has chosen
// buttons, each action is held by its own button alone, and the sticks and triggers still walk
// and crouch.
namespace PadBindings {

inline constexpr int kActions = 4;
using Buttons = std::array<rb::PadButton, kActions>;

// The buttons a player's map starts from: A, B, the right and the left shoulder.
Buttons defaults();
// True when the player has chosen buttons; *out then holds them. A damaged stored map reads as
// the default, with a log line.
bool load(int player, Buttons* out);
// Binds a button to an action of a player (an index in the order above); a button already
// used by another of the player's actions takes this action's old button.
bool bind(int player, int action, rb::PadButton button);
void reset();
std::uint64_t revision();
// "a", "left_shoulder", ...; PadButton::Count when there is none.
rb::PadButton buttonFromName(const std::string& name);

}  // namespace PadBindings
