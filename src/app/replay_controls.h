#pragma once

#include <cstdint>
#include <map>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rb {
class UiGroup;
class UiSystem;
class UiText;
}  // namespace rb

namespace ragbox::app {

class ReplayViewer;

// The replay screen's buttons (ReplayControls.json): each calls the viewer of its engine, and
// the labels follow the viewer (play or pause, the speed, the camera, where the replay is).
// A press that lands on none of them is the viewer's own: a drag turns the orbit camera and
// two fingers pinch its zoom. While the recording's pointers are handed to the match the
// controls stand aside, so a recorded tap reaches the match's button below as it did.
class ReplayControls : public rb::Behaviour {
 public:
  void onCreate() override;
  void onDestroy() override;
  void onFrame() override;

  void standAside(bool aside);
  bool standingAside() const { return aside_; }

 private:
  ReplayViewer* viewer() const;
  bool onPointer(int type, std::int64_t id, const rb::Vec2& at);
  void setLabel(const char* button, const std::string& text);

  rb::UiSystem* ui_ = nullptr;
  int filter_ = -1;
  bool aside_ = false;
  // The viewer's own pointers (those that missed every button), where each was last.
  std::map<std::int64_t, rb::Vec2> drags_;
};

}  // namespace ragbox::app
