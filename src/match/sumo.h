#pragma once

#include "platform/core/component.h"

namespace rb {
class Animator;
}

// The behaviour on each animated twin. The twin's crouch clip calls down1 as the crouch
// completes, which tells the match controller that this player is down and ready.
class Sumo : public rb::Behaviour {
 public:
  void load(rb::FieldReader& fields) override;
  void onCreate() override;
  void dumpState(rb::Json& out) const override;

  // The crouch-completed callback, called by name from the twin's animation.
  void down1();

  // Both twins' animation controllers; the match set-up fills them for every twin.
  rb::Animator* player1 = nullptr;
  rb::Animator* player2 = nullptr;
};
