#include "services/ads/ads_calling.h"

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"

void AdsCalling::onCreate() {
  registerOperation("googleInterstitialAds", [this] { googleInterstitialAds(); });
  registerOperation("rewardVideoAds", [this] { rewardVideoAds(); });
}

void AdsCalling::googleInterstitialAds() {
  if (rb::SceneObject* ads = engine().find("Ads")) ads->sendMessage("Show_Interstitial_Ads");
}

void AdsCalling::rewardVideoAds() {
  // The interstitial, not a rewarded video: what the buttons bound to it have always shown.
  if (rb::SceneObject* ads = engine().find("Ads")) ads->sendMessage("Show_Interstitial_Ads");
}
