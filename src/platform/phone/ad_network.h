#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/phone/ad_network_config.h"
#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/core/random.h"

namespace rb {

class AdNetwork;
class AdWorker;
struct UiPointerEvent;

enum class AdPosition { Bottom, Top };
const char* adPositionName(AdPosition position);

struct AdSize {
  int width = 320;
  int height = 50;
  // The network's standard banner.
  static constexpr AdSize banner() { return {320, 50}; }
};

// What a load asks of the network: the targeting tags and extra key/value pairs.
struct AdRequest {
  // Empty when the request does not say whether the player is a child.
  std::optional<bool> childDirected;
  std::vector<std::pair<std::string, std::string>> extras;
};

class AdRequestBuilder {
 public:
  AdRequestBuilder& tagForChildDirectedTreatment(bool childDirected) {
    request_.childDirected = childDirected;
    return *this;
  }
  AdRequestBuilder& addExtra(std::string key, std::string value) {
    request_.extras.emplace_back(std::move(key), std::move(value));
    return *this;
  }
  AdRequest build() const { return request_; }

 private:
  AdRequest request_;
};

// One notification of an advert. Subscribing happens on the main loop; the network raises
// notifications on its own worker thread, so the list is guarded and each raise calls a copy
// of it, in the order of subscription.
template <typename... Args>
class AdEvent {
 public:
  using Handler = std::function<void(Args...)>;
  void add(Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_.push_back(std::move(handler));
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
  }
  void raise(const Args&... args) const {
    std::vector<Handler> copy;
    {
      std::lock_guard lock(mutex_);
      copy = handlers_;
    }
    for (const Handler& handler : copy) handler(args...);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Handler> handlers_;
};

struct AdReward {
  std::string type;
  double amount = 0.0;
};

// What every advert has: its kind, unit and load state. The state belongs to the main loop;
// only the notifications travel on the network's thread.
class Ad : public std::enable_shared_from_this<Ad> {
 public:
  Ad(const Ad&) = delete;
  Ad& operator=(const Ad&) = delete;
  virtual ~Ad() = default;

  AdKind kind() const { return kind_; }
  const std::string& unitId() const { return unitId_; }
  // A number for the dump and the log, unique in the run.
  std::uint64_t id() const { return id_; }
  bool isLoaded() const { return loaded_; }
  bool isLoading() const { return loading_; }
  // "banner#3 unit-id", as the dump names the advert.
  std::string label() const;

 protected:
  Ad(AdNetwork& network, AdKind kind, std::uint64_t id, std::string unitId)
      : network_(&network), kind_(kind), id_(id), unitId_(std::move(unitId)) {}
  friend class AdNetwork;
  AdNetwork* network_;
  AdKind kind_;
  std::uint64_t id_;
  std::string unitId_;
  bool loaded_ = false;
  bool loading_ = false;
  // Each load gets a number, so the answer of a load that a newer one replaced is dropped.
  std::uint64_t loadGeneration_ = 0;
};

class BannerView : public Ad {
 public:
  AdEvent<> onAdLoaded;
  AdEvent<std::string> onAdFailedToLoad;
  AdEvent<> onAdOpening;
  // The page that the banner opened has been closed and the player is back.
  AdEvent<> onAdClosed;
  AdEvent<> onAdLeavingApplication;

  void loadAd(const AdRequest& request);
  // Toggle the view without reloading it. A view shows itself when its ad has loaded.
  void show() { shown_ = true; }
  void hide() { shown_ = false; }
  bool shown() const { return shown_; }
  // On screen: shown and loaded.
  bool visible() const { return shown_ && loaded_; }
  AdPosition position() const { return position_; }
  AdSize size() const { return size_; }

 private:
  friend class AdNetwork;
  BannerView(AdNetwork& network, std::uint64_t id, std::string unitId, AdSize size,
             AdPosition position)
      : Ad(network, AdKind::Banner, id, std::move(unitId)), size_(size), position_(position) {}
  AdSize size_;
  AdPosition position_;
  bool shown_ = true;
};

// What the interstitial and the rewarded video share: their load answer, the notifications
// of a full-screen advert, and showing one that has loaded.
class FullScreenAd : public Ad {
 public:
  AdEvent<> onAdLoaded;
  AdEvent<std::string> onAdFailedToLoad;
  AdEvent<> onAdOpening;
  AdEvent<> onAdClosed;
  AdEvent<> onAdLeavingApplication;

  // Opens the advert full screen if it has loaded.
  void show();

 protected:
  using Ad::Ad;
  // Starts a load whose answer marks the advert loaded and raises the load notifications.
  void startLoad(const AdRequest& request);
};

class InterstitialAd : public FullScreenAd {
 public:
  // An interstitial is loaded once and shown once; the next one is a new instance.
  void loadAd(const AdRequest& request) { startLoad(request); }

 private:
  friend class AdNetwork;
  InterstitialAd(AdNetwork& network, std::uint64_t id, std::string unitId)
      : FullScreenAd(network, AdKind::Interstitial, id, std::move(unitId)) {}
};

// The network's one rewarded-video instance, loaded again after every close.
class RewardedVideoAd : public FullScreenAd {
 public:
  AdEvent<> onAdStarted;
  AdEvent<AdReward> onAdRewarded;

  void loadAd(const AdRequest& request, const std::string& unitId);

 private:
  friend class AdNetwork;
  RewardedVideoAd(AdNetwork& network, std::uint64_t id)
      : FullScreenAd(network, AdKind::Rewarded, id, std::string()) {}
};

// How the network raises its notifications: on a worker thread of its own, as a phone's ad
// library may, or at once on the caller's thread where there are no threads (the browser).
enum class AdDelivery { WorkerThread, Inline };

struct AdNetworkOptions {
  std::uint64_t seed = 1;
  AdDelivery delivery =
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
      AdDelivery::Inline;
#else
      AdDelivery::WorkerThread;
#endif
  // Headless runs have the simulated viewer act on full-screen adverts (see the config), and
  // each frame waits for the worker to hand over what it was given, so a seeded run repeats
  // exactly.
  bool headless = true;
};

// A stand-in for a phone's ad library: banners, interstitials and a rewarded video, loaded with
// a latency and a fill rate on its own clock (the engine's real time, which runs on while a
// full-screen advert holds the game), drawn over the game, and with controls that a player or
// a script taps by name. Every request and every notification is recorded for the state dump.
class AdNetwork : public Subsystem {
 public:
  explicit AdNetwork(AdNetworkConfig config = {}, AdNetworkOptions options = {});
  ~AdNetwork() override;
  AdNetwork(const AdNetwork&) = delete;
  AdNetwork& operator=(const AdNetwork&) = delete;

  // Settings may change between loads (tests, the script verb); a load uses them as they are
  // when it is made.
  AdNetworkConfig& config() { return config_; }
  const AdNetworkConfig& config() const { return config_; }

  std::shared_ptr<BannerView> createBanner(std::string unitId, AdSize size, AdPosition position);
  std::shared_ptr<InterstitialAd> createInterstitial(std::string unitId);
  std::shared_ptr<RewardedVideoAd> rewardedVideo() { return rewarded_; }

  // The network's clock, in real seconds. onInput advances it to the engine's unscaled time;
  // tests may drive it directly. Time never runs backwards.
  void advance(double now);
  double now() const { return now_; }
  // Waits until the worker has raised every notification handed to it so far. Returns false
  // (with an error logged) if it took longer than the timeout.
  bool waitForDelivery(double timeoutSeconds = 5.0);

  // The full-screen advert that is open, if any.
  const Ad* fullScreenAd() const { return open_ ? open_->ad.get() : nullptr; }
  bool fullScreenOpen() const { return open_.has_value(); }
  // Seconds until a rewarded video's reward, 0 once it has run out; empty when none is open.
  std::optional<double> rewardCountdown() const;
  bool closeButtonShown() const;

  // Controls on screen by name: "ad.close" and "ad.open" on a full-screen advert,
  // "ad.banner.bottom" and "ad.banner.top" on banners. Topmost first.
  struct Control {
    std::string name;
    Vec2 min{0.0f};
    Vec2 max{0.0f};
  };
  std::vector<Control> controls() const;
  // Taps a control by name. False, with no effect, when no such control is on screen.
  bool tap(std::string_view controlName);
  // A tap at a window pixel. True when an advert took it: a full-screen advert takes every tap,
  // a banner the taps on it.
  bool tapAt(const Vec2& pixel);
  // Whether an advert covers the pixel, so the UI under it does not react.
  bool coversPoint(const Vec2& pixel) const;
  // A pointer event from the UI: a press on an advert is kept from the UI below, and the
  // release of that press taps the advert where it was released. True when the advert took it.
  bool pointerEvent(const UiPointerEvent& event);

  // Draws the adverts on screen into a draw list, making their pictures on first use.
  void draw(OverlayDrawList& list, ImageStore& images) const;
  void setScreenSize(const Vec2& size) { screen_ = size; }

  struct RequestRecord {
    std::uint64_t number = 0;
    double time = 0.0;
    AdKind kind = AdKind::Banner;
    std::uint64_t adId = 0;
    std::string unit;
    AdRequest request;
    // "pending", "loaded", "failed: MESSAGE" or "replaced" (a newer load of the same advert).
    std::string outcome = "pending";
  };
  struct NotificationRecord {
    double time = 0.0;
    std::string ad;
    std::string event;
    std::string detail;
    // Whether it was raised on the network's worker thread.
    bool onWorker = false;
  };
  std::vector<RequestRecord> requests() const { return requests_; }
  std::vector<NotificationRecord> notifications() const;
  Json dump() const;

  // Subsystem: advances the clock, lets the simulated viewer act, holds the game while a
  // full-screen advert is open, draws, and adds "ads" to the state dump.
  void onInput(Engine& engine) override;
  void onRender(Engine& engine) override;
  void dumpState(Json& root) const override;

 private:
  friend class BannerView;
  friend class FullScreenAd;
  friend class InterstitialAd;
  friend class RewardedVideoAd;
  struct Open {
    std::shared_ptr<Ad> ad;
    double openedAt = 0.0;
    double closeShownAt = 0.0;
    // Only for a rewarded video.
    double endsAt = 0.0;
    bool rewarded = false;
    std::optional<double> viewerClosesAt;
  };

  // Starts a load of an advert and schedules its answer.
  void startLoad(const std::shared_ptr<Ad>& ad, const AdRequest& request,
                 std::function<void(bool filled, const std::string& message)> answer);
  void openFullScreen(const std::shared_ptr<Ad>& ad);
  void closeFullScreen();
  void schedule(double at, std::function<void()> action);
  // Hands a notification to the worker (or raises it at once when delivery is inline).
  void notify(const Ad& ad, std::string event, std::string detail, std::function<void()> raise);
  void updateOpen();
  void noteNotification(NotificationRecord record);

  AdNetworkConfig config_;
  AdNetworkOptions options_;
  Random random_;
  std::unique_ptr<AdWorker> worker_;
  // Kept apart from worker_, which is cleared while the worker raises its last notifications.
  std::thread::id workerThread_;
  double now_ = 0.0;
  std::uint64_t nextAdId_ = 1;
  std::uint64_t nextEventOrder_ = 0;
  std::map<std::pair<double, std::uint64_t>, std::function<void()>> timeline_;
  std::vector<std::shared_ptr<BannerView>> banners_;
  std::shared_ptr<InterstitialAd> lastInterstitial_;
  std::uint64_t interstitialCount_ = 0;
  std::shared_ptr<RewardedVideoAd> rewarded_;
  std::optional<Open> open_;
  void setOutcome(std::uint64_t requestNumber, std::string outcome);
  std::vector<RequestRecord> requests_;
  std::uint64_t nextRequestNumber_ = 1;
  std::size_t droppedRequests_ = 0;
  std::map<AdKind, std::size_t> failuresUsed_;
  mutable std::mutex notesMutex_;
  std::vector<NotificationRecord> notes_;
  std::size_t droppedNotes_ = 0;
  Vec2 screen_{1280.0f, 720.0f};
  bool holding_ = false;
  // The UI hands pointer events to the adverts first. Its filter holds a weak reference, so a
  // UI that outlives the network calls nothing that has gone.
  std::shared_ptr<AdNetwork*> self_;
  bool pointerFilterAdded_ = false;
  std::optional<std::int64_t> pressedPointer_;
};

}  // namespace rb
