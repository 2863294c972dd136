#include "match/ai.h"

#include "match/controls.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"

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

void AI::onStart() {
  fightingco = startRoutine(AutoPlay(1.0f));
  co = startRoutine(player2Auto());
}

float AI::chestDistance() const {
  if (!Chest || !OpponentChest) return 0.0f;
  return glm::distance(Chest->position(), OpponentChest->position());
}

void AI::onPhysicsStep() {
  // Without an opponent there is nothing to walk to.
  if (!Control || !Chest || !OpponentChest) return;
  if (chestDistance() >= HoldingDistance && !action) Control->Forwards();
}

rb::Routine AI::AutoPlay(float wft) {
  co_await rb::WaitSeconds{wft};
  HoldingDistance = engine().random().intInclusive(0, 3) == 0 ? 2.0f : 0.0f;
  fightingco = startRoutine(AutoPlay(engine().random().floatInclusive(1.0f, 4.0f)));
}

float AI::comboWait(float humanInterval, float low, float high) {
  if (humanInterval > 0.1f && humanInterval < 0.36f) return humanInterval / 2.0f;
  return engine().random().floatInclusive(low, high);
}

rb::Routine AI::player2Auto() {
  co_await rb::WaitSeconds{0.1};
  rb::Random& random = engine().random();
  if (Control && OpponentChest && chestDistance() <= 3.0f) {
    const int d = random.intInclusive(0, 99);
    // A multiple of 3 leads to a primary combo or a long single punch, any other odd number
    // to a secondary combo or a short one, and the rest to nothing this time.
    const bool multipleOfThree = d % 3 == 0;
    if (multipleOfThree || d % 2 == 1) {
      const int e = random.intInclusive(0, 2);
      if (e == 1) {
        const bool primary = multipleOfThree;
        const int n = random.intInclusive(4, 7);
        for (int i = 0; i < n; ++i) {
          action = true;
          if (primary) {
            Control->PrimaryAction();
          } else {
            Control->SecondaryAction();
          }
          co_await rb::WaitSeconds{primary ? comboWait(averageTimePrim, 0.2f, 0.4f)
                                           : comboWait(averageTimeSec, 0.15f, 0.3f)};
          if (primary) {
            PrimaryUpEvent();
          } else {
            SecondaryUpEvent();
          }
          action = false;
          co_await rb::WaitSeconds{primary ? comboWait(averageTimePrim, 0.2f, 1.0f)
                                           : comboWait(averageTimeSec, 0.15f, 0.3f)};
        }
      } else if (e == 0) {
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
  // Every path restarts the routine, so two decisions are always at least 0.1 s apart.
  co = startRoutine(player2Auto());
}

void AI::PrimaryUpEvent() {
  if (Control) Control->PrimaryActionUp();
}

void AI::SecondaryUpEvent() {
  if (Control) Control->SecondaryUpAction();
}

void AI::dumpState(rb::Json& out) const {
  out["AI"] = {{"enabled", enabled()},
               {"HoldingDistance", HoldingDistance},
               {"action", action},
               {"averageTimePrim", averageTimePrim},
               {"averageTimeSec", averageTimeSec}};
}
