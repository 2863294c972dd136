/*
 * Runs an endless series of computer-against-computer matches and stops at the first key or
 * pointer press. startMatch writes the choices for a match into the GlobalValues statics, and
 * onSceneLoaded then hands Player 1 to its AI once SingleMode is up. onRender watches for the win
 * text and calls startMatch again after the pause, which closes the loop. A press travels from the
 * pointer filter through pointerDown_ to onInput.
 */
#include "app/watch_mode.h"

#include "game_state/global_values.h"
#include "match/ai.h"
#include "match/fighter_setup.h"
#include "match/punch.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_system.h"

namespace ragbox::app {

WatchMode::WatchMode(rb::Engine& engine, double pauseSeconds) : pauseSeconds_(pauseSeconds) {
  startMatch(engine, false);
}

void WatchMode::startMatch(rb::Engine& engine, bool load) {
  rb::Random& random = engine.random();
  // The two draws are independent, so both sides can get the same fighter.
  GlobalValues::player1Id = random.intExclusive(0, GlobalValues::fighterCount);
  GlobalValues::player2Id = random.intExclusive(0, GlobalValues::fighterCount);
  GlobalValues::arenaId = random.intExclusive(0, GlobalValues::arenaCount);
  difficulty_ = random.intExclusive(0, difficultyLevels);
  GlobalValues::blueScore = 0;
  GlobalValues::redScore = 0;
  Punch::maxLimit = 3;
  overFor_ = -1.0;
  ++matches_;
  rb::log::info("Watch: match {}, fighters {} and {}, arena {}", matches_, GlobalValues::player1Id,
                GlobalValues::player2Id, GlobalValues::arenaId);
  if (load) engine.loadScene("SingleMode");
}

void WatchMode::onSceneLoaded(rb::Engine& engine) {
  // Scenes load again for each match, so filter_ guards against adding a second filter; without a
  // UiSystem it stays negative and the next load tries again.
  if (filter_ < 0) {
    if (rb::UiSystem* ui = engine.subsystem<rb::UiSystem>())
      filter_ = ui->addPointerFilter([this](const rb::UiPointerEvent& event) {
        if (event.type == rb::UiPointerEvent::Type::Down) pointerDown_ = true;
        // The exhibition has no one at the buttons: every pointer is for ending it.
        return true;
      });
  }
  if (engine.sceneName() != "SingleMode") return;
  rb::SceneObject* player1 = engine.find("Player1");
  rb::SceneObject* player2 = engine.find("Player2");
  if (!player1 || !player2) return;
  // Player 1 is a computer fighter too, and crouches at once as a player would.
  if (auto* ai = player1->getComponent<AI>()) {
    // The target is set before the AI is enabled, so it never runs without an opponent.
    ai->OpponentChest = fighterChest(*player2);
    ai->setEnabled(true);
  }
  if (rb::SceneObject* manager = engine.find("ScriptManager"))
    if (auto* punch = manager->getComponent<Punch>()) punch->Player1Down();
}

void WatchMode::onInput(rb::Engine& engine) {
  bool key = false;
  // Starts at 1, leaving out the key with value 0.
  for (int k = 1; k < static_cast<int>(rb::Key::Count) && !key; ++k)
    key = engine.input().keyDown(static_cast<rb::Key>(k));
  if (!key && !pointerDown_) return;
  pointerDown_ = false;
  if (onEnd_)
    onEnd_();
  else
    engine.quit();
}

void WatchMode::onRender(rb::Engine& engine) {
  rb::SceneObject* manager = engine.find("ScriptManager");
  const Punch* punch = manager ? manager->getComponent<Punch>() : nullptr;
  const bool over = punch && punch->winStatus && !punch->winStatus->text().empty();
  if (!over) return;
  // Lifts the -1 marker to zero so the pause isn't a second too long: with a 3.0 s pause and 0.5 s
  // frames, the sixth frame after the end starts the next match.
  if (overFor_ < 0.0) overFor_ = 0.0;
  overFor_ += engine.unscaledDeltaTime();
  if (overFor_ >= pauseSeconds_) startMatch(engine, true);
}

}  // namespace ragbox::app
