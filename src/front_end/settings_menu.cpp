/*
 * Reads the player's settings from the preference store, checks them against their permitted
 * values and pushes them to the audio, renderer, window, language and UI. An operation that
 * changes a setting writes the new value and ends in saved(), which flushes, applies everything
 * and redraws the rows; the menu keeps no copy of a value, so the store is the one source.
 * Rebinding takes two stages: an operation notes the player and action that wait, and onFrame
 * binds the next key or pad button to them. A negative waitingPlayer_ means nothing waits.
 */
#include "front_end/settings_menu.h"

#include <spdlog/fmt/fmt.h>

#include <set>

#include "front_end/language.h"
#include "front_end/sound_manager.h"
#include "game_state/key_bindings.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/templates.h"
#include "platform/host/window.h"
#include "platform/render/renderer.h"
#include "platform/storage/pref_store.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_system.h"

namespace {

// A damaged value is reported once per key and run, not on every frame that reads it.
void reportDamaged(std::string_view key, const std::string& value, const std::string& expected,
                   const std::string& fallback) {
  static std::set<std::string, std::less<>> reported;
  // Key and value are remembered together, so a different bad value under the same key gets its
  // own line. emplace reports false when the pair is already there.
  if (!reported.emplace(std::string(key) + "=" + value).second) return;
  rb::log::error("setting '{}' holds {}, not {}; using {}", key, value, expected, fallback);
}

const char* onOff(int value) {
  return value != 0 ? "ON" : "OFF";
}

}  // namespace

// A value passes when it is inside the range and a whole number of steps above the lowest. For the
// text size, 125 passes because 25 % 25 is 0, while 130 leaves 5 and reads as the default. The
// store is not corrected here, so a bad value is judged again at each read until a change
// overwrites it.
int readSetting(const SettingRange& range) {
  const int value = range.pref->get();
  if (value >= range.lowest && value <= range.highest && (value - range.lowest) % range.step == 0)
    return value;
  reportDamaged(range.pref->key, std::to_string(value),
                fmt::format("{} to {} in steps of {}", range.lowest, range.highest, range.step),
                std::to_string(range.pref->defaultValue));
  return range.pref->defaultValue;
}

const SettingRange& musicVolumeRange() {
  static const SettingRange range{&PrefKeys::musicVolume, 0, 100, 10};
  return range;
}
const SettingRange& effectsVolumeRange() {
  static const SettingRange range{&PrefKeys::effectsVolume, 0, 100, 10};
  return range;
}
const SettingRange& textSizeRange() {
  static const SettingRange range{&PrefKeys::textSize, 100, 150, 25};
  return range;
}

namespace {
// The switches: 0 or 1.
int readSwitch(const IntPref& pref) {
  // As a range from 0 to 1 a switch gets the same check: a stored 2 reads as the switch's default.
  return readSetting(SettingRange{&pref, 0, 1, 1});
}
}  // namespace

// Returns the stored name only when the renderer's own lookup knows it, otherwise the default
// name. applySettings relies on this when it looks the name up again and dereferences the result
// without a test.
std::string readQuality() {
  const std::string stored = PrefKeys::renderQuality.get();
  if (rb::renderQualityFromName(stored)) return stored;
  reportDamaged(PrefKeys::renderQuality.key, "'" + stored + "'", "low, medium or high",
                std::string(rb::kDefaultQuality));
  return std::string(rb::kDefaultQuality);
}

void applySettings(rb::Engine& engine, bool window) {
  if (rb::AudioSystem* audio = engine.subsystem<rb::AudioSystem>()) {
    // The store holds percentages and the mixer takes a factor: 70 becomes 0.7.
    audio->setGroupVolume(rb::AudioGroup::Music,
                          static_cast<float>(readSetting(musicVolumeRange())) / 100.0f);
    audio->setGroupVolume(rb::AudioGroup::Effects,
                          static_cast<float>(readSetting(effectsVolumeRange())) / 100.0f);
  }
  if (rb::Renderer* renderer = engine.subsystem<rb::Renderer>()) {
    const std::string quality = readQuality();
    // This function runs after each change of any setting, so the quality is set only when it
    // differs; a step of the music volume does not touch the renderer.
    if (renderer->quality().name != quality) renderer->setQuality(*rb::renderQualityFromName(quality));
  }
  // A null window stands both for a run without one and for a caller that asked to leave it alone,
  // so one test below covers the two cases.
  rb::Window* shown = window ? engine.subsystem<rb::Window>() : nullptr;
  if (shown) {
    const bool full = readSwitch(PrefKeys::fullScreen) != 0;
    if (shown->fullScreen() != full) shown->setFullScreen(full);
    const bool vsync = readSwitch(PrefKeys::vsync) != 0;
    if (shown->vsync() != vsync) shown->setVsync(vsync);
  }
  Languages::apply();
  if (rb::UiSystem* ui = engine.subsystem<rb::UiSystem>()) {
    ui->setTextScale(static_cast<float>(readSetting(textSizeRange())) / 100.0f);
    ui->setHighContrast(readSwitch(PrefKeys::highContrast) != 0);
  }
}

SettingsMenu::SettingsMenu() {
  registerOperation("Open", [this] { Open(); });
  registerOperation("Close", [this] { Close(); });
  registerOperation("MusicDown", [this] { step(musicVolumeRange(), -1); });
  registerOperation("MusicUp", [this] { step(musicVolumeRange(), 1); });
  registerOperation("EffectsDown", [this] { step(effectsVolumeRange(), -1); });
  registerOperation("EffectsUp", [this] { step(effectsVolumeRange(), 1); });
  registerOperation("TextSize", [this] {
    // One button cycles 100, 125, 150 and back to 100.
    const SettingRange& r = textSizeRange();
    const int next = readSetting(r) + r.step;
    PrefKeys::textSize.set(next > r.highest ? r.lowest : next);
    saved();
  });
  registerOperation("Quality", [this] { nextQuality(); });
  registerOperation("FullScreen", [this] { flip(PrefKeys::fullScreen); });
  registerOperation("Vsync", [this] { flip(PrefKeys::vsync); });
  registerOperation("FrameCounter", [this] { flip(PrefKeys::frameCounter); });
  registerOperation("HighContrast", [this] { flip(PrefKeys::highContrast); });
  registerOperation("ReducedMotion", [this] { flip(PrefKeys::reducedMotion); });
  registerOperation("HoldToToggle", [this] { flip(PrefKeys::holdToToggle); });
  registerOperation("Language", [this] {
    const std::vector<std::string> languages = Languages::available();
    const std::string now = Languages::current();
    std::size_t i = 0;
    while (i < languages.size() && languages[i] != now) ++i;
    // i stops at the current language, and the modulo wraps from the last back to the first: with
    // "en" and "fr" stored in that order and "fr" current, i is 1 and (1 + 1) % 2 gives 0, "en".
    PrefKeys::language.set(languages[(i + 1) % languages.size()]);
    saved();
  });
  registerOperation("OpenControls", [this] { OpenControls(); });
  registerOperation("CloseControls", [this] { CloseControls(); });
  registerOperation("Rebind", [this] {
    const rb::UiEvent* event = rb::UiEvent::current();
    // Run outside a UI event there is no argument; the empty string then fails Rebind's check and
    // is logged there.
    Rebind(event ? std::string(event->argument) : std::string());
  });
  registerOperation("RebindPad", [this] {
    const rb::UiEvent* event = rb::UiEvent::current();
    Rebind(event ? std::string(event->argument) : std::string());
    // The same action, waited for on the player's pad instead of the keyboard.
    waitingPad_ = waitingForKey() && padActionOf(waitingAction_) >= 0;
    // Rebind accepts an action that has no pad counterpart, such as walking backwards. Without
    // this the page would go on waiting for a keyboard key the player never asked to change.
    if (!waitingPad_) waitingPlayer_ = -1;
    // Rebind has already drawn the labels as for a keyboard wait, so they are drawn again now that
    // waitingPad_ is settled.
    refreshKeys();
  });
  registerOperation("ResetControls", [this] {
    waitingPlayer_ = -1;
    KeyBindings::reset();
    PadBindings::reset();
    refreshKeys();
    if (SoundManager::current) SoundManager::current->Play(0);
  });
}

void SettingsMenu::load(rb::FieldReader& fields) {
  fields.readObject("panel", panel);
  fields.readComponent("frameCounter", frameCounter);
}

void SettingsMenu::onStart() {
  current = this;
  // The window opened with the stored full screen and vsync (or the command line's vsync),
  // so a scene's start leaves both as they are.
  applySettings(engine(), false);
  refresh();
}

void SettingsMenu::onDestroy() {
  // Cleared only while it still points here: if another menu has already started and taken over
  // the pointer, that menu must stay reachable.
  if (current == this) current = nullptr;
}

// At most one branch of the input chain runs in a frame, and a pending wait comes before the back
// key. Escape during a wait therefore ends the wait and leaves the page open. The frame counter
// below is handled whether or not the menu is open.
void SettingsMenu::onFrame() {
  const rb::Input& input = engine().input();
  if (waitingForKey() && waitingPad_ && waitFrom_ == engine().frameCount()) {
    // The wait began in this frame's input: the pad button that went down chose the action
    // (A on the focused button) and is not the new one.
  } else if (waitingForKey() && waitingPad_) {
    // The back key cancels; the first button of the player's pad to go down is the new one.
    const rb::GamePads& pads = engine().pads();
    // Count serves as "nothing pressed yet". The loop ends at the first hit, so when two buttons
    // go down in one frame the one with the lower index is taken.
    rb::PadButton pressed = rb::PadButton::Count;
    for (std::size_t b = 0; b < rb::kPadButtonCount && pressed == rb::PadButton::Count; ++b)
      if (pads.wentDown(waitingPlayer_, static_cast<rb::PadButton>(b)))
        pressed = static_cast<rb::PadButton>(b);
    if (input.keyDown(rb::Key::Escape) || pressed != rb::PadButton::Count) {
      if (pressed != rb::PadButton::Count)
        PadBindings::bind(waitingPlayer_, padActionOf(waitingAction_), pressed);
      waitingPlayer_ = -1;
      waitingPad_ = false;
      refreshKeys();
    }
  } else if (waitingForKey()) {
    // The back key cancels the wait and nothing else; any other key is the new one.
    const rb::Key key = input.firstKeyDown();
    if (key == rb::Key::Escape) {
      waitingPlayer_ = -1;
      refreshKeys();
    } else if (key != rb::Key::Unknown) {
      // The binding is stored before the wait is cleared, since bind needs waitingPlayer_ as it
      // was.
      KeyBindings::bind(waitingPlayer_, static_cast<KeyBindings::Action>(waitingAction_), key);
      waitingPlayer_ = -1;
      refreshKeys();
    }
  } else if (isOpen() && input.backPressed()) {
    // Back leaves one level at a time: first the key page, then the whole menu.
    if (controlsOpen()) {
      CloseControls();
    } else {
      Close();
    }
    // After Close, isOpen() is already false in this frame. The frame number lets ownsBackKey
    // still claim the key, whichever of the two screens is updated first.
    closedOnFrame_ = engine().frameCount();
  }
  if (!frameCounter) return;
  if (readSwitch(PrefKeys::frameCounter) == 0) {
    frameCounter->object().setActive(false);
    return;
  }
  frameCounter->object().setActive(true);
  // The counter shows the frames of the last half second of real time, so it is readable and
  // still follows a change of load quickly.
  fpsSeconds_ += engine().unscaledDeltaTime();
  ++fpsFrames_;
  // An empty label is filled at once instead of staying blank for half a second. After that, 30
  // frames in 0.5 seconds give 60 FPS. The test for zero seconds avoids a division by zero when no
  // time has passed.
  if (fpsSeconds_ >= 0.5 || frameCounter->text().empty()) {
    const double fps = fpsSeconds_ > 0.0 ? fpsFrames_ / fpsSeconds_ : 0.0;
    frameCounter->setText(fmt::format("{:.0f} FPS", fps));
    fpsSeconds_ = 0.0;
    fpsFrames_ = 0;
  }
}

void SettingsMenu::Open() {
  if (!panel) return;
  if (SoundManager::current) SoundManager::current->Play(0);
  refresh();
  panel->setActive(true);
}

void SettingsMenu::Close() {
  if (!panel) return;
  // Leaving the key page first drops any pending wait and shows the main rows again, so the next
  // Open starts on them and no later key press is taken as a binding.
  if (controlsOpen()) CloseControls();
  if (SoundManager::current) SoundManager::current->Play(0);
  panel->setActive(false);
}

bool SettingsMenu::isOpen() const {
  return panel && panel->activeInHierarchy();
}

bool SettingsMenu::ownsBackKey(const rb::Engine& engine) {
  return current && (current->isOpen() || current->closedOnFrame_ == engine.frameCount());
}

void SettingsMenu::step(const SettingRange& range, int delta) {
  // The result is clamped, not wrapped: music at 100 stepped up gives 110 and is stored as 100.
  // Starting from the checked value keeps the result on the range's steps even when the store held
  // a damaged one.
  const int value = readSetting(range) + delta * range.step;
  range.pref->set(std::max(range.lowest, std::min(range.highest, value)));
  saved();
}

void SettingsMenu::flip(const IntPref& pref) {
  // The checked value is flipped, so a damaged switch goes to the opposite of its default, which
  // is what the row showed.
  pref.set(readSwitch(pref) != 0 ? 0 : 1);
  saved();
}

void SettingsMenu::nextQuality() {
  const std::string q = readQuality();
  // Goes low, medium, high and back to low.
  PrefKeys::renderQuality.set(q == "low" ? "medium" : q == "medium" ? "high" : "low");
  saved();
}

void SettingsMenu::saved() {
  // Settings are kept the moment they change: a crash or a closed tab right after loses none.
  rb::preferences().flush();
  // Applied before the click sounds, so the mixer already has the new volumes when it plays.
  applySettings(engine(), true);
  refresh();
  if (SoundManager::current) SoundManager::current->Play(0);
}

void SettingsMenu::setValue(const char* row, const std::string& value) {
  if (!panel) return;
  // A row's value is either a control with a Label child or the text object itself; the nested
  // label is tried first. A row missing from the layout is passed over without a log line.
  rb::SceneObject* label = panel->findByPath(fmt::format("Panel/{}/Value/Label", row));
  if (!label) label = panel->findByPath(fmt::format("Panel/{}/Value", row));
  if (!label) return;
  if (auto* text = label->getComponent<rb::UiText>()) text->setText(value);
}

void SettingsMenu::refresh() {
  setValue("Music", fmt::format("{}%", readSetting(musicVolumeRange())));
  setValue("Effects", fmt::format("{}%", readSetting(effectsVolumeRange())));
  std::string quality = readQuality();
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char first.
  for (char& c : quality) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  setValue("Quality", quality);
  setValue("FullScreen", onOff(readSwitch(PrefKeys::fullScreen)));
  setValue("Vsync", onOff(readSwitch(PrefKeys::vsync)));
  setValue("FrameCounter", onOff(readSwitch(PrefKeys::frameCounter)));
  setValue("TextSize", fmt::format("{}%", readSetting(textSizeRange())));
  setValue("HighContrast", onOff(readSwitch(PrefKeys::highContrast)));
  setValue("ReducedMotion", onOff(readSwitch(PrefKeys::reducedMotion)));
  setValue("HoldToToggle", onOff(readSwitch(PrefKeys::holdToToggle)));
  setValue("Keys", "CHANGE");
  setValue("Language", Languages::nameOf(Languages::current()));
}

bool SettingsMenu::controlsOpen() const {
  rb::SceneObject* page = panel ? panel->findByPath("Controls") : nullptr;
  return page && page->activeSelf();
}

void SettingsMenu::OpenControls() {
  if (!panel) return;
  if (SoundManager::current) SoundManager::current->Play(0);
  if (rb::SceneObject* main = panel->findByPath("Panel")) main->setActive(false);
  if (rb::SceneObject* page = panel->findByPath("Controls")) page->setActive(true);
  refreshKeys();
}

void SettingsMenu::CloseControls() {
  if (!panel) return;
  waitingPlayer_ = -1;
  waitingPad_ = false;
  if (rb::SceneObject* page = panel->findByPath("Controls")) page->setActive(false);
  if (rb::SceneObject* main = panel->findByPath("Panel")) main->setActive(true);
}

void SettingsMenu::Rebind(const std::string& which) {
  // "1:Punch": the player's number and the action's name.
  const std::size_t colon = which.find(':');
  // Only a one-character number before the colon counts. "1:Punch" gives '1' - '1' = 0, the first
  // player; "3:Punch" gives 2 and is refused below; "12:Punch" has its colon at 2 and gives -1.
  // Without a colon the name loop does not run and action stays -1.
  const int player = colon == 1 ? which[0] - '1' : -1;
  int action = -1;
  for (int a = 0; a < KeyBindings::kActions && colon != std::string::npos; ++a)
    if (which.compare(colon + 1, std::string::npos,
                      KeyBindings::actionName(static_cast<KeyBindings::Action>(a))) == 0)
      action = a;
  if (player < 0 || player > 1 || action < 0) {
    rb::log::error("SettingsMenu.Rebind: '{}' names no player's key", which);
    return;
  }
  if (SoundManager::current) SoundManager::current->Play(0);
  // Each request starts as a keyboard wait, replacing a pad wait left from an earlier tap. The
  // RebindPad operation turns it into a pad wait afterwards.
  waitingPad_ = false;
  waitingPlayer_ = player;
  waitingAction_ = action;
  waitFrom_ = engine().frameCount();
  refreshKeys();
}

int SettingsMenu::padActionOf(int keyAction) {
  // The pad's actions are the keys' without walking backwards: punch, double punch, forward,
  // crouch.
  switch (static_cast<KeyBindings::Action>(keyAction)) {
    case KeyBindings::Action::Punch: return 0;
    case KeyBindings::Action::DoublePunch: return 1;
    case KeyBindings::Action::Forwards: return 2;
    case KeyBindings::Action::Crouch: return 3;
    // Tells callers the action has no pad button; refreshKeys then skips its pad label.
    default: return -1;
  }
}

void SettingsMenu::refreshKeys() {
  if (!panel) return;
  const rb::Input& input = engine().input();
  for (int p = 0; p < 2; ++p) {
    // Starts from the defaults and lets load report whether the player has a pad of their own.
    // Without one the label reads just "PAD", with no button name.
    PadBindings::Buttons padButtons = PadBindings::defaults();
    const bool ownPad = PadBindings::load(p, &padButtons);
    for (int a = 0; a < KeyBindings::kActions; ++a) {
      const int padAction = padActionOf(a);
      if (padAction < 0) continue;
      rb::SceneObject* label = panel->findByPath(fmt::format(
          "Controls/P{}/{}/Pad/Label", p + 1,
          KeyBindings::actionName(static_cast<KeyBindings::Action>(a))));
      auto* text = label ? label->getComponent<rb::UiText>() : nullptr;
      if (!text) continue;
      std::string name = rb::padButtonName(padButtons[static_cast<std::size_t>(padAction)]);
      for (char& ch : name) ch = ch == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      const bool waiting = waitingPad_ && waitingPlayer_ == p && waitingAction_ == a;
      text->setText(waiting ? std::string("PRESS") : ownPad ? "PAD " + name : "PAD");
    }
  }
  for (int p = 0; p < 2; ++p) {
    const KeyBindings::Keys keys = KeyBindings::load(p);
    for (int a = 0; a < KeyBindings::kActions; ++a) {
      const auto action = static_cast<KeyBindings::Action>(a);
      rb::SceneObject* label = panel->findByPath(
          fmt::format("Controls/P{}/{}/Value/Label", p + 1, KeyBindings::actionName(action)));
      auto* text = label ? label->getComponent<rb::UiText>() : nullptr;
      if (!text) continue;
      // Both loops compare player and action but differ in waitingPad_, so a wait marks either the
      // pad label or the key label of the action, not both.
      const bool waiting = !waitingPad_ && waitingPlayer_ == p && waitingAction_ == a;
      text->setText(waiting ? std::string("PRESS A KEY")
                            : input.keyLabel(keys[static_cast<std::size_t>(a)]));
    }
  }
  if (rb::SceneObject* hint = panel->findByPath("Controls/Hint")) {
    // The pad wait is tested first because waitingForKey() is true for both kinds of wait.
    if (auto* text = hint->getComponent<rb::UiText>())
      text->setText(waitingPad_      ? "Press the new pad button, or Escape to keep the old one"
                    : waitingForKey() ? "Press the new key, or Escape to keep the old one"
                                      : "Tap a key to change it");
  }
}

void SettingsMenu::dumpState(rb::Json& out) const {
  // The values go through the same checks as everywhere else, so the dump shows what is in effect,
  // not the raw store; a damaged value appears as its default.
  out["SettingsMenu"] = {{"open", isOpen()},
                         {"musicVolume", readSetting(musicVolumeRange())},
                         {"effectsVolume", readSetting(effectsVolumeRange())},
                         {"quality", readQuality()},
                         {"fullScreen", readSwitch(PrefKeys::fullScreen)},
                         {"vsync", readSwitch(PrefKeys::vsync)},
                         {"frameCounter", readSwitch(PrefKeys::frameCounter)},
                         {"textSize", readSetting(textSizeRange())},
                         {"highContrast", readSwitch(PrefKeys::highContrast)},
                         {"reducedMotion", readSwitch(PrefKeys::reducedMotion)},
                         {"holdToToggle", readSwitch(PrefKeys::holdToToggle)},
                         {"waitingForKey", waitingForKey()},
                         {"language", Languages::current()}};
}
