/*
 * Keeps the players' chosen controls as comma-separated names in the preference store, with one
 * namespace for keyboard keys and one for pad buttons. Reading parses the stored text each time
 * and falls back when it is empty or damaged; binding loads the current choice, swaps, writes the
 * text back, flushes and raises a revision number. The two namespaces count revisions separately.
 * Keyboard keys are unique across both players, while pad buttons are unique only within one
 * player's map.
 */
#include "game_state/key_bindings.h"

#include <set>
#include <sstream>

#include "game_state/pref_keys.h"
#include "platform/core/log.h"
#include "platform/storage/pref_store.h"

namespace KeyBindings {

namespace {

// Starting at 1 lets a cache that begins with revision 0 see a difference on its first check.
std::uint64_t revision_ = 1;

const StringPref& prefOf(int player) {
  return player == 0 ? PrefKeys::keysPlayer1 : PrefKeys::keysPlayer2;
}

std::string encode(const Keys& keys) {
  std::string out;
  for (rb::Key k : keys) {
    if (!out.empty()) out += ',';
    out += rb::keyName(k);
  }
  return out;
}

// On failure, keys may already be partly filled, so the caller must discard it. Names are compared
// untrimmed, so a space after a comma makes a name that has to match with the space in it.
bool decode(const std::string& text, Keys& keys, std::string& why) {
  std::stringstream in(text);
  std::string name;
  int i = 0;
  std::set<rb::Key> seen;
  while (std::getline(in, name, ',')) {
    if (i >= kActions) {
      why = "more than " + std::to_string(kActions) + " keys";
      return false;
    }
    const rb::Key key = rb::keyFromName(name);
    if (key == rb::Key::Unknown || key == rb::Key::Escape) {
      why = "'" + name + "' is not a key that can be bound";
      return false;
    }
    if (!seen.insert(key).second) {
      why = "'" + name + "' is bound twice";
      return false;
    }
    keys[static_cast<std::size_t>(i++)] = key;
  }
  // Too many names are caught inside the loop; this catches a list that ends early.
  if (i != kActions) {
    why = std::to_string(i) + " keys instead of " + std::to_string(kActions);
    return false;
  }
  return true;
}

}  // namespace

Keys defaults(int player) {
  if (player == 1) return {rb::Key::Left, rb::Key::Right, rb::Key::K, rb::Key::L, rb::Key::Down};
  return {rb::Key::D, rb::Key::A, rb::Key::F, rb::Key::G, rb::Key::S};
}

Keys load(int player) {
  const std::string stored = prefOf(player).get();
  // An empty setting is the normal sign for the defaults, so it is not reported as damage.
  if (stored.empty()) return defaults(player);
  Keys keys{};
  std::string why;
  if (decode(stored, keys, why)) return keys;
  // Reported once per damaged value, not on every read.
  static std::set<std::string> reported;
  // The key is part of the entry, so the same bad text is reported separately for each player.
  if (reported.insert(std::string(prefOf(player).key) + stored).second)
    rb::log::error("setting '{}' holds '{}': {}; using the default keys", prefOf(player).key,
                   stored, why);
  return defaults(player);
}

bool bind(int player, Action action, rb::Key key) {
  if (key == rb::Key::Unknown || key == rb::Key::Escape || player < 0 || player > 1) return false;
  std::array<Keys, 2> all = {load(0), load(1)};
  const auto a = static_cast<std::size_t>(action);
  // The old key must be read before the swap overwrites it. From the defaults, giving player 0 K
  // for Punch hands F to player 1's Punch, which held K, and the other keys stay. Binding the key
  // an action already has changes nothing.
  const rb::Key old = all[static_cast<std::size_t>(player)][a];
  for (Keys& keys : all)
    for (rb::Key& k : keys)
      if (k == key) k = old;
  all[static_cast<std::size_t>(player)][a] = key;
  for (int p = 0; p < 2; ++p) {
    const auto& keys = all[static_cast<std::size_t>(p)];
    // A list equal to the defaults is stored as empty, so swapping back leaves no custom list
    // behind.
    prefOf(p).set(keys == defaults(p) ? std::string() : encode(keys));
  }
  rb::preferences().flush();
  ++revision_;
  return true;
}

void reset() {
  PrefKeys::keysPlayer1.set("");
  PrefKeys::keysPlayer2.set("");
  rb::preferences().flush();
  ++revision_;
}

std::uint64_t revision() {
  return revision_;
}

const char* actionName(Action action) {
  switch (action) {
    case Action::Forwards: return "Forwards";
    case Action::Backwards: return "Backwards";
    case Action::Punch: return "Punch";
    case Action::DoublePunch: return "DoublePunch";
    case Action::Crouch: return "Crouch";
    case Action::Count: break;
  }
  return "";
}

}  // namespace KeyBindings

namespace PadBindings {

namespace {

std::uint64_t padRevision_ = 1;

const StringPref& prefOf(int player) {
  return player == 0 ? PrefKeys::padPlayer1 : PrefKeys::padPlayer2;
}

}  // namespace

Buttons defaults() {
  return {rb::PadButton::A, rb::PadButton::B, rb::PadButton::RightShoulder,
          rb::PadButton::LeftShoulder};
}

rb::PadButton buttonFromName(const std::string& name) {
  for (std::size_t b = 0; b < rb::kPadButtonCount; ++b) {
    const auto button = static_cast<rb::PadButton>(b);
    if (name == rb::padButtonName(button)) return button;
  }
  return rb::PadButton::Count;
}

// False covers both an empty and a damaged setting, and *out is then left untouched.
bool load(int player, Buttons* out) {
  const std::string stored = prefOf(player).get();
  if (stored.empty()) return false;
  std::stringstream in(stored);
  std::string name;
  Buttons buttons = defaults();
  std::set<rb::PadButton> seen;
  int i = 0;
  bool valid = true;
  while (valid && std::getline(in, name, ',')) {
    const rb::PadButton button = buttonFromName(name);
    // The order of the tests matters: the index is checked first, so a fifth name ends the loop
    // before anything is written past the array.
    valid = i < kActions && button != rb::PadButton::Count && seen.insert(button).second;
    if (valid) buttons[static_cast<std::size_t>(i++)] = button;
  }
  if (!valid || i != kActions) {
    static std::set<std::string> reported;
    if (reported.insert(std::string(prefOf(player).key) + stored).second)
      rb::log::error("setting '{}' holds '{}', not four different pad buttons; using the default "
                     "pad map",
                     prefOf(player).key, stored);
    return false;
  }
  if (out) *out = buttons;
  return true;
}

bool bind(int player, int action, rb::PadButton button) {
  if (player < 0 || player > 1 || action < 0 || action >= kActions ||
      button == rb::PadButton::Count)
    return false;
  Buttons buttons = defaults();
  // The result can be ignored because a false leaves the defaults in place as the starting map.
  load(player, &buttons);
  const auto a = static_cast<std::size_t>(action);
  // Binding B to punch in the default map gives B, A, right shoulder, left shoulder: double punch
  // receives the A that punch gave up.
  for (rb::PadButton& b : buttons)
    if (b == button) b = buttons[a];
  buttons[a] = button;
  std::string text;
  // The map is written out even when it equals defaults(), unlike the keyboard lists, because an
  // empty setting means the full default map and not these four buttons.
  for (rb::PadButton b : buttons) text += (text.empty() ? "" : ",") + std::string(rb::padButtonName(b));
  prefOf(player).set(text);
  rb::preferences().flush();
  ++padRevision_;
  return true;
}

void reset() {
  PrefKeys::padPlayer1.set("");
  PrefKeys::padPlayer2.set("");
  rb::preferences().flush();
  ++padRevision_;
}

std::uint64_t revision() {
  return padRevision_;
}

}  // namespace PadBindings
