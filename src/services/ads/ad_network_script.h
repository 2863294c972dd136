#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/phone/ad_network.h"
#include "platform/core/component.h"
#include "platform/core/main_thread_queue.h"

namespace ragbox::services {
class AdsHandOver;
}

// The callback type of VideoDone: true when the network reports the reward of a rewarded
// video, false when the video closes.
using VideoWatched = std::function<void(bool status)>;

// An ordered list of VideoWatched subscribers. Callbacks cannot be compared, so a subscription
// is known by its subscriber and the name of its method, which is what taking it out again
// needs.
class VideoWatchedEvent {
 public:
  // Appends; a subscriber added twice is called twice per raise.
  void add(const void* target, std::string method, VideoWatched callback);
  // Takes one matching subscription out (the latest added). False when there was none.
  bool remove(const void* target, std::string_view method);
  bool contains(const void* target, std::string_view method) const;
  // Calls every subscriber in the order they were added. A subscriber that adds or removes
  // subscriptions while it runs changes the list for the next raise, not this one.
  void raise(bool status) const;
  std::size_t count() const { return subscriptions_.size(); }
  void clear() { subscriptions_.clear(); }

 private:
  struct Subscription {
    const void* target;
    std::string method;
    VideoWatched callback;
  };
  std::vector<Subscription> subscriptions_;
};

// The only component that talks to the ad network: it owns the banner slots, the current
// interstitial and the rewarded video, builds every request the same way, and turns the
// network's notifications into log lines, the scheduler's flags and VideoDone. The network
// raises notifications on its own thread; each one is handed to the main loop first and its
// handler runs there, in the order they arrived.
class AdNetworkScript : public rb::Behaviour {
 public:
  static inline VideoWatchedEvent VideoDone;

  std::shared_ptr<rb::BannerView> bannerView1;
  std::shared_ptr<rb::BannerView> bannerView2;
  std::shared_ptr<rb::InterstitialAd> interstitial;
  std::shared_ptr<rb::RewardedVideoAd> rewardBasedVideo;

  AdNetworkScript();
  ~AdNetworkScript() override;

  void onAttached() override;
  void onDetached() override;
  void onCreate() override;
  void onStart() override;
  // Makes the loads that the back-off after a failed load has made due.
  void onFrame() override;
  void dumpState(rb::Json& out) const override;

  // The back-off of a failed load: the first retry 2 s after the failure, each later one after
  // twice the wait before, up to 60 s, on real time (the engine's unscaled clock), because the
  // network does not stop while the game is paused and the pause is where the player waits for
  // a video. A load that succeeds starts the back-off again from 2 s.
  static constexpr double kFirstRetrySeconds = 2.0;
  static constexpr double kLongestRetrySeconds = 60.0;
  struct LoadRetry {
    double wait = 0.0;      // seconds of the latest wait; 0 before the first failure
    double dueAt = -1.0;    // real time of the next load, or negative when none is due
    std::uint64_t count = 0;  // retries made
    void failed(double now);
    void loaded() { *this = LoadRetry{}; }
  };
  const LoadRetry& rewardedRetry() const { return rewardedRetry_; }
  const LoadRetry& interstitialRetry() const { return interstitialRetry_; }

  void RequestRewardBasedVideo();
  void RequestBanner1();
  void RequestBanner2();
  void ShowBanner1();
  void ShowBanner2();
  void HideBanner1();
  void HideBanner2();
  void RequestInterstitial();
  bool isInterReady() const;
  bool checkInter() const;
  void ShowInterstitial();
  bool checkIsVideoLoaded() const;
  void ShowRewardBasedVideo();

  // Notification handlers. They run on the main loop only.
  void HandleAdLoaded1();
  void HandleAdOpened1();
  void HandleAdClosed1();
  void HandleAdLoaded2();
  void HandleAdOpened2();
  void HandleAdClosed2();
  void HandleAdFailedToLoad(const std::string& message);
  void HandleAdLeftApplication();
  void HandleInterstitialLoaded();
  void HandleInterstitialFailedToLoad(const std::string& message);
  void HandleInterstitialOpened();
  void HandleInterstitialClosed();
  void HandleInterstitialLeftApplication();
  void HandleRewardBasedVideoLoaded();
  void HandleRewardBasedVideoFailedToLoad(const std::string& message);
  void HandleRewardBasedVideoOpened();
  void HandleRewardBasedVideoStarted();
  void HandleRewardBasedVideoRewarded(const rb::AdReward& reward);
  void HandleRewardBasedVideoClosed();
  void HandleRewardBasedVideoLeftApplication();

  // Runs the handlers of the notifications handed over so far; the hand-over subsystem calls
  // it at the start of every frame, also while a full-screen advert holds the game.
  std::size_t drainNotifications() { return queue_->drain(); }
  std::size_t pendingNotifications() const { return queue_->pending(); }
  // How many handlers have ever run off the main thread in this process. Always 0 unless the
  // hand-over is broken; tests watch it.
  static std::size_t offMainThreadRuns() { return offMainThread_.load(); }

 private:
  rb::AdRequest createAdRequest() const;
  rb::AdNetwork* network();
  // Wraps a handler so that the network's thread only queues it for the main loop.
  template <typename... Args, typename F>
  std::function<void(Args...)> handOver(F handler);
  void entered(const char* handler);

  std::shared_ptr<rb::MainThreadQueue> queue_;
  ragbox::services::AdsHandOver* handOver_ = nullptr;
  bool missingNetworkReported_ = false;
  LoadRetry rewardedRetry_;
  LoadRetry interstitialRetry_;
  static inline std::atomic<std::size_t> offMainThread_{0};
};
