#pragma once

#include <string>
#include <vector>

#include "platform/core/component.h"

namespace rb {
class Animator;
class UiText;
}  // namespace rb

class Controls;

// The match controller on "ScriptManager": runs the crouch, bout and result phases of a round,
// scores it, reloads the scene for the next round, and shows the end of the match with its
// rewards and the continue offer.
class Punch : public rb::Behaviour {
 public:
  void saveState(rb::StateWriter& out) const override;
  void restoreState(rb::StateReader& in) override;
  // Rounds needed to win the match: 3, or 5 after a continue. It outlives the scene.
  static inline int maxLimit = 3;
  // The praise words for a win against the computer, in their fixed order.
  static const std::vector<std::string>& praiseWords();

  ~Punch() override;
  void load(rb::FieldReader& fields) override;
  void onCreate() override;
  void onFrame() override;
  void onPhysicsStep() override;
  void onDestroy() override;
  void dumpState(rb::Json& out) const override;

  // Crouch buttons.
  void Player1Down();
  void Player1Up();
  void Player2Down();
  void Player2Up();

  void SelfRestartGame();
  void TryShowFullScreenNow();
  void ShowScorePanel();
  void ShowGameOverPanel();
  void EnableVideoPanel();
  void DisableVideoPanel();
  void WatchVideo();
  void cancelAd();
  void watch();
  void videoAdWatched(bool watched);

  // The round clock: game seconds left in this round's bout. It starts at roundTime when the
  // bout begins, runs on game time (so it stands still while paused), stops when the round
  // ends, and at 0 the round goes to the fighter with more health.
  float roundSecondsLeft() const;
  // Whether this round was ended by the clock rather than by a knock-out.
  bool decidedOnTime() const { return decidedOnTime_; }

  // Filled by the match set-up.
  rb::Animator* Player1 = nullptr;
  rb::Animator* Player2 = nullptr;
  Controls* FightingSumo1 = nullptr;
  Controls* FightingSumo2 = nullptr;

  // Scene-provided.
  rb::SceneObject* p1b1 = nullptr;
  rb::SceneObject* p1b2 = nullptr;
  rb::SceneObject* p1b3 = nullptr;
  rb::SceneObject* p1b4 = nullptr;
  rb::SceneObject* p2b1 = nullptr;
  rb::SceneObject* p2b2 = nullptr;
  rb::SceneObject* p2b3 = nullptr;
  rb::SceneObject* p2b4 = nullptr;
  rb::SceneObject* scorePanel = nullptr;
  rb::UiText* redScore = nullptr;
  rb::UiText* blueScore = nullptr;
  rb::UiText* scored = nullptr;
  rb::SceneObject* GameOverPanel = nullptr;
  rb::UiText* coins = nullptr;
  std::string player1m1, player1m2, player2m1, player2m2;
  std::vector<std::string> tlist;
  rb::UiText* redScore1 = nullptr;
  rb::UiText* blueScore1 = nullptr;
  rb::UiText* winStatus = nullptr;
  rb::UiText* congratsMessage = nullptr;
  std::vector<std::string> allGrats;
  rb::SceneObject* watchVidePanel = nullptr;
  // The final score on the continue offer, "You 2 - 3 CPU"; may be absent.
  rb::UiText* finalScore = nullptr;
  bool watchVideoEnable = true;
  bool isSingle = false;
  // Game seconds a bout lasts before the clock decides it (scene data).
  float roundTime = 90.0f;
  // The clock on screen, and the banner that says "Time!" and the decision (may be absent).
  rb::UiText* roundClock = nullptr;
  // How the clock reads a whole number of seconds left: minutes and seconds ("1:05").
  static std::string clockText(int seconds);
  rb::SceneObject* timeBanner = nullptr;
  rb::UiText* decision = nullptr;

 private:
  void endOfMatch();
  void endRound();
  // The bell: no knock-out counts any more and the health decides the round.
  void timeUp();
  void showClock();
  void setShown(rb::SceneObject* object, bool shown);
  rb::UiText* scorerLabel() const;
  void unsubscribe();
  bool subscribed_ = false;
  // A rewarded video reports its reward and then its closing; the closing that follows a
  // reward must not be taken for a decline.
  bool rewardReported_ = false;
  float boutSeconds_ = 0.0f;
  std::uint64_t boutSteps_ = 0;
  bool roundOver_ = false;
  bool decidedOnTime_ = false;
  int shownSeconds_ = -1;
};
