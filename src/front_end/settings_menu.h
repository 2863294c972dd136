#pragma once

#include <string>

#include "game_state/pref_keys.h"
#include "platform/core/component.h"

namespace rb {
class Engine;
class UiText;
}  // namespace rb

// One setting of the settings screen: its key, and the values it may hold. A stored value
// outside them (a damaged store, an older build's value) reads as the default, with a log line
// the first time it is seen in a run.
struct SettingRange {
  const IntPref* pref;
  int lowest;
  int highest;
  int step;  // the values are lowest, lowest + step, ... highest
};

// The checked value of a setting.
int readSetting(const SettingRange& range);
// The ranges of every integer setting of the screen.
const SettingRange& musicVolumeRange();
const SettingRange& effectsVolumeRange();
const SettingRange& textSizeRange();
// The rendering quality as stored ("low", "medium" or "high"); anything else reads as medium
// with a log line.
std::string readQuality();

// Sends the stored settings to what they drive: the mixer's group volumes, the renderer's
// quality, the window's full screen and vsync, the UI's text size and contrast. Parts that are
// missing in a run (no window in a headless run, no audio device) are left out; the window's
// full screen and vsync only when `window` is true.
void applySettings(rb::Engine& engine, bool window);

// The settings screen: a panel over the home screen or the match's pause menu, one row per
// setting. Every change is applied at once and saved with a flush of the store. It lives on an
// object of its own ("Settings") so it can open a panel that starts hidden, and it shows the
// frame-rate counter when that setting is on.
class SettingsMenu : public rb::Behaviour {
 public:
  rb::SceneObject* panel = nullptr;
  rb::UiText* frameCounter = nullptr;

  SettingsMenu();
  void load(rb::FieldReader& fields) override;
  void onStart() override;
  void onFrame() override;
  void onDestroy() override;
  void dumpState(rb::Json& out) const override;

  void Open();
  void Close();
  bool isOpen() const;
  // Moves a setting one step (delta +1 or -1) or flips a switch, applies it and saves it.
  void step(const SettingRange& range, int delta);
  void flip(const IntPref& pref);
  void nextQuality();
  // Writes every row's value label from the store.
  void refresh();
  // The key page: tapping a key's button ("1:Punch") waits for the next key pressed.
  void OpenControls();
  void CloseControls();
  void Rebind(const std::string& which);
  bool waitingForKey() const { return waitingPlayer_ >= 0; }

  // True while a settings screen is open or was closed by the back key in this frame, so the
  // screen below does not also act on that key (quit the game, open the pause menu).
  static bool ownsBackKey(const rb::Engine& engine);
  static inline SettingsMenu* current = nullptr;
  static void resetStatics() { current = nullptr; }

 private:
  void setValue(const char* row, const std::string& value);
  void saved();
  void refreshKeys();
  bool controlsOpen() const;
  static int padActionOf(int keyAction);
  int waitingPlayer_ = -1;
  bool waitingPad_ = false;
  int waitingAction_ = 0;
  // The frame a wait for a key or pad button began: the press that chose the action (a pad's
  // A on the focused button) must not also be taken as the new button.
  std::uint64_t waitFrom_ = ~std::uint64_t{0};
  std::uint64_t closedOnFrame_ = ~std::uint64_t{0};
  double fpsSeconds_ = 0.0;
  int fpsFrames_ = 0;
};
