/*
 * Turns keys, on-screen pointer events and named operations into one fighter's punches and steps.
 * Each frame onFrame reads the keys, unless an enabled AI drives the fighter, and calls the same
 * action methods that onCreate registers by name. Those methods set request flags on the arm
 * drives, which act on them in their own physics step, and IsHitting on the shared Balance, which
 * stiffens the joints. Ground contacts feed back through GroundBeingChanged into IsFlying, which
 * in turn blocks forward steps. A punch lasts until its matching release call clears IsHitting.
 */
#include "match/controls.h"
#include "platform/core/state_buffer.h"

#include "front_end/sound_manager.h"
#include "game_state/key_bindings.h"
#include "game_state/pref_keys.h"
#include "match/ai.h"
#include "match/arm_drive.h"
#include "match/balance.h"
#include "match/ground_check.h"
#include "match/move_towards.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"

PlayerKeys defaultPlayerKeys(bool secondPlayer) {
  const KeyBindings::Keys keys = KeyBindings::defaults(secondPlayer ? 1 : 0);
  using A = KeyBindings::Action;
  auto at = [&keys](A a) { return keys[static_cast<std::size_t>(a)]; };
  // The order here must match the order of the fields in PlayerKeys.
  return {at(A::Forwards), at(A::Backwards), at(A::Punch), at(A::DoublePunch)};
}

namespace {

void readKey(rb::FieldReader& fields, const char* name, rb::Key& out) {
  // An absent field leaves the key as it was, which lets onStart tell template keys from ones
  // still to be filled in.
  if (!fields.has(name)) return;
  std::string text;
  fields.read(name, text);
  const rb::Key key = rb::keyFromName(text);
  if (key == rb::Key::Unknown) fields.fail(name, "unknown key '" + text + "'");
  out = key;
}

}  // namespace

void Controls::load(rb::FieldReader& fields) {
  fields.readComponent("Chest", Chest);
  fields.readComponent("Primary", Primary);
  fields.readComponent("OpponentChest", OpponentChest);
  fields.readComponent("LegsBalance", LegsBalance);
  fields.readComponent("left", left);
  fields.readComponent("right", right);
  fields.readComponent("move", move);
  fields.readComponent("leftLegGround", leftLegGround);
  fields.readComponent("rightLegGround", rightLegGround);
  fields.readObject("sumo", sumo);
  readKey(fields, "ForwardsKey", ForwardsKey);
  readKey(fields, "BackwardsKey", BackwardsKey);
  readKey(fields, "PrimaryActionKey", PrimaryActionKey);
  readKey(fields, "SecondaryActionKey", SecondaryActionKey);
}

void Controls::onCreate() {
  registerOperation("PrimaryAction", [this] { PrimaryAction(); });
  registerOperation("PrimaryActionUp", [this] { PrimaryActionUp(); });
  registerOperation("SecondaryAction", [this] { SecondaryAction(); });
  registerOperation("SecondaryUpAction", [this] { SecondaryUpAction(); });
  registerOperation("Forwards", [this] { Forwards(); });
  registerOperation("Backwards", [this] { Backwards(); });
  registerOperation("OnPointerEnterForward", [this] { OnPointerEnterForward(); });
  registerOperation("OnPointerExitBackward", [this] { OnPointerExitBackward(); });
  registerOperation("ActivateSumo", [this] { ActivateSumo(); });
  registerOperation("ActivateSumoNow", [this] { ActivateSumoNow(); });
}

void Controls::onStart() {
  // Any '2' in the object's name makes this the second player, so "Player2" does and "Player1"
  // does not. The result picks the key set and decides whose punch timing is recorded for the AI.
  is2nd = object().name().find('2') != std::string::npos;
  // Must be noted before takePlayerKeys fills the gaps; afterwards a player's key could not be
  // told from a template's, and later key changes would be ignored.
  keyFromTemplate_ = {ForwardsKey != rb::Key::Unknown, BackwardsKey != rb::Key::Unknown,
                      PrimaryActionKey != rb::Key::Unknown, SecondaryActionKey != rb::Key::Unknown};
  takePlayerKeys();
  // The guard keeps a repeated start from adding the handlers twice.
  if (!subscribed_) {
    subscribed_ = true;
    if (leftLegGround) leftLegGround->groundEvent.add(this, [this] { GroundBeingChanged(); });
    if (rightLegGround) rightLegGround->groundEvent.add(this, [this] { GroundBeingChanged(); });
  }
}

void Controls::onDestroy() {
  // The handlers capture this, so they must go before the object does, or a later ground event
  // would call into a destroyed Controls.
  if (leftLegGround) leftLegGround->groundEvent.remove(this);
  if (rightLegGround) rightLegGround->groundEvent.remove(this);
}

bool Controls::acceptsCommands() const {
  // False while the game is paused or the simulation is held. Punches and steps ask this first,
  // but releases do not, so letting go of a key during a pause still ends the punch.
  return engine().timeScale() > 0.0 && !engine().simulationHeld();
}

bool Controls::keyboardDrives() const {
  const AI* ai = object().getComponent<AI>();
  return !(ai && ai->enabled());
}

void Controls::takePlayerKeys() {
  // Remembering the revision lets onFrame reload the keys only after the bindings have changed.
  // Keys that came from the template are kept through each reload.
  keysRevision_ = KeyBindings::revision();
  const KeyBindings::Keys keys = KeyBindings::load(is2nd ? 1 : 0);
  using A = KeyBindings::Action;
  auto at = [&keys](A a) { return keys[static_cast<std::size_t>(a)]; };
  if (!keyFromTemplate_[0]) ForwardsKey = at(A::Forwards);
  if (!keyFromTemplate_[1]) BackwardsKey = at(A::Backwards);
  if (!keyFromTemplate_[2]) PrimaryActionKey = at(A::Punch);
  if (!keyFromTemplate_[3]) SecondaryActionKey = at(A::DoublePunch);
}

void Controls::onFrame() {
  if (keysRevision_ != KeyBindings::revision()) takePlayerKeys();
  const rb::Input& input = engine().input();
  const bool keys = keyboardDrives();
  const bool toggle = PrefKeys::holdToToggle.get() == 1;
  // Also runs when an AI takes over, so a punch latched by the player does not stay held. The step
  // latches need no release call, as they are merely read each frame.
  if (!toggle || !keys) {
    // Leaving the tap-to-hold setting lets go of what it held.
    if (latched_[0]) PrimaryActionUp();
    if (latched_[1]) SecondaryUpAction();
    latched_ = {};
  }
  if (keys && toggle) {
    // Tap to hold: a key's press holds its action until the key is pressed again.
    if (input.keyDown(PrimaryActionKey)) {
      latched_[0] = !latched_[0];
      latched_[0] ? PrimaryAction() : PrimaryActionUp();
    }
    if (input.keyDown(SecondaryActionKey)) {
      latched_[1] = !latched_[1];
      latched_[1] ? SecondaryAction() : SecondaryUpAction();
    }
    if (input.keyDown(ForwardsKey)) latched_[2] = !latched_[2];
    if (input.keyDown(BackwardsKey)) latched_[3] = !latched_[3];
  } else {
    if (keys && input.keyDown(PrimaryActionKey)) PrimaryAction();
    if (keys && input.keyUp(PrimaryActionKey)) PrimaryActionUp();
    if (keys && input.keyDown(SecondaryActionKey)) SecondaryAction();
    if (keys && input.keyUp(SecondaryActionKey)) SecondaryUpAction();
  }
  // Forward and back held together cancel out: restarting a step each way every frame once
  // lifted the same foot with both steps' forces until the fighter took off.
  const bool forward = isForward || (keys && (toggle ? latched_[2] : input.key(ForwardsKey)));
  const bool backward = keys && (toggle ? latched_[3] : input.key(BackwardsKey));
  if (forward && !backward) Forwards();
  if (backward && !forward) Backwards();
}

void Controls::onPhysicsStep() {
  // The feet's contacts decide the airborne state every step, not only when one changes: a
  // fighter whose feet have touched nothing since it appeared is in the air.
  GroundBeingChanged();
}

void Controls::lunge(float magnitude) {
  if (!Chest || !Primary || !OpponentChest) return;
  // The direction runs from Primary to the opponent's chest, but the push acts on Chest. Dividing
  // by the length makes the force independent of distance: an offset of (3, 0, 4) with magnitude
  // 1000 gives (600, 0, 800).
  const rb::Vec3 towards = OpponentChest->position() - Primary->position();
  const float length = glm::length(towards);
  // Parts at the same place give no direction; a lunge then has nowhere to go.
  if (length <= 1e-6f) return;
  Chest->addForce(towards / length * magnitude, rb::ForceMode::Force);
}

void Controls::PrimaryAction() {
  const float now = static_cast<float>(engine().time());
  if (!is2nd) {
    // Holds the latest gap between player one's presses, not a mean: presses at 2.0 s and 2.5 s
    // store 0.5. It is taken before the checks below, so a refused punch counts too.
    AI::averageTimePrim = now - ptime;
    ptime = now;
  }
  if (!LegsBalance || LegsBalance->isDead || !acceptsCommands()) return;
  ++punchesThrown;
  lunge(1000.0f);
  // A single punch sends out the right arm alone, with twice the lunge of a double punch.
  if (right) right->punch = true;
  LegsBalance->IsHitting = true;
  if (move) move->PunchedForward();
}

void Controls::PrimaryActionUp() {
  // Both arms are pulled back whichever punch was thrown, so one release serves both kinds. There
  // is no check for death or pause here, as a skipped release would leave IsHitting set and the
  // joints stiff.
  if (left) left->leave = true;
  if (right) right->leave = true;
  if (LegsBalance) LegsBalance->IsHitting = false;
}

void Controls::SecondaryAction() {
  const float now = static_cast<float>(engine().time());
  if (!is2nd) {
    AI::averageTimeSec = now - stime;
    stime = now;
  }
  if (!LegsBalance || LegsBalance->isDead || !acceptsCommands()) return;
  ++punchesThrown;
  lunge(500.0f);
  if (SoundManager::current) SoundManager::current->Play(1);
  if (left) left->punch = true;
  if (right) right->punch = true;
  if (move) move->PunchedForward();
  LegsBalance->IsHitting = true;
}

void Controls::SecondaryUpAction() { PrimaryActionUp(); }

void Controls::Forwards() {
  if (!LegsBalance || !move || !acceptsCommands()) return;
  // A forward step is refused in the air, where the feet have nothing to push against.
  if (LegsBalance->IsStanding && !LegsBalance->isDead && !LegsBalance->IsFlying)
    move->PunchedForward();
}

void Controls::Backwards() {
  if (!LegsBalance || !move || !acceptsCommands()) return;
  if (LegsBalance->IsStanding && !LegsBalance->isDead) move->PunchedBackWard();
}

void Controls::OnPointerEnterForward() { isForward = true; }

void Controls::OnPointerExitBackward() { isForward = false; }

// The call is made by name, so the string must stay the same as the one registered in onCreate.
void Controls::ActivateSumo() { invoke("ActivateSumoNow", 0.1); }

void Controls::ActivateSumoNow() {
  if (sumo) sumo->setActive(true);
}

void Controls::GroundBeingChanged() {
  if (!LegsBalance || !leftLegGround || !rightLegGround) return;
  // One foot on the ground is enough to clear the flag. Balance tests IsFlying before IsHitting,
  // so a fighter punching in the air gets its normal joint limits back. If a part is missing, the
  // flag keeps its last value.
  LegsBalance->IsFlying = leftLegGround->isFlying && rightLegGround->isFlying;
}

void Controls::dumpState(rb::Json& out) const {
  out["Controls"] = {{"is2nd", is2nd}, {"isForward", isForward}};
}

// The latches are saved so that a tap-to-hold punch can still be released after a restore. The
// list must keep the same order as in restoreState.
void Controls::saveState(rb::StateWriter& out) const { out.putAll(punchesThrown, isForward, ptime, stime, latched_); }
void Controls::restoreState(rb::StateReader& in) { in.getAll(punchesThrown, isForward, ptime, stime, latched_); }
