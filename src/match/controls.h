#pragma once

#include <array>
#include <cstdint>

#include "platform/core/component.h"
#include "platform/input/input.h"

namespace rb {
class RigidBody;
}

class Balance;
class LeftPlayer;
class RightPlayer;
class moveTowards;
class GroundCheck;

// The fighter's input behaviour: turns button presses, keys and the computer opponent's
// commands into punches and steps of the ragdoll, and brings the body in when the bout starts.
class Controls : public rb::Behaviour {
 public:
  void saveState(rb::StateWriter& out) const override;
  void restoreState(rb::StateReader& in) override;
  void load(rb::FieldReader& fields) override;
  void onCreate() override;
  void onStart() override;
  void onFrame() override;
  void onPhysicsStep() override;
  void onDestroy() override;
  void dumpState(rb::Json& out) const override;

  // Commands, named as the scene layout and the computer opponent call them.
  void PrimaryAction();
  void PrimaryActionUp();
  void SecondaryAction();
  void SecondaryUpAction();
  void Forwards();
  void Backwards();
  void OnPointerEnterForward();
  void OnPointerExitBackward();
  void ActivateSumo();
  void GroundBeingChanged();

  rb::RigidBody* Chest = nullptr;
  rb::RigidBody* Primary = nullptr;
  rb::RigidBody* OpponentChest = nullptr;
  Balance* LegsBalance = nullptr;
  LeftPlayer* left = nullptr;
  RightPlayer* right = nullptr;
  moveTowards* move = nullptr;
  GroundCheck* leftLegGround = nullptr;
  GroundCheck* rightLegGround = nullptr;
  rb::SceneObject* sumo = nullptr;
  // Key bindings. Left at Unknown in a template, they are chosen on the first frame by which
  // player the fighter is, so two players can share one keyboard.
  rb::Key ForwardsKey = rb::Key::Unknown;
  rb::Key BackwardsKey = rb::Key::Unknown;
  rb::Key PrimaryActionKey = rb::Key::Unknown;
  rb::Key SecondaryActionKey = rb::Key::Unknown;
  bool is2nd = false;

  bool forwardHeld() const { return isForward; }
  // Whether a command may start anything now: not while the game is paused or an advert holds
  // it, so presses made then are dropped instead of piling up for the resume.
  bool acceptsCommands() const;
  // Whether the keyboard drives this fighter: not when the computer does.
  bool keyboardDrives() const;
  // Punches this fighter actually started (a dead fighter's are not counted), for the lab.
  int punchesThrown = 0;

 private:
  void ActivateSumoNow();
  void lunge(float magnitude);
  bool isForward = false;
  float ptime = 0.0f;
  float stime = 0.0f;
  bool subscribed_ = false;
  // Takes the player's remappable keys for every key the template left unset; again whenever
  // they change (the settings screen is open over the paused match).
  void takePlayerKeys();
  std::uint64_t keysRevision_ = 0;
  std::array<bool, 4> keyFromTemplate_{};
  // Actions held by a tap while tap-to-hold is on: punch, double punch, forwards, backwards.
  std::array<bool, 4> latched_{};
};

// The default keys of a player on a shared keyboard (player 1: W/S and F/G; player 2: the
// arrow keys and K/L).
struct PlayerKeys {
  rb::Key forwards, backwards, primary, secondary;
};
PlayerKeys defaultPlayerKeys(bool secondPlayer);
