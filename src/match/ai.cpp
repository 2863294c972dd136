#include "match/ai.h"

#include <algorithm>
#include <limits>

#include "match/arm_drive.h"
#include "match/balance.h"
#include "match/controls.h"
#include "match/move_towards.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"

float AI::averageTimePrim = 1.0f;
float AI::averageTimeSec = 1.0f;

void AI::load(rb::FieldReader& fields) {
  fields.readComponent("Control", Control);
  fields.readObject("Chest", Chest);
  fields.readObject("OpponentChest", OpponentChest);
  fields.read("HoldingDistance", HoldingDistance);
}

void AI::onCreate() {
  registerOperation("PrimaryUpEvent", [this] { PrimaryUpEvent(); });
  registerOperation("SecondaryUpEvent", [this] { SecondaryUpEvent(); });
}

void AI::setLevel(Difficulty difficulty) {
  level = difficulty;
  profile = AiProfiles::get(difficulty);
}

void AI::onStart() {
  fightingco = startRoutine(AutoPlay(1.0f));
  co = startRoutine(player2Auto());
}

float AI::chestDistance() const {
  if (!Chest || !OpponentChest) return 0.0f;
  return glm::distance(Chest->position(), OpponentChest->position());
}

Balance* AI::opponentBalance() {
  if (!opponentBalance_ && OpponentChest)
    opponentBalance_ = OpponentChest->getComponentInParent<Balance>();
  return opponentBalance_;
}

float AI::edgeDistance() {
  if (!floorLooked_) {
    floorLooked_ = true;
    // The floor is the arena's ground object; the ring has one, so the first box found is it.
    for (rb::SceneObject* ground : engine().findAllWithTag("Ground")) {
      if (auto* box = ground->getComponent<rb::BoxCollider>()) {
        const rb::Bounds b = box->bounds();
        floorMin_ = b.min;
        floorMax_ = b.max;
        break;
      }
    }
  }
  if (!Chest) return std::numeric_limits<float>::max();
  return floorMargin(Chest->position());
}

float AI::floorMargin(const rb::Vec3& p) {
  if (!floorLooked_) edgeDistance();
  if (!floorMin_) return std::numeric_limits<float>::max();
  return std::min({p.x - floorMin_->x, floorMax_->x - p.x, p.z - floorMin_->z, floorMax_->z - p.z});
}

bool AI::opponentGoingDown() {
  const Balance* opponent = opponentBalance();
  return opponent && (opponent->isDead || opponent->playerHealth <= 0.0f);
}

bool AI::walkingOff() {
  // A step goes the way the feet point, which after the fighter has slid past its opponent is
  // still away from it. Stepping on then only adds to the drift, while a step that points back
  // into the ring is what stops it.
  if (!stepGoesOut()) return false;
  return headingOff() || edgeDistance() < kEdgeStop;
}

bool AI::stepGoesOut() {
  if (!Control || !Control->move || !Chest) return false;
  const moveTowards& move = *Control->move;
  rb::Vec3 facing(0.0f);
  for (const rb::RigidBody* foot : {move.rbLeft, move.rbRight})
    if (foot) facing += foot->object().forward();
  facing.y = 0.0f;
  const float length = glm::length(facing);
  if (length < 1e-4f) return false;
  const rb::Vec3 p = Chest->position();
  return floorMargin(p + facing / length * kStepProbe) < floorMargin(p);
}

bool AI::headingOff() {
  if (!Control || !Control->Chest) return false;
  const rb::Vec3 p = Control->Chest->position();
  rb::Vec3 v = Control->Chest->velocity();
  v.y = 0.0f;
  const float now = floorMargin(p);
  const float ahead = floorMargin(p + v * kDriftLookahead);
  return ahead < kDriftMargin && ahead < now;
}

void AI::watchOpponent() {
  Balance* opponent = opponentBalance();
  const bool hitting = opponent && opponent->IsHitting && !opponent->isDead;
  const double now = engine().time();
  opponentHeldFor_ =
      hitting ? opponentHeldFor_ + static_cast<float>(engine().fixedDeltaTime()) : 0.0f;
  // A punch the opponent starts within reach is met with both arms up, swung out as for a punch
  // but without its lunge or step, unless a combo of this fighter's own has the arms; a guard
  // already up is held on for the new punch.
  if (profile.guardReach > 0.0f && hitting && !opponentWasHitting_ && !inCombo_ &&
      chestDistance() <= profile.guardReach && Control) {
    if (!guarding_) {
      if (Control->left) Control->left->punch = true;
      if (Control->right) Control->right->punch = true;
      ++guardsRaised;
    }
    guarding_ = true;
    guardUntil_ = now + profile.guardSeconds;
  }
  opponentWasHitting_ = hitting;
  if (guarding_ && now >= guardUntil_) {
    guarding_ = false;
    // A combo started meanwhile owns the arms; it pulls them back itself.
    if (!inCombo_ && Control) {
      if (Control->left) Control->left->leave = true;
      if (Control->right) Control->right->leave = true;
    }
  }
}

void AI::onPhysicsStep() {
  // Without an opponent there is nothing to walk to.
  if (!Control || !Chest || !OpponentChest) return;
  watchOpponent();
  // Near the floor's edge a careful fighter does not wait for its opponent: it walks in, which
  // takes it back toward the middle or pushes the opponent there.
  const bool cornered = profile.edgeMargin > 0.0f && edgeDistance() < profile.edgeMargin;
  const float holding = cornered ? 0.0f : HoldingDistance;
  if (chestDistance() >= holding && !action && !retreating_ && !walkingOff() &&
      !opponentGoingDown())
    Control->Forwards();
}

rb::Routine AI::AutoPlay(float wft) {
  co_await rb::WaitSeconds{wft};
  HoldingDistance = engine().random().intInclusive(0, 3) == 0 ? 2.0f : 0.0f;
  fightingco = startRoutine(AutoPlay(engine().random().floatInclusive(1.0f, 4.0f)));
}

float AI::comboWait(float humanInterval, float low, float high) {
  if (profile.copyRhythm && humanInterval > 0.1f && humanInterval < 0.36f)
    return humanInterval / 2.0f;
  return engine().random().floatInclusive(low, high);
}

rb::Routine AI::player2Auto() {
  co_await rb::WaitSeconds{profile.decisionWait};
  rb::Random& random = engine().random();
  if (Control && OpponentChest && chestDistance() <= profile.reach && !opponentGoingDown()) {
    // The combo chosen below: how many punches, which kind, and a fixed quick wait for a
    // punishing combo (0 for the usual waits).
    int n = 0;
    bool primary = true;
    float quick = 0.0f;
    if (profile.punishHeldPunch > 0.0f && opponentHeldFor_ >= profile.punishHeldPunch) {
      // An opponent holding its punch out stands stiff with its guard open: hit it at once,
      // as often as a combo allows.
      n = profile.comboMax;
      quick = profile.punishInterval;
      ++punishments;
    } else if (profile.attackChance > 0.0f &&
               random.floatInclusive(0.0f, 1.0f) < profile.attackChance) {
      n = random.intInclusive(profile.comboMin, profile.comboMax);
      primary = !profile.attackDouble;
      quick = profile.comboInterval;
    } else {
      const int d = random.intInclusive(0, 99);
      // A multiple of 3 leads to a primary combo or a long single punch, any other odd number
      // to a secondary combo or a short one, and the rest to nothing this time.
      const bool multipleOfThree = d % 3 == 0;
      if (multipleOfThree || d % 2 == 1) {
        const int e = random.intInclusive(0, 2);
        if (e == 1) {
          primary = multipleOfThree;
          n = random.intInclusive(profile.comboMin, profile.comboMax);
        } else if (e == 0 && !headingOff()) {
          const float hold = random.floatInclusive(0.1f, multipleOfThree ? 0.8f : 0.3f);
          const float pause = random.floatInclusive(0.1f, multipleOfThree ? 0.5f : 0.3f);
          action = true;
          Control->SecondaryAction();
          co_await rb::WaitSeconds{hold};
          SecondaryUpEvent();
          action = false;
          co_await rb::WaitSeconds{pause};
        }
      }
    }
    // A guard still up is lowered first, as the combo's swings need the arms back; the arm
    // drives ignore a swing asked for right after a pull-back, so the combo waits a moment.
    if (n > 0 && guarding_) {
      guarding_ = false;
      PrimaryUpEvent();
      co_await rb::WaitSeconds{0.05};
    }
    inCombo_ = n > 0;
    for (int i = 0; i < n; ++i) {
      // Each punch lunges at the opponent; one that would carry the fighter on toward the
      // floor's edge ends the combo instead.
      if (headingOff() || opponentGoingDown()) break;
      action = true;
      if (primary) {
        Control->PrimaryAction();
      } else {
        Control->SecondaryAction();
      }
      co_await rb::WaitSeconds{quick > 0.0f ? quick
                               : primary    ? comboWait(averageTimePrim, 0.2f, 0.4f)
                                            : comboWait(averageTimeSec, 0.15f, 0.3f)};
      if (primary) {
        PrimaryUpEvent();
      } else {
        SecondaryUpEvent();
      }
      action = false;
      co_await rb::WaitSeconds{quick > 0.0f ? quick
                               : primary    ? comboWait(averageTimePrim, 0.2f, 1.0f)
                                            : comboWait(averageTimeSec, 0.15f, 0.3f)};
    }
    inCombo_ = false;
    // After a combo a careful fighter steps out of reach before the answer comes, unless the
    // floor's edge is behind it.
    if (n > 0 && profile.stepsBackAfterCombo > 0) {
      retreating_ = true;
      for (int k = 0; k < profile.stepsBackAfterCombo; ++k) {
        if (!roomBehind()) break;
        Control->Backwards();
        ++stepsBack;
        co_await rb::WaitSeconds{profile.stepBackInterval};
      }
      // The step back is a short hop: left to run its course it takes up to a second, and the
      // opponent walks in and lands its punches meanwhile; cut short, the fighter is set to
      // meet it. Ending it here also keeps the next step forward from lifting the foot the
      // step back stands on.
      if (Control->move) Control->move->StopStepBackward();
      retreating_ = false;
    }
  }
  if (profile.pauseChance > 0.0f && random.floatInclusive(0.0f, 1.0f) < profile.pauseChance)
    co_await rb::WaitSeconds{random.floatInclusive(profile.pauseMin, profile.pauseMax)};
  // Every path restarts the routine, so two decisions are always at least one decision wait
  // apart.
  co = startRoutine(player2Auto());
}

bool AI::roomBehind() {
  if (profile.edgeMargin <= 0.0f) return true;
  if (!Chest || !OpponentChest) return false;
  edgeDistance();
  if (!floorMin_) return true;
  rb::Vec3 away = Chest->position() - OpponentChest->position();
  away.y = 0.0f;
  const float length = glm::length(away);
  if (length < 1e-4f) return false;
  const rb::Vec3 p = Chest->position() + away / length * profile.edgeMargin;
  return p.x > floorMin_->x && p.x < floorMax_->x && p.z > floorMin_->z && p.z < floorMax_->z;
}

void AI::PrimaryUpEvent() {
  if (Control) Control->PrimaryActionUp();
}

void AI::SecondaryUpEvent() {
  if (Control) Control->SecondaryUpAction();
}

void AI::dumpState(rb::Json& out) const {
  out["AI"] = {{"enabled", enabled()},
               {"level", std::string(difficultyName(level))},
               {"HoldingDistance", HoldingDistance},
               {"action", action},
               {"guarding", guarding_},
               {"averageTimePrim", averageTimePrim},
               {"averageTimeSec", averageTimeSec}};
}
