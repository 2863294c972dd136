/*
 * Connects the replay screen's buttons and free pointers to the engine's ReplayViewer, and copies
 * the viewer's state back onto the button labels. onCreate registers the named operations and a
 * pointer filter, which hands each pointer event to onPointer. Pointers that go down off the
 * controls are held in drags_ until they end, and their moves become orbit or zoom calls. onFrame
 * polls the viewer and rewrites the labels, so the operations themselves update no text.
 */
#include "app/replay_controls.h"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "app/replay_viewer.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_system.h"

namespace ragbox::app {
namespace {

// A drag of 100 pixels turns the camera 30 degrees.
constexpr float kDegreesPerPixel = 0.3f;

const char* cameraCaption(ReplayViewer::Camera camera) {
  switch (camera) {
    case ReplayViewer::Camera::Match: return "Match camera";
    case ReplayViewer::Camera::Orbit: return "Orbit camera";
    case ReplayViewer::Camera::Player1Side: return "Fighter 1";
    case ReplayViewer::Camera::Player2Side: return "Fighter 2";
  }
  return "";
}

// Searches depth first: a child's whole subtree comes before its next sibling, so the first match
// in that order wins when names repeat. The root itself is not tested.
rb::SceneObject* findControl(rb::SceneObject& root, std::string_view name) {
  for (std::size_t i = 0; i < root.childCount(); ++i) {
    rb::SceneObject* child = root.child(i);
    if (!child) continue;
    if (child->name() == name) return child;
    if (rb::SceneObject* deeper = findControl(*child, name)) return deeper;
  }
  return nullptr;
}

float distance(const rb::Vec2& a, const rb::Vec2& b) {
  const rb::Vec2 d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y);
}

}  // namespace

ReplayViewer* ReplayControls::viewer() const { return engine().subsystem<ReplayViewer>(); }

void ReplayControls::onCreate() {
  // The viewer is looked up at each press, not when the operation is registered, so a button does
  // nothing while the engine has no viewer.
  auto act = [this](void (*what)(ReplayViewer&, rb::Engine&)) {
    return [this, what] {
      if (ReplayViewer* v = viewer()) what(*v, engine());
    };
  };
  registerOperation("PlayPause", act([](ReplayViewer& v, rb::Engine& e) { v.playPause(e); }));
  registerOperation("Step", act([](ReplayViewer& v, rb::Engine& e) { v.step(e); }));
  registerOperation("Speed", act([](ReplayViewer& v, rb::Engine& e) { v.nextSpeed(e); }));
  registerOperation("PreviousRound", act([](ReplayViewer& v, rb::Engine&) { v.seek(-1); }));
  registerOperation("NextRound", act([](ReplayViewer& v, rb::Engine&) { v.seek(1); }));
  registerOperation("Camera", act([](ReplayViewer& v, rb::Engine& e) { v.nextCamera(e); }));
  registerOperation("Keep", act([](ReplayViewer& v, rb::Engine& e) { v.keepIt(e); }));
  registerOperation("Share", act([](ReplayViewer& v, rb::Engine& e) { v.shareIt(e); }));
  registerOperation("Close", act([](ReplayViewer& v, rb::Engine&) { v.leave(); }));
  ui_ = engine().subsystem<rb::UiSystem>();
  if (ui_)
    filter_ = ui_->addPointerFilter([this](const rb::UiPointerEvent& event) {
      return onPointer(static_cast<int>(event.type), event.id, event.position);
    });
}

void ReplayControls::onDestroy() {
  // The filter's callback holds this object's pointer, so it must be gone before the object is. An
  // id of -1 means none was added.
  if (ui_ && filter_ >= 0) ui_->removePointerFilter(filter_);
  filter_ = -1;
}

void ReplayControls::standAside(bool aside) {
  if (aside_ == aside) return;
  aside_ = aside;
  // The backdrop is modal and would take the recording's taps; switched off, the match's
  // buttons and panels below get them as they did when the match was played.
  if (rb::SceneObject* backdrop = findControl(object(), "Backdrop")) backdrop->setActive(!aside);
}

// Returns true for the events the viewer takes as its own and false for those left to the
// controls.
bool ReplayControls::onPointer(int type, std::int64_t id, const rb::Vec2& at) {
  // The recording's own pointers go to the match untouched.
  if (aside_ || !ui_) return false;
  using Type = rb::UiPointerEvent::Type;
  const auto kind = static_cast<Type>(type);
  const auto held = drags_.find(id);
  if (kind == Type::Down) {
    // Where the pointer goes down decides for its whole life: one that starts on a control never
    // enters drags_, and one that starts beside them stays a drag even when it crosses a button.
    if (ui_->controlAt(at)) return false;
    drags_[id] = at;
    return true;
  }
  if (held == drags_.end()) return false;
  if (kind == Type::Move) {
    ReplayViewer* v = viewer();
    if (v && drags_.size() == 1) {
      const rb::Vec2 d = at - held->second;
      v->orbitBy(d.x * kDegreesPerPixel, d.y * kDegreesPerPixel);
    } else if (v && drags_.size() >= 2) {
      // Two fingers: the zoom follows the change of their distance, apart meaning nearer.
      auto other = drags_.begin();
      // With more than two fingers the partner is the lowest other id: of 3, 5 and 7, moving 7
      // pairs it with 3 and moving 3 pairs it with 5.
      if (other->first == id) ++other;
      const float before = distance(held->second, other->second);
      const float after = distance(at, other->second);
      // Fingers going from 100 to 200 pixels apart give 0.5. Distances of a pixel or less are
      // skipped, which also rules out a division by zero.
      if (before > 1.0f && after > 1.0f) v->zoomBy(before / after);
    }
    // Each move is measured from the one before, so the position is stored even when no viewer
    // used it.
    held->second = at;
    return true;
  }
  drags_.erase(held);
  return true;
}

// The text on the button's first child is preferred, then one on the button itself. As this runs
// every frame, the label is set only when its text differs.
void ReplayControls::setLabel(const char* button, const std::string& text) {
  rb::SceneObject* child = findControl(object(), button);
  if (!child) return;
  rb::UiText* label = nullptr;
  if (child->childCount() > 0 && child->child(0)) label = child->child(0)->getComponent<rb::UiText>();
  if (!label) label = child->getComponent<rb::UiText>();
  if (label && label->text() != text) label->setText(text);
}

void ReplayControls::onFrame() {
  ReplayViewer* v = viewer();
  if (!v) return;
  setLabel("ReplayPlay", v->paused() ? "Play" : "Pause");
  setLabel("ReplaySpeed", fmt::format("{}x", v->speed()));
  setLabel("ReplayCamera", cameraCaption(v->camera()));
  setLabel("ReplayKeep", v->kept() ? "Kept" : "Keep");
  setLabel("ReplayStatus", v->status());
}

}  // namespace ragbox::app
