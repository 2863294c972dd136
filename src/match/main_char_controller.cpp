/*
 * Turns physics contacts into the results of a fight. A striking part checks that it touched a
 * fighter, spins fast enough and met a part tagged as vulnerable, then records either a block or a
 * landed hit with its damage, push, sound and flash. Two smaller behaviours mark a fighter as dead
 * when its parts touch the ground or enter a forbidden zone. They share only the Balance component
 * found above the touched part.
 */
#include "match/main_char_controller.h"
#include "platform/core/state_buffer.h"

#include "front_end/sound_manager.h"
#include "match/balance.h"
#include "match/hit_feedback.h"
#include "match/move_towards.h"
#include "platform/physics/collider.h"
#include "platform/physics/contact.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"

namespace {

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

void playSound(int index) {
  if (SoundManager::current) SoundManager::current->Play(index);
}

}  // namespace

void MainCharController::load(rb::FieldReader& fields) { fields.readTemplate("effect", effect); }

void MainCharController::onCreate() { body_ = object().getComponentInParent<rb::RigidBody>(); }

// Asking also claims the hit: a true answer starts a new wait of 0.3 seconds. After a hit at 10.0,
// a contact at 10.2 is refused and one at 10.4 counts, as a refusal does not lengthen the wait.
bool MainCharController::caHit() {
  const float now = static_cast<float>(engine().time());
  if (now - lastPulse > 0.3f) {
    lastPulse = now;
    return true;
  }
  return false;
}

void MainCharController::onContactBegin(const rb::Contact& contact) {
  // The diagnostic says the part touched something; once per part is enough to see it, and
  // every contact would write hundreds of lines a match. Rounds rebuild the fighters, so
  // this is once per part per round.
  if (!contactReported_) {
    contactReported_ = true;
    rb::log::error("This is me{}", object().name());
  }
  rb::SceneObject* other = contact.otherObject;
  if (!other) return;
  moveTowards* victimMove = other->getComponentInParent<moveTowards>();
  Balance* victim = other->getComponentInParent<Balance>();
  Balance* striker = object().getComponentInParent<Balance>();
  // Only an object under a moveTowards can be hit. A missing Balance is tolerated further down and
  // just skips the health change.
  if (!victimMove) return;
  if (!body_) return;
  // The strength of a punch is the spin of the striking body, not its travelling speed; below 5
  // the contact is a mere touch.
  const float w = glm::length(body_->angularVelocity());
  if (w < 5.0f) return;
  if (!contains(other->tag(), "Dead")) return;
  // Arms are handled before caHit, so a block does not use up the wait and a real hit can land
  // right after it.
  if (contains(other->name(), "Arm")) {
    ++blockedCount;
    playSound(2);
    HitFeedback::blocked(*other);
    return;
  }
  if (!caHit()) return;
  ++landedCount;
  victimMove->PunchedBackWard();
  // Damage is half the spin, so a spin of 8 costs 4 points, and the threshold of 5 makes about 2.5
  // the smallest hit.
  if (victim) victim->ReduceHealth(glm::length(body_->angularVelocity()) * 0.5f);
  if (striker) striker->ReduceHealth(-1.0f);
  rb::log::info("{} Hit {}", object().name(), other->name());
  // A contact may carry no points, and the struck part's own position then stands in.
  const rb::Vec3 point = contact.points.empty() ? other->position() : contact.points.front().point;
  playSound(6);
  HitFeedback::landed(*other);
  ShowHitEffect(point, *other);
}

void MainCharController::ShowHitEffect(const rb::Vec3& pos, rb::SceneObject& pr) {
  if (effect.empty()) return;
  rb::SceneObject* copy = engine().instantiate(effect);
  if (!copy) return;
  // The flash is only for show: an online match that goes back a step leaves it be.
  copy->setTransient(true);
  copy->setParent(&pr, true);
  // Set after the parenting, so the effect ends up at the hit point and then moves with the struck
  // part until it is destroyed.
  copy->setPosition(pos);
  engine().destroy(*copy, 1.0);
}

void CheckDead::onContactBegin(const rb::Contact& contact) {
  rb::SceneObject* other = contact.otherObject;
  if (!other) return;
  const std::string& own = object().tag();
  // The ground needs the exact tag "PlayerDead", so parts with other tags may touch it without
  // ending the bout. A "MustGameOver" object is stricter and accepts any tag containing "Dead".
  if (own == "Ground" && other->tag() == "PlayerDead") {
    if (Balance* b = other->getComponentInParent<Balance>()) b->isDead = true;
  }
  if (own == "MustGameOver" && contains(other->tag(), "Dead")) {
    if (Balance* b = other->getComponentInParent<Balance>()) b->isDead = true;
  }
}

// The trigger form of the "MustGameOver" rule, for zones that are entered instead of bumped into.
void dead::onTriggerEnter(rb::Collider& other) {
  if (object().tag() != "MustGameOver") return;
  rb::SceneObject& entering = other.object();
  if (!contains(entering.tag(), "Dead")) return;
  if (Balance* b = entering.getComponentInParent<Balance>()) b->isDead = true;
}

// lastPulse belongs to the state because it decides whether the next contact counts; a replayed
// step could otherwise accept or refuse a different hit.
void MainCharController::saveState(rb::StateWriter& out) const { out.putAll(lastPulse, landedCount, blockedCount, contactReported_); }
void MainCharController::restoreState(rb::StateReader& in) { in.getAll(lastPulse, landedCount, blockedCount, contactReported_); }
