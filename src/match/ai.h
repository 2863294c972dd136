#pragma once

#include <optional>

#include "match/ai_profile.h"
#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/routine.h"

namespace rb {
class SceneObject;
}
class Balance;
class Controls;

// The computer opponent: presses the same commands a player would on its fighter's Controls,
// paced by random waits and copying the human's punching rhythm. How quick and how crafty it
// is comes from its profile (Easy, Normal or Hard); Normal's is the opponent as it always was.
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

  // The level this opponent plays at, set by whoever enables it (the match set-up, the lab).
  Difficulty level = Difficulty::Normal;
  AiProfile profile;
  void setLevel(Difficulty difficulty);
  // What the profile's habits have done this round, for the lab and the state dump.
  int guardsRaised = 0;
  int punishments = 0;
  int stepsBack = 0;

  // A wait of a combo: half the human's interval when it lies strictly between 0.1 and
  // 0.36 s, else a random time from low to high.
  float comboWait(float humanInterval, float low, float high);

 private:
  float chestDistance() const;
  // One combo of n punches of the given kind, waits from the profile and the human's rhythm.
  rb::Routine combo(bool primary, int n, bool quick);
  // The profile's habits, looked at every physics step.
  void watchOpponent();
  // Distance from the chest to the nearest edge of the floor it stands on (a large number
  // when the arena has no floor with a box collider).
  float edgeDistance();
  // Distance from a point to the nearest edge of the floor along the ground, negative beyond
  // it (a large number when the arena has no floor with a box collider).
  float floorMargin(const rb::Vec3& p);
  // Whether the chest, carried on at its present speed for a moment, would come close to the
  // floor's edge and is getting closer. Lunges and steps build speed that nothing stops when
  // the opponent is not in the way, and a fighter that keeps pushing then runs itself out.
  bool headingOff();
  // Whether a step forward would take the fighter toward the floor's edge while it drifts
  // there or is already close to it.
  bool walkingOff();
  // Whether the feet point toward the floor's edge, so that a step would bring the chest
  // nearer it.
  bool stepGoesOut();
  // Whether the opponent is on its way down: at health 0 its balancing forces are gone. A
  // fighter that walks or punches on into a falling body is dragged down with it, or out of
  // the ring, and may touch the floor first.
  bool opponentGoingDown();
  static constexpr float kStepProbe = 0.5f;
  static constexpr float kDriftLookahead = 1.5f;
  static constexpr float kDriftMargin = 1.0f;
  // How near the floor's edge the chest may come before the fighter stops stepping outward.
  static constexpr float kEdgeStop = 1.0f;
  // Whether a step back keeps the chest at least the edge margin inside the floor.
  bool roomBehind();
  Balance* opponentBalance();
  Balance* opponentBalance_ = nullptr;
  bool opponentWasHitting_ = false;
  float opponentHeldFor_ = 0.0f;
  double guardUntil_ = -1.0;
  bool guarding_ = false;
  bool inCombo_ = false;
  bool retreating_ = false;
  bool punishing_ = false;
  std::optional<rb::Vec3> floorMin_, floorMax_;
  bool floorLooked_ = false;
};
