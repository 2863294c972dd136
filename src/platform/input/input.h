#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace rb {

// Keys by their own names, independent of the windowing library. The window and the script
// runner both feed the same key state.
enum class Key : int {
  Unknown = 0,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  Up, Down, Left, Right,
  Space, Enter, Escape, Tab, Backspace,
  LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt,
  Comma, Period, Slash, Semicolon, Minus, Equals,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Count
};

// Name used in scripts and settings ("W", "Up", "Escape", "Space", "F1", ...).
const char* keyName(Key key);
// Case-insensitive lookup of a key name; Key::Unknown when there is none.
Key keyFromName(std::string_view name);

// Key state for one frame: what is held, what went down and what came up since the last frame.
class Input {
 public:
  // Event feeds, from the window or a script. They take effect at the next beginFrame.
  void pressKey(Key key);
  void releaseKey(Key key);
  void releaseAll();
  // The window lost the keyboard's focus (or the page was hidden): the game pauses a match.
  void noteFocusLost() { focusLostQueued_ = true; }
  // Changes a key's state without a press or a release this frame, as when the key changed
  // while the frames went to something else and the game never saw the edge (a replay feeds
  // such a change back so that the fight sees what it saw then).
  void setKeyWithoutEdge(Key key, bool held);

  // Applies the queued events; called by the engine at the start of every frame.
  void beginFrame();

  bool key(Key key) const { return held_[index(key)]; }
  bool keyDown(Key key) const { return down_[index(key)]; }
  bool keyUp(Key key) const { return up_[index(key)]; }
  // The back key (Escape on a desktop, the back button on a phone) went down this frame.
  bool backPressed() const { return keyDown(Key::Escape); }
  // What the player's keyboard prints on a key (an AZERTY keyboard's Key::A position reads
  // "Q"). The window supplies the keyboard's layout; without one the key's own name is shown.
  using KeyLabeler = std::string (*)(Key key);
  void setKeyLabeler(KeyLabeler labeler) { labeler_ = labeler; }
  std::string keyLabel(Key key) const;
  // The first key that went down this frame, or Key::Unknown (waiting for a key to bind).
  Key firstKeyDown() const;
  // The focus was lost since the last frame.
  bool focusLost() const { return focusLost_; }

 // What is held, and what went down and up in the last frame: the part of the key state a
  // saved step of a match keeps. Queued events are not part of it (a step is saved between
  // frames, when none are waiting).
  struct State {
    std::array<bool, static_cast<std::size_t>(Key::Count)> held{};
    std::array<bool, static_cast<std::size_t>(Key::Count)> down{};
    std::array<bool, static_cast<std::size_t>(Key::Count)> up{};
  };
  State state() const { return State{held_, down_, up_}; }
  void restore(const State& state) {
    held_ = state.held;
    down_ = state.down;
    up_ = state.up;
  }

 private:
  static std::size_t index(Key key) { return static_cast<std::size_t>(key); }
  struct Event {
    Key key;
    bool down;
    bool edge = true;
  };
  std::vector<Event> queued_;
  KeyLabeler labeler_ = nullptr;
  bool focusLostQueued_ = false;
  bool focusLost_ = false;
  std::array<bool, static_cast<std::size_t>(Key::Count)> held_{};
  std::array<bool, static_cast<std::size_t>(Key::Count)> down_{};
  std::array<bool, static_cast<std::size_t>(Key::Count)> up_{};
};

}  // namespace rb
