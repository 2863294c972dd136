#pragma once

#include <array>
#include <cstdint>
#include <string>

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
