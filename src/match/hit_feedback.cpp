#include "match/hit_feedback.h"

#include <algorithm>

#include "game_state/pref_keys.h"
#include "match/camera_script.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/render/render_components.h"

void HitFlash::flash(const rb::Vec3& colour) {
  // The colours to come back to are the ones before the first flash: a second hit during a
  // flash must not take the flashed colours for the part's own.
  if (left_ <= 0.0f) {
    original_.clear();
    for (const rb::MeshRenderer* r : object().getComponents<rb::MeshRenderer>())
      original_.push_back(r->color());
  }
  colour_ = colour;
  left_ = kSeconds;
  apply(1.0f);
}

void HitFlash::apply(float strength) {
  std::size_t i = 0;
  for (rb::MeshRenderer* r : object().getComponents<rb::MeshRenderer>()) {
    if (i >= original_.size()) break;
    const rb::Vec4& own = original_[i++];
    r->setColor(rb::Vec4(glm::mix(rb::Vec3(own), colour_, 0.75f * strength), own.a));
  }
}

void HitFlash::onFrame() {
  if (left_ <= 0.0f) return;
  left_ -= static_cast<float>(engine().deltaTime());
  apply(std::max(left_, 0.0f) / kSeconds);
}

void HitFlash::dumpState(rb::Json& out) const {
  out["HitFlash"] = {{"flashing", flashing()}};
}

namespace HitFeedback {

namespace {

void flashPart(rb::SceneObject& part, const rb::Vec3& colour) {
  if (part.getComponent<rb::MeshRenderer>() == nullptr) return;
  HitFlash* flash = part.getComponent<HitFlash>();
  if (!flash) flash = &part.addComponent<HitFlash>();
  flash->flash(colour);
}

}  // namespace

bool reducedMotion() {
  return PrefKeys::reducedMotion.get() != 0;
}

void landed(rb::SceneObject& struckPart) {
  flashPart(struckPart, kHitColour);
  if (reducedMotion()) return;
  rb::Engine* engine = rb::Engine::current();
  if (!engine) return;
  if (rb::Camera* camera = rb::Camera::main(*engine))
    if (auto* fight = camera->object().getComponent<CameraScript>()) fight->shake(kShake);
}

void blocked(rb::SceneObject& blockingPart) {
  // A block flashes cool and does not shake: the punch was stopped.
  flashPart(blockingPart, kBlockColour);
}

}  // namespace HitFeedback
