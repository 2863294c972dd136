/*
 * Spaces interstitials by a timer of game time and passes requests for adverts on to the adapter
 * in `ads`. The static flags Interstitial_Shown and Reward_Video_Shown act as one-shot signals:
 * once one is set, the next onFrame clears it and requests a new load. An online match blocks
 * showing, while requests and hiding still go through. Without an adapter the calls to it are
 * skipped.
 */
#include "services/ads/ads_script.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"
#include "services/ads/ad_network_script.h"

// An older scheduler may be destroyed after a newer one has started, so `current` is cleared only
// when it still points here.
Ads_Script::~Ads_Script() {
  // The single instance must never point at a scheduler that has gone.
  if (current == this) current = nullptr;
}

void Ads_Script::load(rb::FieldReader& fields) {
  if (!fields.has("ads"))
    fields.fail("ads", "is required: the path of the object with the AdNetworkScript");
  fields.readComponent("ads", ads);
}

void Ads_Script::onCreate() {
  registerOperation("Show_Interstitial_Ads", [this] { Show_Interstitial_Ads(); });
  registerOperation("Show_Video_Ads", [this] { Show_Video_Ads(); });
  registerOperation("ShowFullScreenAd", [this] { ShowFullScreenAd(); });
  registerOperation("ShowRewardedVideoAd", [this] { ShowRewardedVideoAd(); });
  registerOperation("isTimeCompleted", [this] { isTimeCompleted(); });
  registerOperation("RequestBanner1", [this] { RequestBanner1(); });
  registerOperation("RequestBanner2", [this] { RequestBanner2(); });
  registerOperation("ShowBanner1", [this] { ShowBanner1(); });
  registerOperation("ShowBanner2", [this] { ShowBanner2(); });
  registerOperation("HideBanner1", [this] { HideBanner1(); });
  registerOperation("HideBanner2", [this] { HideBanner2(); });
}

void Ads_Script::onStart() {
  timer = 0.0f;
  current = this;
  object().setSurvivesLoads(true);
  if (ads) ads->RequestInterstitial();
  // Both names match operations registered in onCreate. The request is scheduled at 0.5 and the
  // show at 1.0, so the banner is asked for before it is shown.
  invoke("RequestBanner1", 0.5);
  invoke("ShowBanner1", 1.0);
}

void Ads_Script::onFrame() {
  timer += static_cast<float>(engine().deltaTime());
  // The flag is cleared before the request, so a signal raised during that call is kept for the
  // next frame.
  if (Interstitial_Shown) {
    Interstitial_Shown = false;
    if (ads) ads->RequestInterstitial();
  }
  if (Reward_Video_Shown) {
    Reward_Video_Shown = false;
    if (ads) ads->RequestRewardBasedVideo();
  }
}

void Ads_Script::Show_Interstitial_Ads() {
  if (heldForOnlineMatch) return;
  // The comparison is strict: at exactly 30.0 nothing is shown. The timer restarts before the
  // adapter is asked, whether or not it has an interstitial ready.
  if (timer > kFullScreenInterval) {
    timer = 0.0f;
    if (ads) ads->ShowInterstitial();
  }
}

void Ads_Script::Show_Video_Ads() {
  if (heldForOnlineMatch) return;
  // The same throttle and the same advert as Show_Interstitial_Ads.
  if (timer > kFullScreenInterval) {
    timer = 0.0f;
    if (ads) ads->ShowInterstitial();
  }
}

void Ads_Script::ShowFullScreenAd() {
  if (IsInterReady()) {
    Show_Interstitial_Ads();
  } else {
    Show_Video_Ads();
  }
}

// The rewarded video neither checks nor restarts the timer, so it can follow an interstitial at
// once. True means that the show was passed on, not that the video was watched.
bool Ads_Script::ShowRewardedVideoAd() {
  if (heldForOnlineMatch) return false;
  if (!ads || !ads->checkIsVideoLoaded()) return false;
  ads->ShowRewardBasedVideo();
  return true;
}

bool Ads_Script::IsInterReady() {
  return ads && ads->isInterReady();
}

// A true answer uses up the interval shared with the interstitials. With the timer at 31 the first
// call returns true and sets it to 0; a second call straight after returns false, and an
// interstitial must wait as well.
bool Ads_Script::isTimeCompleted() {
  if (timer > kFullScreenInterval) {
    timer = 0.0f;
    return true;
  }
  return false;
}

void Ads_Script::RequestBanner1() {
  if (ads) ads->RequestBanner1();
}

void Ads_Script::RequestBanner2() {
  if (ads) ads->RequestBanner2();
}

void Ads_Script::ShowBanner1() {
  // Returning before the flag is touched leaves DontShowOnLoad1 as it was when a show is refused
  // during a match.
  if (heldForOnlineMatch) return;
  if (ads) ads->ShowBanner1();
  DontShowOnLoad1 = false;
}

void Ads_Script::ShowBanner2() {
  if (heldForOnlineMatch) return;
  if (ads) ads->ShowBanner2();
  DontShowOnLoad2 = false;
}

void Ads_Script::HideBanner1() {
  if (ads) ads->HideBanner1();
  DontShowOnLoad1 = true;
}

void Ads_Script::HideBanner2() {
  if (ads) ads->HideBanner2();
  DontShowOnLoad2 = true;
}

void Ads_Script::resetStatics() {
  current = nullptr;
  DontShowOnLoad1 = false;
  DontShowOnLoad2 = true;
  Interstitial_Shown = false;
  Reward_Video_Shown = false;
  Banner_Shown = false;
  IsBanner_Loaded = false;
}

rb::Json Ads_Script::dumpStatics() {
  return {{"current", current ? rb::Json(current->object().path()) : rb::Json(nullptr)},
          {"DontShowOnLoad1", DontShowOnLoad1},
          {"DontShowOnLoad2", DontShowOnLoad2},
          {"Interstitial_Shown", Interstitial_Shown},
          {"Reward_Video_Shown", Reward_Video_Shown},
          {"Banner_Shown", Banner_Shown},
          {"IsBanner_Loaded", IsBanner_Loaded}};
}

void Ads_Script::dumpState(rb::Json& out) const {
  out["Ads_Script"] = {{"timer", timer},
                       {"isBannerVisible1", isBannerVisible1},
                       {"isBannerVisible2", isBannerVisible2},
                       {"has_ads", ads != nullptr}};
}
