#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/ui/ui.h"

// The designers' gallery of UI controls (scene "UiGallery"): it reports what the controls do,
// so each kind of control can be tried by hand or by a script before the game's screens use
// it. Operations for the gallery's controls:
//   Report        writes the control and the event into the status label
//   Count         counts clicks, with the click sound
//   ToggleFade    switches the faded group between opacity 1 and 0
//   OpenModal, CloseModal
//   ShowToast     shows a message on the scene's toast
//   Soundchanger  flips the sound setting and the sound icons
//   PageChanged   shows the scroller's page
//   PlayClick, PlayPunch, PlayArmHit, PlayBodyHit   play effects 0, 1, 2 and 6
class UiGallery : public rb::Behaviour {
 public:
  rb::UiText* status = nullptr;
  rb::UiText* clicks = nullptr;
  rb::UiText* pageLabel = nullptr;
  rb::UiGroup* fadeGroup = nullptr;
  rb::SceneObject* modal = nullptr;
  rb::SceneObject* soundOn = nullptr;
  rb::SceneObject* soundOff = nullptr;
  // The template of the sound manager object, made when the run has none yet.
  std::string soundTemplate = "SoundManager";

  UiGallery();
  void load(rb::FieldReader& fields) override;
  void onStart() override;
  void dumpState(rb::Json& out) const override;

  int clickCount() const { return clickCount_; }

 private:
  void report();
  void updateSoundIcons();
  void play(int index);

  int clickCount_ = 0;
};
