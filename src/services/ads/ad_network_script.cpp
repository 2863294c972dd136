/*
 * Turns the notifications of the ad network's banners, interstitials and rewarded video into flags
 * on Ads_Script, VideoDone events and planned retries. A request subscribes callbacks made by
 * handOver, which post the matching Handle method to queue_ instead of running it on the spot. The
 * adapter registers itself with the AdsHandOver subsystem while attached, and its handlers report
 * to it through entered. Failed interstitial and rewarded loads only set a due time, and onFrame
 * makes the next request from it. The rewarded video exists only after onStart has found a
 * network, while banners and interstitials are created anew by their request methods.
 */
#include "services/ads/ad_network_script.h"

#include <algorithm>

#include "game_state/global_values.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "services/ads/ads_hand_over.h"
#include "services/ads/ads_script.h"

// Duplicates are kept: the same target and method added twice are called twice by raise, and it
// takes two calls of remove to be rid of them.
void VideoWatchedEvent::add(const void* target, std::string method, VideoWatched callback) {
  subscriptions_.push_back({target, std::move(method), std::move(callback)});
}

// A callback cannot be compared, so the target and method name together identify a subscription.
// The search runs from the back, so of several equal entries the latest goes first, and one call
// takes out at most one. The result is false when none matches.
bool VideoWatchedEvent::remove(const void* target, std::string_view method) {
  for (auto it = subscriptions_.rbegin(); it != subscriptions_.rend(); ++it)
    if (it->target == target && it->method == method) {
      // A reverse iterator's base() is one place past the element it names, so it is stepped on
      // first. With three entries and a match on the last, it.base() is end(), which cannot be
      // erased, while std::next(it).base() is index 2, the match itself.
      subscriptions_.erase(std::next(it).base());
      return true;
    }
  return false;
}

bool VideoWatchedEvent::contains(const void* target, std::string_view method) const {
  for (const Subscription& s : subscriptions_)
    if (s.target == target && s.method == method) return true;
  return false;
}

void VideoWatchedEvent::raise(bool status) const {
  // Callbacks may add or remove subscriptions while they run, which would invalidate a loop over
  // the live vector. Going over a copy means that one removed during a raise is still called in
  // that raise, and one added waits for the next.
  const std::vector<Subscription> snapshot = subscriptions_;
  for (const Subscription& s : snapshot)
    if (s.callback) s.callback(status);
}

AdNetworkScript::AdNetworkScript() : queue_(std::make_shared<rb::MainThreadQueue>()) {}

AdNetworkScript::~AdNetworkScript() {
  // Notifications still on their way name this adapter; closing the queue drops them.
  queue_->close();
}

void AdNetworkScript::onAttached() {
  handOver_ = engine().subsystem<ragbox::services::AdsHandOver>();
  if (handOver_) {
    handOver_->add(*this);
  } else {
    rb::log::error(
        "AdNetworkScript on '{}': no advert hand-over is running, so the ad "
        "network's notifications will not be handled",
        object().path());
  }
}

// Unregisters before the pointer is cleared, and clearing it keeps entered from reporting to the
// hand-over after the adapter has left it.
void AdNetworkScript::onDetached() {
  if (handOver_) handOver_->remove(*this);
  handOver_ = nullptr;
  queue_->close();
}

void AdNetworkScript::onCreate() {
  // Only the operations that the scheduler does not have under the same name: a named message
  // to the "Ads" object reaches every behaviour on it, and must not request a banner twice.
  registerOperation("RequestRewardBasedVideo", [this] { RequestRewardBasedVideo(); });
  registerOperation("RequestInterstitial", [this] { RequestInterstitial(); });
  registerOperation("ShowInterstitial", [this] { ShowInterstitial(); });
  registerOperation("ShowRewardBasedVideo", [this] { ShowRewardBasedVideo(); });
}

// Looks the subsystem up on each call instead of keeping it, so a network that appears later is
// found. The error is logged only the first time, because the retries could otherwise repeat it;
// callers must handle null.
rb::AdNetwork* AdNetworkScript::network() {
  rb::AdNetwork* found = engine().subsystem<rb::AdNetwork>();
  if (!found && !missingNetworkReported_) {
    missingNetworkReported_ = true;
    rb::log::error("AdNetworkScript: no ad network is running; adverts stay off");
  }
  return found;
}

// Wraps a handler so that calling the result only queues it. Args are named by the caller and
// taken by value: handOver<std::string> gives a function that copies the message into the posted
// closure, so the text is still there when the handler runs later, even if the sender's string is
// gone.
template <typename... Args, typename F>
std::function<void(Args...)> AdNetworkScript::handOver(F handler) {
  // The ad objects keep these callbacks and can outlive the adapter, and the handlers hold a plain
  // this. A weak pointer does not prolong the queue's life, so once the adapter has released it
  // the lock fails and the notification is dropped without touching this.
  std::weak_ptr<rb::MainThreadQueue> weak = queue_;
  return [weak, handler](Args... args) {
    if (auto queue = weak.lock()) queue->post([handler, args...] { handler(args...); });
  };
}

// Every Handle method calls this first. Running on the wrong thread is counted and logged, but the
// handler still goes on; nothing is stopped here.
void AdNetworkScript::entered(const char* handler) {
  if (!queue_->isOwnerThread()) {
    ++offMainThread_;
    rb::log::error("AdNetworkScript: {} ran off the main thread", handler);
  }
  if (handOver_) handOver_->noteHandled(engine().unscaledTime(), handler);
}

void AdNetworkScript::onStart() {
  rb::AdNetwork* net = network();
  if (!net) return;
  // One rewarded video object is kept for all loads, so its handlers are subscribed once here.
  // Subscribing again with each load would run every handler several times. Without a network the
  // member stays null, and later requests are refused with an error.
  rewardBasedVideo = net->rewardedVideo();
  rewardBasedVideo->onAdLoaded.add(handOver<>([this] { HandleRewardBasedVideoLoaded(); }));
  rewardBasedVideo->onAdFailedToLoad.add(handOver<std::string>(
      [this](const std::string& m) { HandleRewardBasedVideoFailedToLoad(m); }));
  rewardBasedVideo->onAdOpening.add(handOver<>([this] { HandleRewardBasedVideoOpened(); }));
  rewardBasedVideo->onAdStarted.add(handOver<>([this] { HandleRewardBasedVideoStarted(); }));
  rewardBasedVideo->onAdRewarded.add(
      handOver<rb::AdReward>([this](const rb::AdReward& r) { HandleRewardBasedVideoRewarded(r); }));
  rewardBasedVideo->onAdClosed.add(handOver<>([this] { HandleRewardBasedVideoClosed(); }));
  rewardBasedVideo->onAdLeavingApplication.add(
      handOver<>([this] { HandleRewardBasedVideoLeftApplication(); }));
  // The first load comes after the subscriptions, so that its outcome cannot arrive before there
  // is a handler for it.
  RequestRewardBasedVideo();
}

// Doubles the wait with each failure in a row, up to kLongestRetrySeconds; a wait of zero or less
// marks the first failure. For example, a wait of 8 that fails at time 100 becomes 16, due at 116,
// provided the longest wait is not below 16.
void AdNetworkScript::LoadRetry::failed(double now) {
  wait = wait <= 0.0 ? kFirstRetrySeconds : std::min(wait * 2.0, kLongestRetrySeconds);
  dueAt = now + wait;
}

void AdNetworkScript::onFrame() {
  // The handlers only note a failure; the load itself is made here, in the frame step, as the
  // scheduler makes its loads after a close. A load already under way or done (after a close,
  // say) makes the due retry needless.
  const double now = engine().unscaledTime();
  // A negative dueAt means that no retry is planned. It is cleared before anything else, so one
  // failure leads to at most one retry, even when that is found needless; if the retry fails too,
  // its own notification plans the next.
  if (rewardedRetry_.dueAt >= 0.0 && now >= rewardedRetry_.dueAt) {
    rewardedRetry_.dueAt = -1.0;
    if (rewardBasedVideo && !rewardBasedVideo->isLoaded() && !rewardBasedVideo->isLoading()) {
      ++rewardedRetry_.count;
      rb::log::debug("AdNetworkScript: loading the rewarded video again after {} s",
                     rewardedRetry_.wait);
      RequestRewardBasedVideo();
    }
  }
  if (interstitialRetry_.dueAt >= 0.0 && now >= interstitialRetry_.dueAt) {
    interstitialRetry_.dueAt = -1.0;
    // A missing interstitial also counts as needing a request, since RequestInterstitial creates
    // the object itself. The rewarded video above has to exist already.
    if (!interstitial || (!interstitial->isLoaded() && !interstitial->isLoading())) {
      ++interstitialRetry_.count;
      rb::log::debug("AdNetworkScript: requesting an interstitial again after {} s",
                     interstitialRetry_.wait);
      RequestInterstitial();
    }
  }
}

// Every load in this adapter uses this request, so a change to the child-directed tag or the
// content rating applies to banners, interstitials and rewarded videos alike.
rb::AdRequest AdNetworkScript::createAdRequest() const {
  return rb::AdRequestBuilder()
      .tagForChildDirectedTreatment(true)
      .addExtra("max_ad_content_rating", "G")
      .build();
}

// Loads into the existing object without looking at whether a load is under way or done; onFrame
// makes that check before it calls this.
void AdNetworkScript::RequestRewardBasedVideo() {
  if (!rewardBasedVideo) {
    rb::log::error("AdNetworkScript: the rewarded video is requested before the adapter started");
    return;
  }
  rewardBasedVideo->loadAd(createAdRequest(), GlobalValues::videoID);
}

void AdNetworkScript::RequestBanner1() {
  rb::AdNetwork* net = network();
  if (!net) return;
  // The old view is only hidden: it is neither destroyed nor unsubscribed.
  if (bannerView1) bannerView1->hide();
  // The handlers are not told which view sent a notification. They act on whatever bannerView1
  // holds when they run, which after another request is the newer view.
  bannerView1 =
      net->createBanner(GlobalValues::bannerID1, rb::AdSize::banner(), rb::AdPosition::Bottom);
  bannerView1->onAdLoaded.add(handOver<>([this] { HandleAdLoaded1(); }));
  bannerView1->onAdFailedToLoad.add(
      handOver<std::string>([this](const std::string& m) { HandleAdFailedToLoad(m); }));
  // A second subscriber to the loaded notification, called after HandleAdLoaded1.
  bannerView1->onAdLoaded.add(handOver<>([this] { HandleAdOpened1(); }));
  bannerView1->onAdClosed.add(handOver<>([this] { HandleAdClosed1(); }));
  bannerView1->onAdLeavingApplication.add(handOver<>([this] { HandleAdLeftApplication(); }));
  bannerView1->loadAd(createAdRequest());
}

// Follows the same steps as RequestBanner1 with its own id, view and handlers, at the top of the
// screen. The failure and left-application handlers are shared by both banners.
void AdNetworkScript::RequestBanner2() {
  rb::AdNetwork* net = network();
  if (!net) return;
  if (bannerView2) bannerView2->hide();
  bannerView2 =
      net->createBanner(GlobalValues::bannerID2, rb::AdSize::banner(), rb::AdPosition::Top);
  bannerView2->onAdLoaded.add(handOver<>([this] { HandleAdLoaded2(); }));
  bannerView2->onAdFailedToLoad.add(
      handOver<std::string>([this](const std::string& m) { HandleAdFailedToLoad(m); }));
  bannerView2->onAdLoaded.add(handOver<>([this] { HandleAdOpened2(); }));
  bannerView2->onAdClosed.add(handOver<>([this] { HandleAdClosed2(); }));
  bannerView2->onAdLeavingApplication.add(handOver<>([this] { HandleAdLeftApplication(); }));
  bannerView2->loadAd(createAdRequest());
}

void AdNetworkScript::ShowBanner1() {
  if (bannerView1) bannerView1->show();
  // One flag serves both banners. It is set even when there is no view to show, and the hide
  // methods do not clear it, so it tells that showing was asked for, not what is on screen now.
  Ads_Script::Banner_Shown = true;
}

void AdNetworkScript::ShowBanner2() {
  if (bannerView2) bannerView2->show();
  Ads_Script::Banner_Shown = true;
}

void AdNetworkScript::HideBanner1() {
  if (bannerView1) bannerView1->hide();
}

void AdNetworkScript::HideBanner2() {
  if (bannerView2) bannerView2->hide();
}

void AdNetworkScript::RequestInterstitial() {
  rb::AdNetwork* net = network();
  if (!net) return;
  // The previous interstitial is dropped, not destroyed: its notifications may still come.
  interstitial = net->createInterstitial(GlobalValues::interstitialID);
  // Each interstitial is a new object and needs its own subscriptions, but all of them report to
  // the one interstitialRetry_.
  interstitial->onAdLoaded.add(handOver<>([this] { HandleInterstitialLoaded(); }));
  interstitial->onAdFailedToLoad.add(
      handOver<std::string>([this](const std::string& m) { HandleInterstitialFailedToLoad(m); }));
  interstitial->onAdOpening.add(handOver<>([this] { HandleInterstitialOpened(); }));
  interstitial->onAdClosed.add(handOver<>([this] { HandleInterstitialClosed(); }));
  interstitial->onAdLeavingApplication.add(
      handOver<>([this] { HandleInterstitialLeftApplication(); }));
  interstitial->loadAd(createAdRequest());
}

bool AdNetworkScript::isInterReady() const {
  return interstitial && interstitial->isLoaded();
}

bool AdNetworkScript::checkInter() const {
  return isInterReady();
}

// Shows only what is already loaded. When nothing is ready the call has no effect beyond the log
// line: it neither requests an advert nor remembers to show one later.
void AdNetworkScript::ShowInterstitial() {
  if (isInterReady()) {
    interstitial->show();
  } else {
    rb::log::info("Interstitial is not ready yet.");
  }
}

bool AdNetworkScript::checkIsVideoLoaded() const {
  return rewardBasedVideo && rewardBasedVideo->isLoaded();
}

void AdNetworkScript::ShowRewardBasedVideo() {
  if (checkIsVideoLoaded()) {
    rewardBasedVideo->show();
  } else {
    rb::log::info("Reward based video ad is not ready yet.");
  }
}

void AdNetworkScript::HandleAdLoaded1() {
  entered("HandleAdLoaded1");
  Ads_Script::IsBanner_Loaded = true;
  // A load can finish after the banner was meant to be out of sight, so the wish is checked again
  // when the load is handled.
  if (Ads_Script::DontShowOnLoad1) HideBanner1();
  rb::log::info("HandleAdLoaded event received.");
}

// Runs on the loaded notification, not on an opening one, as RequestBanner1 subscribes it to
// onAdLoaded.
void AdNetworkScript::HandleAdOpened1() {
  entered("HandleAdOpened1");
  // The visibility flag belongs to an Ads_Script instance, which may not exist when the
  // notification is handled; the static flags need no such check.
  if (Ads_Script::current) Ads_Script::current->isBannerVisible1 = true;
  rb::log::info("HandleAdOpened event received");
}

void AdNetworkScript::HandleAdClosed1() {
  entered("HandleAdClosed1");
  if (Ads_Script::current) Ads_Script::current->isBannerVisible1 = false;
  rb::log::info("HandleAdClosed event received");
}

void AdNetworkScript::HandleAdLoaded2() {
  entered("HandleAdLoaded2");
  // Shared with the first banner: true means that at least one of the two has loaded, not which.
  Ads_Script::IsBanner_Loaded = true;
  if (Ads_Script::DontShowOnLoad2) HideBanner2();
  rb::log::info("HandleAdLoaded event received.");
}

void AdNetworkScript::HandleAdOpened2() {
  entered("HandleAdOpened2");
  if (Ads_Script::current) Ads_Script::current->isBannerVisible2 = true;
  rb::log::info("HandleAdOpened event received");
}

void AdNetworkScript::HandleAdClosed2() {
  entered("HandleAdClosed2");
  if (Ads_Script::current) Ads_Script::current->isBannerVisible2 = false;
  rb::log::info("HandleAdClosed event received");
}

// A failed banner is only logged. Unlike the interstitial and the rewarded video, it has no retry
// planned here.
void AdNetworkScript::HandleAdFailedToLoad(const std::string& message) {
  entered("HandleAdFailedToLoad");
  rb::log::info("HandleFailedToReceiveAd event received with message: {}", message);
}

void AdNetworkScript::HandleAdLeftApplication() {
  entered("HandleAdLeftApplication");
  rb::log::info("HandleAdLeftApplication event received");
}

void AdNetworkScript::HandleInterstitialLoaded() {
  entered("HandleInterstitialLoaded");
  interstitialRetry_.loaded();
  rb::log::info("HandleInterstitialLoaded event received.");
}

void AdNetworkScript::HandleInterstitialFailedToLoad(const std::string& message) {
  entered("HandleInterstitialFailedToLoad");
  rb::log::info("HandleInterstitialFailedToLoad event received with message: {}", message);
  // The wait counts from the moment the queued notification is handled, not from when the network
  // sent it.
  interstitialRetry_.failed(engine().unscaledTime());
}

void AdNetworkScript::HandleInterstitialOpened() {
  entered("HandleInterstitialOpened");
  rb::log::info("HandleInterstitialOpened event received");
}

void AdNetworkScript::HandleInterstitialClosed() {
  entered("HandleInterstitialClosed");
  rb::log::info("HandleInterstitialClosed event received");
  // Set on closing and not on opening, so the flag is not raised by an interstitial still on
  // screen.
  Ads_Script::Interstitial_Shown = true;
}

void AdNetworkScript::HandleInterstitialLeftApplication() {
  entered("HandleInterstitialLeftApplication");
  rb::log::info("HandleInterstitialLeftApplication event received");
}

void AdNetworkScript::HandleRewardBasedVideoLoaded() {
  entered("HandleRewardBasedVideoLoaded");
  rewardedRetry_.loaded();
  rb::log::info("HandleRewardBasedVideoLoaded event received.");
}

void AdNetworkScript::HandleRewardBasedVideoFailedToLoad(const std::string& message) {
  entered("HandleRewardBasedVideoFailedToLoad");
  rb::log::info("HandleRewardBasedVideoFailedToLoad event received with message: {}", message);
  rewardedRetry_.failed(engine().unscaledTime());
}

void AdNetworkScript::HandleRewardBasedVideoOpened() {
  entered("HandleRewardBasedVideoOpened");
  rb::log::info("HandleRewardBasedVideoOpened event received");
}

void AdNetworkScript::HandleRewardBasedVideoStarted() {
  entered("HandleRewardBasedVideoStarted");
  rb::log::info("HandleRewardBasedVideoStarted event received");
}

void AdNetworkScript::HandleRewardBasedVideoRewarded(const rb::AdReward& reward) {
  entered("HandleRewardBasedVideoRewarded");
  // Subscribers hear of the reward before the log lines are written.
  VideoDone.raise(true);
  rb::log::info("Rewarded..");
  rb::log::info("HandleRewardBasedVideoRewarded event received for {} {}", reward.amount,
                reward.type);
}

void AdNetworkScript::HandleRewardBasedVideoClosed() {
  entered("HandleRewardBasedVideoClosed");
  // Set before the event is raised, so subscribers called by it already see the flag.
  Ads_Script::Reward_Video_Shown = true;
  // A video that earned its reward raises the event twice, true from the reward handler and false
  // from here; one closed without a reward raises only false. Subscribers must therefore take
  // false as the end of the video, not as the reward being withdrawn.
  VideoDone.raise(false);
  rb::log::info("HandleRewardBasedVideoClosed event received");
}

void AdNetworkScript::HandleRewardBasedVideoLeftApplication() {
  entered("HandleRewardBasedVideoLeftApplication");
  rb::log::info("HandleRewardBasedVideoLeftApplication event received");
}

void AdNetworkScript::dumpState(rb::Json& out) const {
  // An ad that has not been requested yet is written as null, so the keys of the dump stay the
  // same in every state.
  auto label = [](const auto& ad) { return ad ? rb::Json(ad->label()) : rb::Json(nullptr); };
  // The retry counts are the loads that onFrame made again, not the failures: a due retry skipped
  // because an advert was already loaded or loading is not counted.
  out["AdNetworkScript"] = {
      {"bannerView1", label(bannerView1)},        {"bannerView2", label(bannerView2)},
      {"interstitial", label(interstitial)},      {"rewardBasedVideo", label(rewardBasedVideo)},
      {"isInterReady", isInterReady()},           {"checkIsVideoLoaded", checkIsVideoLoaded()},
      {"pendingNotifications", queue_->pending()},
      {"rewardedRetries", rewardedRetry_.count},
      {"interstitialRetries", interstitialRetry_.count}};
}
