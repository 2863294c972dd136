#pragma once

#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/routine.h"
#include "platform/ui/ui.h"

// The home scene's behaviour: the home screen and its navigation, the sound toggle and the
// service buttons (rate, like, share, leaderboard), the rating panel, and the selection half:
// the fighter and arena scrollers, unlocking with coins behind a confirmation dialog, and free
// coins for a watched rewarded video. Every reference is wired by the scene layout.
class HomeScript : public rb::Behaviour {
 public:
  // A screen of a folder above this one, open over the home screen (the online lobby), that
  // takes the back key while it is open; the home screen then leaves the key alone.
  static inline bool (*otherBackKeyOwner)(const rb::Engine& engine) = nullptr;

  // Templates of the run-long objects made on the first home visit.
  std::string bg_sound = "SoundManager";
  std::string Ads = "Ads";

  rb::SceneObject* homePanel = nullptr;
  rb::SceneObject* singlePanel = nullptr;
  rb::SceneObject* doublePanel = nullptr;
  rb::SceneObject* arenaPanel = nullptr;
  rb::SceneObject* ratingPanel = nullptr;
  rb::SceneObject* customAdsPanel = nullptr;
  rb::SceneObject* music_on = nullptr;
  rb::SceneObject* music_off = nullptr;
  rb::UiText* coins = nullptr;
  // Pictures by their names in the engine's image store.
  std::string icon;
  std::vector<std::string> backgroundSprites;
  std::vector<std::string> ChangedSprites;
  bool isSingle = false;

  // The selection half.
  rb::SceneObject* sContent = nullptr;
  rb::SceneObject* dsContent = nullptr;
  rb::SceneObject* ddContent = nullptr;
  rb::SceneObject* arContent = nullptr;
  rb::SceneObject* sBtn = nullptr;
  rb::SceneObject* dsBtn = nullptr;
  rb::SceneObject* ddBtn = nullptr;
  rb::SceneObject* arBtn = nullptr;
  rb::SceneObject* sOverlay = nullptr;
  rb::SceneObject* ssOverlay = nullptr;
  rb::SceneObject* dsOverlay = nullptr;
  rb::SceneObject* arOverlay = nullptr;
  rb::SceneObject* p1Tx = nullptr;
  rb::SceneObject* p2Tx = nullptr;
  rb::SceneObject* p1nBtn = nullptr;
  rb::SceneObject* p1pBtn = nullptr;
  rb::SceneObject* p2nBtn = nullptr;
  rb::SceneObject* p2pBtn = nullptr;
  rb::SceneObject* p1scroll = nullptr;
  rb::SceneObject* p2scroll = nullptr;
  rb::SceneObject* p1tick = nullptr;
  rb::SceneObject* p2tick = nullptr;
  rb::SceneObject* confirmPanel = nullptr;
  rb::UiText* confirmationTx = nullptr;
  rb::SceneObject* watchAdspanel = nullptr;
  // The "Quit?" confirmation that the back key opens on the top-level home screen.
  rb::SceneObject* quitPanel = nullptr;
  // The computer's level buttons of the single-player screen; child 1 of each is the ring
  // shown on the chosen one.
  rb::SceneObject* easyBtn = nullptr;
  rb::SceneObject* normalBtn = nullptr;
  rb::SceneObject* hardBtn = nullptr;

  std::vector<std::string> playerStatus;
  std::vector<std::string> arenaStatus;
  bool p1Selected = false;
  bool p2Selected = false;
  // The pending unlock, recorded by the select buttons and confirmed by the dialog.
  rb::SceneObject* go1 = nullptr;
  rb::SceneObject* goContent = nullptr;
  rb::SceneObject* goOverlay = nullptr;
  int price = 0;
  int sPid = 0;

  HomeScript();
  ~HomeScript() override;
  void load(rb::FieldReader& fields) override;
  void onStart() override;
  void onFrame() override;
  void onDestroy() override;
  void dumpState(rb::Json& out) const override;

  // Screens and services (the first half).
  void SingleMode();
  void VsMode();
  void selectionBackClicked(const std::string& pSelection);
  void arenaBackClicked();
  void Soundchanger();
  void UpdateSoundIcons();
  void RateUs();
  void LikeUs();
  void ShareUs();
  void ShowLeaderboard();
  void openRatingPanel();
  void openPanel();
  void closePanel();
  void iconListAnimatioin();
  void scalingDownAnimation(rb::SceneObject& icon);
  void changebackground();
  void background();
  rb::Routine showToast(std::string mes, float delay);

  // Selection, unlocking and coins (the second half).
  void updateSelection(rb::SceneObject* contents, const std::vector<std::string>& checkMe);
  void pageChanged(rb::SceneObject* snap);
  void p2Changed(rb::SceneObject* snap);
  void arenaPageChanged(rb::SceneObject* snap);
  void showCoins(rb::SceneObject* obj, const std::string& price, bool c_visible,
                 rb::SceneObject* ovLay);
  void hideCoins(rb::SceneObject* obj, rb::SceneObject* oLay);
  void selectArena();
  void on_p_SelectClick(const std::string& pId);
  void OnDeselectPlayer1();
  void OnDeselectPlayer2();
  void resetDoubleSelection();
  void disableDoublePanel();
  void startGame();
  void processConfirmation();
  void hideConfirmation();
  // Spends the coins and unlocks the item, both committed to the disk before the screen shows
  // either. False when the balance is short or the disk refused (lastPurchaseRefused() tells
  // which); nothing changes then, on screen or in the store.
  bool purchaseItem(rb::SceneObject* btn, int acPrice, rb::SceneObject* contents, int selId,
                    bool isPlayer, rb::SceneObject* oLay);
  bool lastPurchaseRefused() const { return purchaseRefused_; }
  void get_free_coins();
  void videoAdWatched(bool watched);
  void onCancelWatchAds();
  // The close button of the cross-promotion panel.
  void closeCustomAdsPanel();
  // The level buttons: "easy", "normal" or "hard" becomes the computer's level, kept in the
  // preference store for the next match and the next launch.
  void SetDifficulty(const std::string& level);
  // Rings the button of the stored level.
  void UpdateDifficultyButtons();

  // The back key: closes the dialog or panel on top, else returns to the previous screen, and
  // on the top-level home screen asks whether to quit.
  void backClicked();
  void openQuitPanel();
  // The Yes and No of the quit confirmation.
  void quitGame();
  void closeQuitPanel();

  // The coin label read as a number. A label that is not a whole number (a layout's
  // placeholder, an overflowing value) reads as the stored balance instead of failing.
  int shownCoins() const;
  // The computer's fighter for a single-player match: a uniform draw over the unlocked
  // fighters, fighter 0 when the stored list unlocks none.
  static int drawComputerFighter(const std::vector<std::string>& status, rb::Engine& engine);

 private:
  void click();
  // The counter's value tween; purchases and rewards also log the time of every update.
  void startCounterTween(int from, int to, bool logElapsed);
  static int pageOf(rb::SceneObject* content);
  static bool badgeVisible(rb::SceneObject* button, int child);
  // Tells the player that a purchase or reward could not be saved and so did not happen.
  void showNotSaved();
  bool videoRegistered_ = false;
  bool purchaseRefused_ = false;
};
