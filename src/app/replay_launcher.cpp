#include "app/replay_launcher.h"

#include "app/replay_screen.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"

namespace ragbox::app {

void ReplayLauncher::onCreate() {
  auto ask = [this](ReplayScreen::Kind kind) {
    return [this, kind] {
      if (auto* screen = engine().subsystem<ReplayScreen>()) screen->request(kind);
    };
  };
  registerOperation("ReplayMatch", ask(ReplayScreen::Kind::Match));
  registerOperation("ReplayRound", ask(ReplayScreen::Kind::Round));
  registerOperation("Watch", ask(ReplayScreen::Kind::Watch));
  // The list is a panel over the home screen's canvas, made afresh each time it opens.
  registerOperation("ShowReplays", [this] {
    if (engine().find("ReplayList")) return;
    rb::SceneObject* canvas = engine().find("Canvas");
    if (canvas) engine().instantiate("ReplayList", canvas);
  });
}

}  // namespace ragbox::app
