#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rb {
class RigidBody;
class SceneObject;
}  // namespace rb

// The hit rule, on each striking part of a fighter: a fast enough contact with the opponent's
// body lands a punch, an arm blocks it.
class MainCharController : public rb::Behaviour {
 public:
  void saveState(rb::StateWriter& out) const override;
  void restoreState(rb::StateReader& in) override;
  void load(rb::FieldReader& fields) override;
  void onCreate() override;
  void onContactBegin(const rb::Contact& contact) override;

  // The hit cooldown of this striking part: true (and restarted) when more than 0.3 s of game
  // time have passed since its last landed punch.
  bool caHit();
  void ShowHitEffect(const rb::Vec3& pos, rb::SceneObject& pr);

  // The template of the hit effect.
  std::string effect;
  float lastPulse = 0.0f;
  // Punches of this part that landed or were blocked, for the lab's tallies.
  int landedCount = 0;
  int blockedCount = 0;

 private:
  rb::RigidBody* body_ = nullptr;
  bool contactReported_ = false;
};

// Knock-down rule on solid arena objects: a vital part on the ground, or any part on a
// game-ending object, ends the round.
class CheckDead : public rb::Behaviour {
 public:
  void onContactBegin(const rb::Contact& contact) override;
};

// Knock-down rule on trigger volumes: any fighter part entering a game-ending zone ends the
// round.
class dead : public rb::Behaviour {
 public:
  void onTriggerEnter(rb::Collider& other) override;
};
