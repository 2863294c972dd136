#pragma once

#include "platform/core/component.h"

// Slowly orbits the match camera around the arena centre once the opening zoom-in is over.
class CameraScript : public rb::Behaviour {
 public:
  void load(rb::FieldReader& fields) override;
  void onStart() override;
  void onFrame() override;

  // Degrees per second of game time.
  float speed = 4.0f;
  rb::SceneObject* player = nullptr;
};
