#pragma once

#include "platform/core/component.h"

class AdNetworkScript;

// Decides when adverts are requested and shown: the bottom banner at start, the interstitial
// and the rewarded video kept loaded by re-requesting each after it closed, and full-screen
// adverts no more often than once per 30 seconds of game time. It sits on the persistent
// object "Ads" with its adapter; the rest of the game reaches it through `current`.
class Ads_Script : public rb::Behaviour {
 public:
  // The throttle: a full-screen advert may show only when `timer` is greater than this.
  static constexpr float kFullScreenInterval = 30.0f;

  static inline Ads_Script* current = nullptr;
  static inline bool DontShowOnLoad1 = false;
  static inline bool DontShowOnLoad2 = true;
  static inline bool Interstitial_Shown = false;
  static inline bool Reward_Video_Shown = false;
  static inline bool Banner_Shown = false;
  static inline bool IsBanner_Loaded = false;
  // Set while an online match is on: no advert of any kind is shown, and nothing of the
  // throttle changes, so neither player's match is covered or held by one.
  static inline bool heldForOnlineMatch = false;

  AdNetworkScript* ads = nullptr;
  float timer = 0.0f;
  bool isBannerVisible1 = false;
  bool isBannerVisible2 = false;

  ~Ads_Script() override;
  void load(rb::FieldReader& fields) override;
  void onCreate() override;
  void onStart() override;
  void onFrame() override;
  void dumpState(rb::Json& out) const override;

  void Show_Interstitial_Ads();
  void Show_Video_Ads();
  void ShowFullScreenAd();
  bool ShowRewardedVideoAd();
  bool IsInterReady();
  bool isTimeCompleted();
  void RequestBanner1();
  void RequestBanner2();
  void ShowBanner1();
  void ShowBanner2();
  void HideBanner1();
  void HideBanner2();

  // Puts the static state back to its value at process start (tests stand in for a restart).
  static void resetStatics();
  static rb::Json dumpStatics();
};
