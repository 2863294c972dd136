/*
 * Runs the menu side of a match: it resets the shared match state when the scene starts, then
 * turns button presses and lost input devices into pauses, zooming and scene changes. Buttons
 * reach the methods through operations registered by name in onCreate. The zoom buttons only set
 * flags, which onFrame turns into a change of the camera's field of view. Pausing works through
 * the engine's time scale and the visibility of two panels, while scores, choices and the round
 * limit live in globals that outlast a scene reload.
 */
#include "match/game_play.h"
#include "platform/core/state_buffer.h"

#include <algorithm>

#include "front_end/settings_menu.h"
#include "front_end/sound_manager.h"
#include "front_end/toast.h"
#include "game_state/global_values.h"
#include "game_state/pref_keys.h"
#include "game_state/unlock_list.h"
#include "match/camera_script.h"
#include "match/punch.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"
#include "platform/phone/url_opener.h"
#include "platform/render/render_components.h"
#include "platform/ui/ui.h"
#include "services/ads/ads_script.h"
#include "services/leaderboard/game_center.h"
#include "services/store_links/most_used_method.h"

void GamePlay::load(rb::FieldReader& fields) {
  fields.readObject("ui_Objects", ui_Objects);
  fields.readObject("gameOverPanel", gameOverPanel);
  fields.readObject("pausePanel", pausePanel);
  fields.readObject("leaderboardButton", leaderboardButton);
  fields.readComponent("motionLabel", motionLabel);
}

void GamePlay::onCreate() {
  // These names are the link between the scene's buttons and the code, and invoke below uses two
  // of them as well, so a renamed operation must be renamed wherever it is called.
  registerOperation("Pause", [this] { Pause(); });
  registerOperation("Resume", [this] { Resume(); });
  registerOperation("ZoomInDown", [this] { ZoomInDown(); });
  registerOperation("ZoomInUp", [this] { ZoomInUp(); });
  registerOperation("ZoomOutDown", [this] { ZoomOutDown(); });
  registerOperation("ZoomOutUp", [this] { ZoomOutUp(); });
  registerOperation("cameraReached", [this] { cameraReached(); });
  registerOperation("Home", [this] { Home(); });
  registerOperation("Restart", [this] { Restart(); });
  registerOperation("RestartGame", [this] { RestartGame(); });
  registerOperation("PlayAgain", [this] { PlayAgain(); });
  registerOperation("RateUs", [this] { RateUs(); });
  registerOperation("LikeUs", [this] { LikeUs(); });
  registerOperation("ShowLeaderboard", [this] { ShowLeaderboard(); });
  registerOperation("ToggleReducedMotion", [this] { ToggleReducedMotion(); });

  // A match started straight from the command line has not passed the home screen, which
  // makes the run's sound and advert objects; make them here so the match has both.
  if (!SoundManager::current && engine().templates() && engine().templates()->has("SoundManager"))
    engine().instantiate("SoundManager");
  if (!Ads_Script::current && engine().templates() && engine().templates()->has("Ads"))
    engine().instantiate("Ads");

  // Pause sets the time scale to 0, and neither Home nor the restarts put it back, so a match
  // begun from a paused one would otherwise start frozen.
  engine().setTimeScale(1.0);
  GlobalValues::resetMatchFlags();
  if (ui_Objects) ui_Objects->setActive(true);
  if (gameOverPanel) gameOverPanel->setActive(false);
  if (pausePanel) pausePanel->setActive(false);
  z_out = false;
  // The opening zoom acts as a held zoom-in button that is let go after 3 seconds. At 15 degrees a
  // second that is up to 45 degrees, more than the 40 between the limits, so it can reach the
  // closest view from any start within them.
  z_in = true;
  invoke("ZoomInUp", 3.0);
  invoke("cameraReached", 3.0);
  showMotionChoice();
}

void GamePlay::onStart() {
  if (leaderboardButton) {
    MostUsedMethod* links = MostUsedMethod::Instance();
    leaderboardButton->setActive(links && links->shouldShowLeaderboard());
  }
}

void GamePlay::onFrame() {
  const bool over = gameOverPanel && gameOverPanel->activeInHierarchy();
  const bool paused = pausePanel && pausePanel->activeInHierarchy();
  // The back key does nothing once the match is over or while the settings menu claims it.
  if (engine().input().backPressed() && !over && !SettingsMenu::ownsBackKey(engine())) Pause();
  // A match left unattended pauses: the window lost the focus (or the page was hidden), or a
  // pad that was plugged in went away mid-fight.
  bool padLost = false;
  // Only a change from connected to not connected counts as a loss. The slots start as false, so a
  // pad that was never there does not pause the match, and the loop visits every tracked slot so
  // that the record stays current.
  const rb::GamePads& pads = engine().pads();
  for (int slot = 0; slot < pads.slotCount() && slot < kPadSlots; ++slot) {
    const bool now = pads.connected(slot);
    if (padConnected_[slot] && !now) padLost = true;
    padConnected_[slot] = now;
  }
  // An already paused match is left alone, which avoids a second click sound and log line.
  if ((engine().input().focusLost() || padLost) && !over && !paused) {
    rb::log::info("match paused: {}", padLost ? "a game pad was disconnected" : "the window lost focus");
    Pause();
  }
  rb::Camera* camera = rb::Camera::main(engine());
  if (!camera) return;
  const float dt = static_cast<float>(engine().deltaTime());
  float fov = camera->fieldOfView();
  // With both buttons held the two steps cancel out. Scaling by the frame time keeps the zoom
  // speed the same at any frame rate.
  if (z_in) fov -= kZoomSpeed * dt;
  if (z_out) fov += kZoomSpeed * dt;
  camera->setFieldOfView(std::clamp(fov, kMinFieldOfView, kMaxFieldOfView));
  // The fight camera may already have placed itself this frame with the old zoom.
  if (auto* fight = camera->object().getComponent<CameraScript>()) fight->keepInView();
}

void GamePlay::click() {
  if (SoundManager::current) SoundManager::current->Play(0);
}

// The online check comes before anything else, so a refused pause makes no sound and leaves the
// panels and the time scale untouched. This also covers the pauses that onFrame asks for.
void GamePlay::Pause() {
  if (onlinePause && onlinePause(engine())) return;
  click();
  if (ui_Objects) ui_Objects->setActive(false);
  if (pausePanel) pausePanel->setActive(true);
  engine().setTimeScale(0.0);
}

void GamePlay::Resume() {
  click();
  if (pausePanel) pausePanel->setActive(false);
  if (ui_Objects) ui_Objects->setActive(true);
  engine().setTimeScale(1.0);
}

void GamePlay::cameraReached() {
  GlobalValues::cameraReached = true;
}

// Clears the fighter and arena choices as well as the round limit, so the home screen starts from
// the defaults. The scores are not touched here.
void GamePlay::Home() {
  click();
  Punch::maxLimit = 3;
  GlobalValues::player1Id = 0;
  GlobalValues::player2Id = 0;
  GlobalValues::arenaId = 0;
  GlobalValues::cameraReached = false;
  if (Ads_Script::current) Ads_Script::current->ShowFullScreenAd();
  engine().loadScene("HomeScene");
}

// Replays the scene without clearing blueScore and redScore; RestartGame is the one that sets both
// to 0.
void GamePlay::Restart() {
  Punch::maxLimit = 3;
  click();
  GlobalValues::cameraReached = false;
  engine().reloadScene();
}

// Leaves Punch::maxLimit as it is, so a raised limit survives this call. PlayAgain sets it back to
// 3 before coming here.
void GamePlay::RestartGame() {
  GlobalValues::cameraReached = false;
  GlobalValues::blueScore = 0;
  GlobalValues::redScore = 0;
  click();
  engine().reloadScene();
}

void GamePlay::PlayAgain() {
  Punch::maxLimit = 3;
  RestartGame();
}

void GamePlay::RateUs() {
  click();
  // The unlock-list helpers keep a short or damaged stored list from crashing the reward.
  // The reward is recorded as granted only once the unlock is on disk, so a refused save can
  // never use up the reward without giving it.
  if (GlobalValues::Rate() == 0 &&
      GlobalValues::setPlayers(
          UnlockList::unlock(GlobalValues::Players(), 1, GlobalValues::fighterCount))) {
    GlobalValues::setRate(1);
  }
  if (MostUsedMethod* links = MostUsedMethod::Instance()) Toast::openLink(links->getRateUsLink());
}

// Follows the same rule as RateUs, with an arena as the reward and its own claimed flag.
void GamePlay::LikeUs() {
  click();
  if (GlobalValues::Like() == 0 &&
      GlobalValues::setArenas(
          UnlockList::unlock(GlobalValues::Arenas(), 1, GlobalValues::arenaCount))) {
    GlobalValues::setLike(1);
  }
  if (MostUsedMethod* links = MostUsedMethod::Instance()) Toast::openLink(links->getlikeUsLink());
}

void GamePlay::ShowLeaderboard() {
  GameCenter::showLeaderboard();
}

void GamePlay::ToggleReducedMotion() {
  click();
  // Any stored value other than 0 counts as reduced, so the first press on an odd value turns it
  // back to full motion.
  PrefKeys::reducedMotion.set(PrefKeys::reducedMotion.get() != 0 ? 0 : 1);
  showMotionChoice();
}

void GamePlay::showMotionChoice() {
  if (motionLabel)
    motionLabel->setText(PrefKeys::reducedMotion.get() != 0 ? "Motion: reduced" : "Motion: full");
}

void GamePlay::dumpState(rb::Json& out) const {
  out["GamePlay"] = {
      {"z_in", z_in}, {"z_out", z_out}, {"paused", pausePanel && pausePanel->activeInHierarchy()}};
}

// Only the zoom flags are kept. Both calls must list the same fields in the same order, or a
// restored state would mix them up.
void GamePlay::saveState(rb::StateWriter& out) const { out.putAll(z_in, z_out); }
void GamePlay::restoreState(rb::StateReader& in) { in.getAll(z_in, z_out); }
