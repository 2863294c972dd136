/*
 * Turns key presses and releases, queued as they arrive, into a per-frame picture of what is held,
 * went down and came up, and maps keys to names and back. The feeding calls only append to a
 * queue, and beginFrame replays it in arrival order, so a queued event changes nothing a reader
 * sees until then.
 */
#include "platform/input/input.h"

#include <cctype>

namespace rb {
namespace {

// Indexed by the Key value, so the order must follow the enum. The assert below checks the count
// only, not the order.
constexpr const char* kNames[] = {
    "Unknown", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P",
    "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7",
    "8", "9", "Up", "Down", "Left", "Right", "Space", "Enter", "Escape", "Tab", "Backspace",
    "LeftShift", "RightShift", "LeftCtrl", "RightCtrl", "LeftAlt", "RightAlt", "Comma",
    "Period", "Slash", "Semicolon", "Minus", "Equals", "F1", "F2", "F3", "F4", "F5", "F6",
    "F7", "F8", "F9", "F10", "F11", "F12"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<std::size_t>(Key::Count));

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

const char* keyName(Key key) {
  const auto i = static_cast<std::size_t>(key);
  return i < static_cast<std::size_t>(Key::Count) ? kNames[i] : "Unknown";
}

Key keyFromName(std::string_view name) {
  for (std::size_t i = 1; i < static_cast<std::size_t>(Key::Count); ++i)
    if (equalsIgnoreCase(name, kNames[i])) return static_cast<Key>(i);
  // Extra spellings for reading only: keyName still gives "Escape" and "Enter" for these keys.
  if (equalsIgnoreCase(name, "Esc") || equalsIgnoreCase(name, "Back")) return Key::Escape;
  if (equalsIgnoreCase(name, "Return")) return Key::Enter;
  return Key::Unknown;
}

void Input::pressKey(Key key) {
  if (key != Key::Unknown) queued_.push_back({key, true});
}

void Input::releaseKey(Key key) {
  if (key != Key::Unknown) queued_.push_back({key, false});
}

void Input::setKeyWithoutEdge(Key key, bool held) {
  if (key != Key::Unknown) queued_.push_back({key, held, false});
}

void Input::releaseAll() {
  for (std::size_t i = 1; i < held_.size(); ++i)
    if (held_[i]) queued_.push_back({static_cast<Key>(i), false});
}

std::string Input::keyLabel(Key key) const {
  if (labeler_) {
    std::string label = labeler_(key);
    if (!label.empty()) return label;
  }
  return keyName(key);
}

Key Input::firstKeyDown() const {
  for (std::size_t i = 1; i < down_.size(); ++i)
    if (down_[i]) return static_cast<Key>(i);
  return Key::Unknown;
}

void Input::beginFrame() {
  down_.fill(false);
  up_.fill(false);
  // A press and a release in the same frame still count as a press this frame and a release
  // this frame, so a quick tap is never lost.
  for (const Event& e : queued_) {
    const std::size_t i = index(e.key);
    if (!e.edge) {
      held_[i] = e.down;
    } else if (e.down) {
      // Only a change from not held counts, so a press repeated while the key is held gives no
      // second edge. For a held key, a release and then a press in one frame set both up and down
      // and leave it held.
      if (!held_[i]) down_[i] = true;
      held_[i] = true;
    } else {
      if (held_[i]) up_[i] = true;
      held_[i] = false;
    }
  }
  queued_.clear();
  // Shown for one frame: the next beginFrame clears it unless the loss was noted again.
  focusLost_ = focusLostQueued_;
  focusLostQueued_ = false;
}

}  // namespace rb
