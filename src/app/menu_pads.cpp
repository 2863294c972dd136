#include "app/menu_pads.h"

#include "front_end/settings_menu.h"
#include "match/game_play.h"
#include "match/online/online_match_game.h"
#include "match/replay_feeder.h"
#include "platform/core/scene_object.h"
#include "platform/input/game_pads.h"
#include "platform/ui/ui_system.h"

namespace ragbox::app {
namespace {

constexpr float kStickPress = 0.5f;

GamePlay* matchOf(rb::Engine& engine) {
  rb::SceneObject* manager = engine.find("GameManager");
  return manager ? manager->getComponent<GamePlay>() : nullptr;
}

bool anyPadWentDown(const rb::GamePads& pads, rb::PadButton button) {
  for (int slot = 0; slot < pads.slotCount(); ++slot)
    if (pads.wentDown(slot, button)) return true;
  return false;
}

}  // namespace

bool MenuPads::held(const rb::Engine& engine, int direction, bool keys) const {
  static constexpr rb::PadButton kDpad[Directions] = {rb::PadButton::DpadUp, rb::PadButton::DpadDown,
                                                      rb::PadButton::DpadLeft, rb::PadButton::DpadRight};
  static constexpr rb::Key kArrows[Directions] = {rb::Key::Up, rb::Key::Down, rb::Key::Left, rb::Key::Right};
  // A tap shorter than a frame went down and up before this phase saw it held.
  if (keys && (engine.input().key(kArrows[direction]) || engine.input().keyDown(kArrows[direction])))
    return true;
  const rb::GamePads& pads = engine.pads();
  for (int slot = 0; slot < pads.slotCount(); ++slot) {
    if (pads.held(slot, kDpad[direction])) return true;
    const float x = pads.axis(slot, rb::PadAxis::LeftX);
    const float y = pads.axis(slot, rb::PadAxis::LeftY);
    // The stick counts along its stronger axis only, so a diagonal push moves one way.
    const bool sideways = std::abs(x) >= std::abs(y);
    switch (direction) {
      case Up: if (!sideways && y < -kStickPress) return true; break;
      case Down: if (!sideways && y > kStickPress) return true; break;
      case Left: if (sideways && x < -kStickPress) return true; break;
      case Right: if (sideways && x > kStickPress) return true; break;
      default: break;
    }
  }
  return false;
}

void MenuPads::absorbHeld(const rb::Engine& engine) {
  // What is held now belongs to whatever took it (the fight, a wait for a new button): it
  // moves the focus only once it has been let go and pressed again.
  for (int d = 0; d < Directions; ++d) {
    held_[d] = held(engine, d, true);
    nextRepeat_[d] = 1e300;
  }
}

void MenuPads::onInput(rb::Engine& engine) {
  rb::Input& input = engine.input();
  if (releaseBack_) {
    input.releaseKey(rb::Key::Escape);
    releaseBack_ = false;
  }
  auto* ui = engine.subsystem<rb::UiSystem>();
  if (!ui) return;
  // A replay feeds the recorded pads and the taps their menu presses made; acting on those
  // pads again would press every menu button twice.
  if (const auto* feeder = engine.subsystem<match::ReplayFeeder>(); feeder && !feeder->done()) {
    absorbHeld(engine);
    return;
  }
  // In an online match the pads are the two players' stamped inputs: acting on them as menu
  // presses would pause or leave the match on the other player's punches, and its replay
  // (which keeps only those inputs) would not play the same.
  if (match::OnlineMatchGame::playingOn(engine)) {
    absorbHeld(engine);
    return;
  }
  // A key or pad button chosen for an action on the settings screen does nothing else.
  // This phase sees the keys' edges one frame late, so the frame after a wait still shows the
  // key that ended it.
  const bool waiting = SettingsMenu::current && SettingsMenu::current->waitingForKey();
  const bool justWaited = waitedLastFrame_;
  waitedLastFrame_ = waiting;
  if (waiting || justWaited) {
    absorbHeld(engine);
    return;
  }
  const rb::GamePads& pads = engine.pads();
  const bool back = anyPadWentDown(pads, rb::PadButton::B);
  if (engine.simulationHeld()) {
    // A full-screen advert or the service's own screen is over the game: B closes it as the
    // back key does, and the menus below wait.
    if (back) pressBack(engine);
    absorbHeld(engine);
    return;
  }
  GamePlay* match = matchOf(engine);
  const bool over = match && match->gameOverPanel && match->gameOverPanel->activeInHierarchy();
  const bool paused = match && match->pausePanel && match->pausePanel->activeInHierarchy();
  // The pause menu is opened with the back key and left with a tap on its Resume button, both
  // of which the match's recording keeps, so a replay pauses and resumes where the match did.
  const bool settingsOpen = SettingsMenu::current && SettingsMenu::current->isOpen();
  auto resume = [&] {
    rb::SceneObject* button = match->pausePanel->findByPath("Panel/Resume");
    if (!button || !ui->tapControl(engine, *button)) pressBack(engine);
  };
  if (match && anyPadWentDown(pads, rb::PadButton::Start)) {
    if (paused && !settingsOpen) {
      resume();
    } else if (!over) {
      // Over the settings it steps back to the pause menu, as B does.
      pressBack(engine);
      padPlayer_ = true;
    }
    absorbHeld(engine);
    return;
  }
  // In a match the fighters have the pads and the keys unless a menu with buttons is open;
  // the round's score board between rounds is a panel without any.
  inFight_ = match && !(ui->modalOpen() && ui->hasFocusCandidate());
  if (inFight_) {
    // No ring on the fight's own buttons; a pad player sees it again on the next menu.
    if (ui->focusShown()) padPlayer_ = true;
    ui->setFocusShown(false);
    absorbHeld(engine);
    return;
  }
  if (padPlayer_) {
    ui->setFocusShown(true);
    padPlayer_ = false;
  }
  const double now = engine.unscaledTime();
  for (int d = 0; d < Directions; ++d) {
    const bool on = held(engine, d, true);
    bool act = false;
    if (on && !held_[d]) {
      act = true;
      nextRepeat_[d] = now + kRepeatDelay;
    } else if (on && now >= nextRepeat_[d]) {
      act = true;
      nextRepeat_[d] = now + kRepeatEvery;
    }
    held_[d] = on;
    if (!act) continue;
    if ((d == Left || d == Right) && ui->focusShown() && ui->stepFocus(engine, d == Right)) continue;
    static constexpr rb::UiSystem::FocusMove kMoves[Directions] = {
        rb::UiSystem::FocusMove::Up, rb::UiSystem::FocusMove::Down, rb::UiSystem::FocusMove::Left,
        rb::UiSystem::FocusMove::Right};
    ui->moveFocus(kMoves[d]);
  }
  const bool press = anyPadWentDown(pads, rb::PadButton::A) ||
                     input.keyDown(rb::Key::Enter) || input.keyDown(rb::Key::Space);
  if (press) {
    // The first press of a player who has been tapping shows the focus instead of acting
    // somewhere unseen.
    if (!ui->focusShown() || !ui->focused()) {
      ui->moveFocus(rb::UiSystem::FocusMove::Down);
    } else {
      ui->activateFocus(engine);
    }
  }
  if (back) {
    ui->setFocusShown(true);
    if (paused && !settingsOpen && ui->modal() == match->pausePanel) {
      // Back from the pause menu itself goes back to the fight.
      resume();
    } else {
      pressBack(engine);
    }
  }
}

void MenuPads::pressBack(rb::Engine& engine) {
  // B is the back key: the screens already know what Escape closes.
  engine.input().pressKey(rb::Key::Escape);
  releaseBack_ = true;
}

void MenuPads::onSceneLoaded(rb::Engine& engine) {
  (void)engine;
  // A direction held through the change of screen does not move the new screen's focus.
  for (int d = 0; d < Directions; ++d) nextRepeat_[d] = 1e300;
}

void MenuPads::dumpState(rb::Json& root) const {
  root["menu_pads"] = {{"in_fight", inFight_}};
}

}  // namespace ragbox::app
