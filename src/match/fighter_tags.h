#pragma once

#include "platform/core/component.h"

namespace rb {
class SceneObject;
}  // namespace rb

// The small "P1" / "P2" / "CPU" tags over the fighters' heads, so that each player knows which
// one is theirs without telling them apart by colour: shown through the crouch phase and the
// first seconds of each bout, following the heads on screen.
//
// Fields: "p1Tag", "p2Tag" (UI objects placed by their top-left anchored rectangles; their child
// "Label" carries the text), "showSeconds" (how long into the bout the tags stay up).
class FighterTags : public rb::Behaviour {
 public:
  void load(rb::FieldReader& fields) override;
  void onCreate() override;
  void onFrame() override;

  rb::SceneObject* p1Tag = nullptr;
  rb::SceneObject* p2Tag = nullptr;
  float showSeconds = 3.0f;

 private:
  // Puts a tag over the head of whichever of the fighter and its twin is drawn; false when
  // neither is, or the head is behind the camera.
  bool follow(rb::SceneObject& tag, const char* fighter, const char* twin);
  double boutStart_ = -1.0;
};
