#pragma once

#include "platform/core/component.h"

// Lets buttons ask for a full-screen advert by a named message to the "Ads" object.
class AdsCalling : public rb::Behaviour {
 public:
  void onCreate() override;
  void googleInterstitialAds();
  void rewardVideoAds();
};
