#pragma once

#include "platform/core/component.h"
#include "platform/core/routine.h"

namespace rb {
class SceneObject;
}
class Controls;

// The computer opponent: presses the same commands a player would on its fighter's Controls,
// paced by random waits and copying the human's punching rhythm.
class AI : public rb::Behaviour {
 public:
  void load(rb::FieldReader& fields) override;
  void onCreate() override;
  void onStart() override;
  void onPhysicsStep() override;
  void dumpState(rb::Json& out) const override;

  rb::Routine AutoPlay(float wft);
  rb::Routine player2Auto();
  void PrimaryUpEvent();
  void SecondaryUpEvent();

  Controls* Control = nullptr;
  rb::SceneObject* Chest = nullptr;
  rb::SceneObject* OpponentChest = nullptr;
  float HoldingDistance = 0.0f;
  bool action = false;
  // The human's last intervals between two primary (secondary) punches, written by player 1's
  // Controls and kept for the whole process.
  static float averageTimePrim;
  static float averageTimeSec;
  rb::RoutineId fightingco = 0;
  rb::RoutineId co = 0;

  // A wait of a combo: half the human's interval when it lies strictly between 0.1 and
  // 0.36 s, else a random time from low to high.
  float comboWait(float humanInterval, float low, float high);

 private:
  float chestDistance() const;
};
