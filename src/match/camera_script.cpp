#include "match/camera_script.h"

#include "game_state/global_values.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"

void CameraScript::load(rb::FieldReader& fields) {
  fields.read("speed", speed);
}

void CameraScript::onStart() {
  player = engine().find("CenterObject");
}

void CameraScript::onFrame() {
  if (!GlobalValues::cameraReached || !player) return;
  const float degrees = speed * static_cast<float>(engine().deltaTime());
  const rb::Quat turn = glm::angleAxis(glm::radians(degrees), rb::Vec3(0.0f, 1.0f, 0.0f));
  const rb::Vec3 centre = player->position();
  rb::SceneObject& self = object();
  self.setPosition(centre + turn * (self.position() - centre));
  self.setRotation(glm::normalize(turn * self.rotation()));
}
