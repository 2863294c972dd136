/*
 * Turns crouch keys and pad buttons into press and release events on the match's on-screen
 * buttons. Each frame takes in changed key bindings, sets the buttons' latching, then works out
 * which sources want each button held and compares that with holders_. A press goes out when the
 * first source starts holding and a release when the last lets go, so holders_ must match what the
 * buttons were told.
 */
#include "match/match_keys.h"
#include "platform/core/state_buffer.h"

#include "game_state/key_bindings.h"
#include "game_state/pref_keys.h"
#include "match/pad_actions.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"
#include "platform/ui/ui.h"

namespace {

static_assert(MatchKeys::kButtons == static_cast<int>(ragbox::match::PadAction::Count));

constexpr int kKeyboard = 1;
constexpr int kPad = 2;
constexpr const char* kFieldNames[2][MatchKeys::kButtons] = {
    {"p1Punch", "p1DoublePunch", "p1Move", "p1Crouch"},
    {"p2Punch", "p2DoublePunch", "p2Move", "p2Crouch"}};

}  // namespace

void MatchKeys::load(rb::FieldReader& fields) {
  for (int p = 0; p < 2; ++p)
    for (int b = 0; b < kButtons; ++b) fields.readObject(kFieldNames[p][b], buttons[p][b]);
  for (int p = 0; p < 2; ++p) {
    const char* field = p == 0 ? "p1CrouchKey" : "p2CrouchKey";
    std::string name;
    fields.read(field, name);
    if (name.empty()) continue;
    const rb::Key key = rb::keyFromName(name);
    if (key == rb::Key::Unknown) fields.fail(field, "unknown key name '" + name + "'");
    crouchKeys[p] = key;
  }
}

void MatchKeys::press(int player, int button) {
  int& holders = holders_[player][button];
  rb::SceneObject* object = buttons[player][button];
  auto* control = object ? object->getComponent<rb::UiButton>() : nullptr;
  // A refused press leaves holders at 0, so onFrame tries again each frame while the input lasts,
  // and a button shown meanwhile is then pressed.
  if (holders == 0) {
    // A finger cannot press a button that is not on screen.
    if (!control || !object->activeInHierarchy() || !control->interactable) return;
    rb::UiEvent event;
    event.kind = rb::UiEvent::Kind::Press;
    event.source = object;
    rb::fireUiBindings(engine(), control->onPress, event);
  }
  // Here the bit only marks the button as held; onFrame overwrites it with the real sources, so a
  // pad-only press goes from 1 to 2.
  holders |= 1;
}

void MatchKeys::release(int player, int button) {
  int& holders = holders_[player][button];
  if (holders == 0) return;
  holders = 0;
  rb::SceneObject* object = buttons[player][button];
  auto* control = object ? object->getComponent<rb::UiButton>() : nullptr;
  if (!control) return;
  rb::UiEvent event;
  event.kind = rb::UiEvent::Kind::Release;
  event.source = object;
  rb::fireUiBindings(engine(), control->onRelease, event);
}

void MatchKeys::onFrame() {
  // The stored revision is 0 only until the first pass through here, while crouchKeys still holds
  // the scene's keys; saving them later could store a player's choice as the scene's.
  if (keysRevision_ != KeyBindings::revision()) {
    // The player's own crouch keys replace the scene's once the player has chosen keys.
    if (keysRevision_ == 0) sceneCrouchKeys_ = crouchKeys;
    keysRevision_ = KeyBindings::revision();
    const auto crouch = static_cast<std::size_t>(KeyBindings::Action::Crouch);
    for (int p = 0; p < 2; ++p) {
      // A choice equal to the default counts as none and brings back the scene's key.
      const rb::Key chosen = KeyBindings::load(p)[crouch];
      crouchKeys[static_cast<std::size_t>(p)] =
          chosen != KeyBindings::defaults(p)[crouch] ? chosen : sceneCrouchKeys_[static_cast<std::size_t>(p)];
    }
  }
  const rb::Input& input = engine().input();
  const rb::GamePads& pads = engine().pads();
  const bool toggle = PrefKeys::holdToToggle.get() == 1;
  applyLatching(toggle);
  // Against the computer only player 1 plays: the second pad must not reach the computer's
  // fighter, whatever buttons the scene has.
  const int players = engine().sceneName() == "SingleMode" ? 1 : 2;
  for (int p = 0; p < players; ++p) {
    const int crouch = static_cast<int>(ragbox::match::PadAction::Crouch);
    for (int b = 0; b < kButtons; ++b) {
      bool keyHeld = b == crouch && input.key(crouchKeys[p]);
      if (b == crouch && toggle) {
        // Tap to crouch, tap again to stand.
        if (input.keyDown(crouchKeys[p])) crouchLatched_[p] = !crouchLatched_[p];
        keyHeld = crouchLatched_[p];
      } else if (b == crouch) {
        // With toggling off the latch is dropped, so a crouch held by it alone is released in this
        // same pass.
        crouchLatched_[p] = false;
      }
      const bool padHeld =
          ragbox::match::padActionHeld(pads, p, static_cast<ragbox::match::PadAction>(b));
      // Key and pad together give 3; letting go of the key leaves 2, so the button stays pressed
      // until the pad lets go too.
      const int wanted = (keyHeld ? kKeyboard : 0) | (padHeld ? kPad : 0);
      if (wanted != 0 && holders_[p][b] == 0) {
        press(p, b);
        if (holders_[p][b] != 0) holders_[p][b] = wanted;
      } else if (wanted == 0 && holders_[p][b] != 0) {
        release(p, b);
      } else if (holders_[p][b] != 0) {
        holders_[p][b] = wanted;
      }
    }
  }
}

void MatchKeys::applyLatching(bool on) {
  for (auto& side : buttons)
    for (rb::SceneObject* object : side) {
      auto* control = object ? object->getComponent<rb::UiButton>() : nullptr;
      // This runs every frame, so a button already in the wanted mode is left alone.
      if (!control || control->latching == on) continue;
      control->latching = on;
      if (on || !control->latched()) continue;
      // Turning the setting off lets go of whatever it was holding.
      control->clearLatch();
      rb::UiEvent event;
      event.kind = rb::UiEvent::Kind::Release;
      event.source = object;
      rb::fireUiBindings(engine(), control->onRelease, event);
    }
}

void MatchKeys::dumpState(rb::Json& out) const {
  rb::Json held = rb::Json::array();
  for (int p = 0; p < 2; ++p)
    for (int b = 0; b < kButtons; ++b)
      if (holders_[p][b] != 0) held.push_back(kFieldNames[p][b]);
  out["MatchKeys"] = {{"held", held}};
}

// Both members must travel with the saved state: with stale holders a restored step could press a
// button twice or miss its release. Saving and restoring must list them in the same order.
void MatchKeys::saveState(rb::StateWriter& out) const { out.putAll(crouchLatched_, holders_); }
void MatchKeys::restoreState(rb::StateReader& in) { in.getAll(crouchLatched_, holders_); }
