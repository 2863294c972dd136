#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/core/engine.h"

namespace rb {

// What a pad does for its player in a fight.
enum class PadButton { Punch, DoublePunch, Forward, Crouch, Count };
const char* padButtonName(PadButton button);
// Case-insensitive: "punch", "doublepunch" (or "double_punch"), "forward", "crouch".
bool padButtonFromName(std::string_view name, PadButton& out);

// Game controllers as an extra input beside the touch buttons. Each connected pad drives one
// player: the first pad player 0, the second player 1; a pad that comes back after being
// unplugged takes the lowest free player. Buttons, as most pads label them:
//   punch         A or Y
//   double punch  B or X
//   forward       right shoulder, right trigger, the d-pad sideways or up, the left stick sideways
//   crouch        left shoulder, left trigger, the d-pad down, the left stick down
// A player's pad counts as in use from its first button press until it is unplugged, so the
// screen may hide that player's touch buttons meanwhile.
class GameControllers : public Subsystem {
 public:
  static constexpr int kPlayers = 2;

  // With devices on, the system's game-controller support is started and pads are found and
  // read every frame; without (headless runs, tests), only the virtual feed below acts.
  explicit GameControllers(bool useDevices);
  ~GameControllers() override;
  GameControllers(const GameControllers&) = delete;
  GameControllers& operator=(const GameControllers&) = delete;

  // The state for a player as of this frame's input phase.
  bool connected(int player) const;
  bool inUse(int player) const;
  bool held(int player, PadButton button) const;
  bool wentDown(int player, PadButton button) const;
  bool wentUp(int player, PadButton button) const;
  const std::string& padName(int player) const;

  // A virtual pad for a player, for tests and scripts: holds or lets go of a button. It reads
  // as a connected pad from the next input phase on.
  void setVirtual(int player, PadButton button, bool held);

  void onInput(Engine& engine) override;
  void dumpState(Json& root) const override;

 private:
  struct Slot {
    void* pad = nullptr;  // SDL_GameController
    std::int32_t instance = -1;
    std::string name;
    bool virtualPad = false;
    bool inUse = false;
    std::array<bool, static_cast<std::size_t>(PadButton::Count)> virtualHeld{};
    std::array<bool, static_cast<std::size_t>(PadButton::Count)> held{};
    std::array<bool, static_cast<std::size_t>(PadButton::Count)> down{};
    std::array<bool, static_cast<std::size_t>(PadButton::Count)> up{};
  };
  void scanDevices();
  void readPad(Slot& slot, std::array<bool, static_cast<std::size_t>(PadButton::Count)>& out);
  const Slot* slot(int player) const;

  bool devices_ = false;
  int knownJoysticks_ = -1;
  std::array<Slot, kPlayers> slots_{};
};

}  // namespace rb
