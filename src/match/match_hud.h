#pragma once

#include <string>

#include "platform/core/component.h"

namespace rb {
class UiRect;
class UiText;
}  // namespace rb

class Balance;

// The heads-up display of a match: the round score and the round number at the top, each
// fighter's health as a bar on its own side of the screen (player 1 left, player 2 right, as
// their buttons and the camera put them), and a slot for the round clock's text.
//
// Fields: "scoreText", "roundText", "clockText", "p1Name", "p2Name" (text labels), "p1Fill",
// "p2Fill" (the coloured part of each health bar; its width is set from the health).
class MatchHud : public rb::Behaviour {
 public:
  // The HUD of the scene that runs now, or null; set when it is created.
  static inline MatchHud* current = nullptr;

  void load(rb::FieldReader& fields) override;
  void onCreate() override;
  void onDestroy() override;
  void onFrame() override;
  void dumpState(rb::Json& out) const override;

  // The round clock's text ("1:23", "Time!"), written by whatever keeps the round's time; an
  // empty text hides the clock. The HUD keeps no clock of its own.
  void setClockText(const std::string& text);

  // The health bar's share for a health value: full at the fighter's starting health (or
  // above, after landed punches have raised it), empty at the knock-down threshold below
  // which the balancing forces give out.
  static float healthShare(float health, float startHealth);
  static constexpr float kCollapseHealth = 90.0f;

  rb::UiText* scoreText = nullptr;
  rb::UiText* roundText = nullptr;
  rb::UiText* clockText = nullptr;
  rb::UiText* p1Name = nullptr;
  rb::UiText* p2Name = nullptr;
  rb::UiRect* p1Fill = nullptr;
  rb::UiRect* p2Fill = nullptr;

 private:
  Balance* balanceOf(const char* name, float& startHealth, bool& seen);
  float p1Start_ = 100.0f, p2Start_ = 100.0f;
  bool p1Seen_ = false, p2Seen_ = false;
  float p1Share_ = 1.0f, p2Share_ = 1.0f;
};
