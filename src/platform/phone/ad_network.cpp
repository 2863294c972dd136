/*
 * Simulates a phone's advert library on a clock that advance() moves forward. Loads wait in
 * timeline_ until their answer is due, and at most one full-screen advert is held in open_, with
 * the times at which it rewards and closes. Each change of state ends in notify(), which records
 * the event and raises it for subscribers, either on the spot or on the AdWorker's thread. The
 * notes are written from either thread and so have a mutex of their own. onInput() drives all this
 * once a frame: screen size first, then the clock, then the room banners take from the UI and the
 * hold on the simulation.
 */
#include "platform/phone/ad_network.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>

#include "platform/core/log.h"
#include "platform/phone/ad_network_draw.h"
#include "platform/ui/ui_system.h"

namespace rb {

// The dump keeps the latest entries only, so a long run cannot grow it without bound.
constexpr std::size_t kKeptRecords = 400;

// The thread on which the simulated network raises its notifications, as a phone's ad library
// does on a thread of its own. Jobs run one at a time in the order they were posted.
class AdWorker {
 public:
  AdWorker() : thread_([this] { run(); }) {}
  ~AdWorker() {
    {
      // The flag is set under the mutex so that the thread cannot test it, miss the change and
      // then go to sleep. The join below returns once run() has emptied the queue.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      ++posted_;
    }
    wake_.notify_all();
  }

  // Compares counts instead of looking for an empty queue, because a job is taken off the queue
  // before it runs: with two posted and the second still running, jobs_ is empty but delivered_ is
  // 1 and posted_ is 2. A job must not call this, as it would wait for its own end until the
  // timeout.
  bool waitIdle(double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                          [this] { return delivered_ == posted_; });
  }

  std::thread::id threadId() const { return thread_.get_id(); }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Whatever was posted before the network went is still raised, so no subscriber is
      // left waiting for a notification that was promised.
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      // The job runs without the lock, so a subscriber it calls can cause another post() without a
      // deadlock.
      lock.unlock();
      job();
      lock.lock();
      ++delivered_;
      idle_.notify_all();
    }
  }

  // Guards the queue, both counts and stopping_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  std::uint64_t posted_ = 0;
  std::uint64_t delivered_ = 0;
  bool stopping_ = false;
  // Last, so that everything the thread uses exists before it starts.
  std::thread thread_;
};

const char* adPositionName(AdPosition position) {
  return position == AdPosition::Top ? "top" : "bottom";
}

std::string Ad::label() const {
  return fmt::format("{}#{} {}", adKindName(kind_), id_, unitId_.empty() ? "-" : unitId_);
}

void BannerView::loadAd(const AdRequest& request) {
  // The answer holds a shared pointer to the banner, which keeps it alive until the load is
  // answered or dropped.
  auto self = std::static_pointer_cast<BannerView>(shared_from_this());
  network_->startLoad(self, request, [self](bool filled, const std::string& message) {
    AdNetwork& network = *self->network_;
    if (filled) {
      self->loaded_ = true;
      // A banner view shows itself once its ad has loaded.
      self->shown_ = true;
      // The flags are set before the notification, so a subscriber sees the banner as loaded. A
      // failed load leaves both flags alone, and a banner already on screen stays there.
      network.notify(*self, "loaded", {}, [self] { self->onAdLoaded.raise(); });
    } else {
      network.notify(*self, "failed_to_load", message,
                     [self, message] { self->onAdFailedToLoad.raise(message); });
    }
  });
}

// Unlike a banner, the advert does not appear when its load succeeds; it waits for show(). A
// failure does not clear loaded_ here, so a caller that wants the old content gone has to clear it
// beforehand, as RewardedVideoAd::loadAd() does.
void FullScreenAd::startLoad(const AdRequest& request) {
  auto self = std::static_pointer_cast<FullScreenAd>(shared_from_this());
  network_->startLoad(self, request, [self](bool filled, const std::string& message) {
    AdNetwork& network = *self->network_;
    if (filled) {
      self->loaded_ = true;
      network.notify(*self, "loaded", {}, [self] { self->onAdLoaded.raise(); });
    } else {
      network.notify(*self, "failed_to_load", message,
                     [self, message] { self->onAdFailedToLoad.raise(message); });
    }
  });
}

// An advert that has not loaded is refused with a log line and no notification, so subscribers
// hear nothing of the attempt.
void FullScreenAd::show() {
  if (!loaded_) {
    log::info("ad network: {} has not loaded; show ignored", label());
    return;
  }
  network_->openFullScreen(shared_from_this());
}

void RewardedVideoAd::loadAd(const AdRequest& request, const std::string& unitId) {
  // Set before startLoad(), which copies the unit id into the request's record.
  unitId_ = unitId;
  // A load replaces whatever video the instance held.
  loaded_ = false;
  startLoad(request);
}

// A seed in the config wins over the one in the options. random_ reads config_, not the moved-from
// parameter, so config_ has to be declared ahead of it in the class.
AdNetwork::AdNetwork(AdNetworkConfig config, AdNetworkOptions options)
    : config_(std::move(config)),
      options_(options),
      random_(config_.seed ? *config_.seed : options.seed),
      self_(std::make_shared<AdNetwork*>(this)) {
  if (options_.delivery == AdDelivery::WorkerThread) {
    worker_ = std::make_unique<AdWorker>();
    // Stored before anything is posted, since each job compares its own thread with this id to
    // note where it ran.
    workerThread_ = worker_->threadId();
  }
  rewarded_ = std::shared_ptr<RewardedVideoAd>(new RewardedVideoAd(*this, nextAdId_++));
}

AdNetwork::~AdNetwork() {
  // The UI's pointer filter holds a weak pointer to this handle. Once it is gone the filter lets
  // events through and no longer reaches the network.
  self_.reset();
  // The worker goes first: it may still be raising notifications that name our adverts.
  worker_.reset();
}

std::shared_ptr<BannerView> AdNetwork::createBanner(std::string unitId, AdSize size,
                                                    AdPosition position) {
  auto banner = std::shared_ptr<BannerView>(
      new BannerView(*this, nextAdId_++, std::move(unitId), size, position));
  // Views are never destroyed by the game, so the network keeps each one it made.
  banners_.push_back(banner);
  return banner;
}

// The network remembers just the latest interstitial, for dump(). An earlier one lives on while
// the game, a pending load or the open screen holds it.
std::shared_ptr<InterstitialAd> AdNetwork::createInterstitial(std::string unitId) {
  auto ad =
      std::shared_ptr<InterstitialAd>(new InterstitialAd(*this, nextAdId_++, std::move(unitId)));
  lastInterstitial_ = ad;
  ++interstitialCount_;
  return ad;
}

// The running number breaks ties, so two actions due at the same moment run in the order they were
// scheduled, and no two keys are equal.
void AdNetwork::schedule(double at, std::function<void()> action) {
  timeline_.emplace(std::make_pair(at, nextEventOrder_++), std::move(action));
}

// Searches from the newest record, where a recent request is found soonest. A request whose record
// has already been dropped to keep the limit is passed over silently.
void AdNetwork::setOutcome(std::uint64_t requestNumber, std::string outcome) {
  for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
    if (it->number == requestNumber) {
      it->outcome = std::move(outcome);
      return;
    }
}

void AdNetwork::startLoad(const std::shared_ptr<Ad>& ad, const AdRequest& request,
                          std::function<void(bool, const std::string&)> answer) {
  const AdLoadSettings& settings = config_.load(ad->kind());
  // A new load takes the place of one still under way. This has to run before the new record is
  // added, or the new request could be marked as replaced as well.
  if (ad->loading_)
    for (auto& record : requests_)
      if (record.adId == ad->id() && record.outcome == "pending") record.outcome = "replaced";

  RequestRecord record;
  record.number = nextRequestNumber_++;
  record.time = now_;
  record.kind = ad->kind();
  record.adId = ad->id();
  record.unit = ad->unitId();
  record.request = request;
  // Copied out because the record is moved away on the next line, while the scheduled answer still
  // needs the number.
  const std::uint64_t number = record.number;
  requests_.push_back(std::move(record));
  if (requests_.size() > kKeptRecords) {
    requests_.erase(requests_.begin());
    ++droppedRequests_;
  }

  // The fill is decided when the load is made, so the outcome depends only on the order of
  // requests and the seed, never on frame timing.
  bool filled = settings.fillRate >= 1.0;
  // A random number is drawn only for a rate strictly between 0 and 1, so kinds that are certain
  // to fill or fail do not shift the sequence for the others.
  if (!filled && settings.fillRate > 0.0) filled = random_.unit() < settings.fillRate;
  std::string message;
  if (!filled) {
    // Each kind of advert walks through its own list of messages and starts over at the end: with
    // two messages, the third failure gives the first one again.
    std::size_t& used = failuresUsed_[ad->kind()];
    message = settings.failureMessages.empty()
                  ? std::string("No fill")
                  : settings.failureMessages[used++ % settings.failureMessages.size()];
  }

  ad->loading_ = true;
  const std::uint64_t generation = ++ad->loadGeneration_;
  schedule(now_ + settings.loadLatency,
           [this, ad, generation, filled, message, number, answer = std::move(answer)] {
             // Drops the answer of a replaced load. If a second load raises the generation from 1
             // to 2 before the first is due, the first action finds 2 instead of 1 and returns,
             // leaving loading_ set for the second.
             if (ad->loadGeneration_ != generation) return;
             ad->loading_ = false;
             setOutcome(number, filled ? std::string("loaded") : "failed: " + message);
             answer(filled, message);
           });
}

// Time and label are taken here, on the calling thread, so the record shows when the event
// happened and not when the worker got to it. Without a worker the subscriber runs before this
// returns and may call back into the network, so callers finish their changes of state first.
void AdNetwork::notify(const Ad& ad, std::string event, std::string detail,
                       std::function<void()> raise) {
  NotificationRecord record;
  record.time = now_;
  record.ad = ad.label();
  record.event = std::move(event);
  record.detail = std::move(detail);
  auto job = [this, record = std::move(record), raise = std::move(raise)]() mutable {
    record.onWorker = std::this_thread::get_id() == workerThread_;
    // Noted before it is raised, so a subscriber that reads notifications() finds its own event
    // there; the notes' lock has been released by then.
    noteNotification(std::move(record));
    raise();
  };
  if (worker_) {
    worker_->post(std::move(job));
  } else {
    job();
  }
}

void AdNetwork::noteNotification(NotificationRecord record) {
  std::lock_guard lock(notesMutex_);
  notes_.push_back(std::move(record));
  if (notes_.size() > kKeptRecords) {
    notes_.erase(notes_.begin());
    ++droppedNotes_;
  }
}

std::vector<AdNetwork::NotificationRecord> AdNetwork::notifications() const {
  std::lock_guard lock(notesMutex_);
  return notes_;
}

// Without a worker each notification was raised inside notify(), so there is nothing to wait for.
// After a timeout the remaining jobs stay queued and are still delivered later.
bool AdNetwork::waitForDelivery(double timeoutSeconds) {
  if (!worker_) return true;
  if (worker_->waitIdle(timeoutSeconds)) return true;
  log::error("ad network: notifications were not delivered within {} s", timeoutSeconds);
  return false;
}

void AdNetwork::openFullScreen(const std::shared_ptr<Ad>& ad) {
  // Checked before loaded_ is cleared, so an advert turned away here keeps its content and can be
  // shown later.
  if (open_) {
    log::info("ad network: {} is open; {} not shown", open_->ad->label(), ad->label());
    return;
  }
  // A shown advert is used up: the next one needs a new load.
  ad->loaded_ = false;
  Open open;
  open.ad = ad;
  open.openedAt = now_;
  const bool video = ad->kind() == AdKind::Rewarded;
  open.closeShownAt = now_ + (video ? config_.rewardedCloseDelay : config_.interstitialCloseDelay);
  open.endsAt = now_ + config_.rewardedDuration;
  // The scripted viewer acts in headless runs, and in windowed ones only if the config asks for
  // it. Otherwise viewerClosesAt stays empty and advance() does not close the advert.
  const bool viewerActs = options_.headless || config_.viewerInWindowedRuns;
  const AdViewerAction action = video ? config_.rewardedViewer : config_.interstitialViewer;
  if (viewerActs) {
    switch (action.kind) {
      case AdViewerAction::Kind::Wait:
        break;
      case AdViewerAction::Kind::Close:
        // The viewer cannot close before the button appears: closing after 2 s with a button delay
        // of 5 s happens at 5 s.
        open.viewerClosesAt = std::max(now_ + action.after, open.closeShownAt);
        break;
      case AdViewerAction::Kind::Watch:
        // The wait counts from the end of the video or the button's appearance, whichever is
        // later. With a 30 s video, a button at 5 s and a wait of 1 s, the close comes at 31 s.
        open.viewerClosesAt =
            std::max(video ? open.endsAt : open.closeShownAt, open.closeShownAt) + action.after;
        break;
    }
  }
  // Stored before the notifications, so a subscriber called on the spot already finds the advert
  // open.
  open_ = std::move(open);
  notify(*ad, "opening", {}, [ad, video] {
    if (video) {
      static_cast<RewardedVideoAd&>(*ad).onAdOpening.raise();
    } else {
      static_cast<InterstitialAd&>(*ad).onAdOpening.raise();
    }
  });
  if (video)
    notify(*ad, "started", {}, [ad] { static_cast<RewardedVideoAd&>(*ad).onAdStarted.raise(); });
}

// Closing a rewarded video before its countdown ends forfeits the reward, since advance() grants
// it only while the video is open.
void AdNetwork::closeFullScreen() {
  if (!open_) return;
  // Keeps the advert alive past the reset, which may drop the network's last hold on it. open_ is
  // emptied before the notification so that a subscriber can show the next advert right away.
  std::shared_ptr<Ad> ad = open_->ad;
  open_.reset();
  notify(*ad, "closed", {}, [ad] {
    if (ad->kind() == AdKind::Rewarded) {
      static_cast<RewardedVideoAd&>(*ad).onAdClosed.raise();
    } else {
      static_cast<InterstitialAd&>(*ad).onAdClosed.raise();
    }
  });
}

void AdNetwork::advance(double now) {
  constexpr double kNever = std::numeric_limits<double>::infinity();
  // Everything that falls due is handled in time order, so a long step gives the same order
  // of notifications as many short ones.
  for (;;) {
    // Each pass picks the earliest of three candidates: a scheduled action, the reward and the
    // viewer's close. The later comparisons are strict, so a tie goes to the one examined first.
    double next = kNever;
    int what = 0;
    if (!timeline_.empty()) {
      next = timeline_.begin()->first.first;
      what = 1;
    }
    // At the same moment the reward comes before the viewer's close: the countdown has run out.
    if (open_ && open_->ad->kind() == AdKind::Rewarded && !open_->rewarded &&
        open_->endsAt < next) {
      next = open_->endsAt;
      what = 2;
    }
    if (open_ && open_->viewerClosesAt && *open_->viewerClosesAt < next) {
      next = *open_->viewerClosesAt;
      what = 3;
    }
    if (what == 0 || next > now) break;
    // The clock stops at each event's own moment. In a step from 0 to 10, a load due at 3 is
    // recorded at 3, and a new load made by its subscriber on the spot, with a latency of 2, is
    // due at 5 and still handled in this step.
    now_ = std::max(now_, next);
    if (what == 1) {
      // Taken out of the timeline before it runs, since the action may schedule others.
      auto node = timeline_.extract(timeline_.begin());
      node.mapped()();
    } else if (what == 2) {
      // Marks the reward as given before it is raised, which also keeps the next pass from
      // choosing it again.
      open_->rewarded = true;
      auto ad = std::static_pointer_cast<RewardedVideoAd>(open_->ad);
      AdReward reward{config_.rewardType, config_.rewardAmount};
      notify(*ad, "rewarded", fmt::format("{} {}", reward.amount, reward.type),
             [ad, reward] { ad->onAdRewarded.raise(reward); });
    } else {
      closeFullScreen();
    }
  }
  now_ = std::max(now_, now);
}

// Empty unless a rewarded video is open, and zero from the reward until the video closes.
std::optional<double> AdNetwork::rewardCountdown() const {
  if (!open_ || open_->ad->kind() != AdKind::Rewarded) return std::nullopt;
  if (open_->rewarded) return 0.0;
  return std::max(0.0, open_->endsAt - now_);
}

bool AdNetwork::closeButtonShown() const {
  return open_ && now_ >= open_->closeShownAt;
}

std::vector<AdNetwork::Control> AdNetwork::controls() const {
  std::vector<Control> out;
  if (open_) {
    const FullScreenAdLayout layout = fullScreenAdLayout(screen_);
    // The close control is listed only once its button shows, so tap("ad.close") fails before
    // that.
    if (closeButtonShown()) out.push_back({"ad.close", layout.close.min, layout.close.max});
    out.push_back({"ad.open", layout.open.min, layout.open.max});
    // A full-screen advert covers the banners, so they cannot be reached.
    return out;
  }
  // Later banners draw over earlier ones, so they come first here.
  for (auto it = banners_.rbegin(); it != banners_.rend(); ++it) {
    if (!(*it)->visible()) continue;
    const AdRect r = bannerRect(**it, screen_);
    out.push_back({std::string("ad.banner.") + adPositionName((*it)->position()), r.min, r.max});
  }
  return out;
}

// Goes through tapAt() with the control's centre, so a tap by name has the same effects as one by
// pointer. Banners at the same position share a name, and the topmost is found first.
bool AdNetwork::tap(std::string_view controlName) {
  for (const Control& c : controls())
    if (c.name == controlName) return tapAt((c.min + c.max) * 0.5f);
  return false;
}

bool AdNetwork::tapAt(const Vec2& pixel) {
  if (open_) {
    const FullScreenAdLayout layout = fullScreenAdLayout(screen_);
    // Close is tested first, so it wins wherever the two areas overlap. A tap on the other area
    // leaves the advert open.
    if (closeButtonShown() && layout.close.contains(pixel)) {
      closeFullScreen();
    } else if (layout.open.contains(pixel)) {
      const std::shared_ptr<Ad> ad = open_->ad;
      notify(*ad, "leaving_application", {}, [ad] {
        if (ad->kind() == AdKind::Rewarded) {
          static_cast<RewardedVideoAd&>(*ad).onAdLeavingApplication.raise();
        } else {
          static_cast<InterstitialAd&>(*ad).onAdLeavingApplication.raise();
        }
      });
    }
    // A full-screen advert swallows every tap, even one that hits neither control.
    return true;
  }
  for (auto it = banners_.rbegin(); it != banners_.rend(); ++it) {
    // A copy, not a reference: a subscriber called on the spot may create a banner, and the
    // growing list could move its elements.
    const std::shared_ptr<BannerView> banner = *it;
    if (!banner->visible() || !bannerRect(*banner, screen_).contains(pixel)) continue;
    // A tapped banner opens its page outside the game; the player comes back later.
    notify(*banner, "opening", {}, [banner] { banner->onAdOpening.raise(); });
    notify(*banner, "leaving_application", {},
           [banner] { banner->onAdLeavingApplication.raise(); });
    schedule(now_ + config_.bannerPageSeconds, [this, banner] {
      notify(*banner, "closed", {}, [banner] { banner->onAdClosed.raise(); });
    });
    return true;
  }
  return false;
}

bool AdNetwork::coversPoint(const Vec2& pixel) const {
  if (open_) return true;
  for (const auto& banner : banners_)
    if (banner->visible() && bannerRect(*banner, screen_).contains(pixel)) return true;
  return false;
}

void AdNetwork::draw(OverlayDrawList& list, ImageStore& images) const {
  // Drawn in the order they were made, so the latest ends up on top; tapAt() walks the list
  // backwards to match. The full-screen advert comes last and covers them.
  for (const auto& banner : banners_)
    if (banner->visible()) drawBannerAd(list, images, *banner, screen_);
  if (!open_) return;
  FullScreenAdState state;
  state.rewardedVideo = open_->ad->kind() == AdKind::Rewarded;
  state.closeShown = closeButtonShown();
  state.closeIn = std::max(0.0, open_->closeShownAt - now_);
  state.duration = config_.rewardedDuration;
  state.remaining = rewardCountdown().value_or(0.0);
  state.creative = open_->ad->id();
  drawFullScreenAd(list, images, state, screen_);
}

// True means the event is taken from the UI. A press that lands on an advert claims its pointer,
// and later events with that id are taken even when they leave the advert. The tap counts where
// the pointer is released, and a cancelled press taps nothing.
bool AdNetwork::pointerEvent(const UiPointerEvent& event) {
  if (event.type == UiPointerEvent::Type::Down) {
    if (!coversPoint(event.position)) return false;
    pressedPointer_ = event.id;
    return true;
  }
  if (!pressedPointer_ || *pressedPointer_ != event.id) return false;
  if (event.type == UiPointerEvent::Type::Up) {
    pressedPointer_.reset();
    tapAt(event.position);
  } else if (event.type == UiPointerEvent::Type::Cancel) {
    pressedPointer_.reset();
  }
  return true;
}

void AdNetwork::onInput(Engine& engine) {
  setScreenSize(engine.screenSize());
  // Tried again each frame until a UiSystem exists, then done once.
  if (!pointerFilterAdded_) {
    if (UiSystem* ui = engine.subsystem<UiSystem>()) {
      std::weak_ptr<AdNetwork*> weak = self_;
      ui->addPointerFilter([weak](const UiPointerEvent& e) {
        auto self = weak.lock();
        return self && (*self)->pointerEvent(e);
      });
      pointerFilterAdded_ = true;
    }
  }
  advance(engine.unscaledTime());
  // In a headless run the frame waits for the worker, so the same frame always hands over
  // the same notifications and a seeded run repeats exactly. A windowed frame never waits:
  // what the worker has not raised yet is handed over in a later frame.
  if (options_.headless) waitForDelivery();
  // A banner on screen takes a strip of the window, top or bottom, from the UI: the controls
  // move out of its way rather than lie under it.
  if (UiSystem* ui = engine.subsystem<UiSystem>()) {
    // Built afresh each frame, so a hidden banner gives its strip back. Banners on the same edge
    // do not add up; the largest strip counts. On a screen 800 high, a bottom banner starting at y
    // = 740 asks for 60.
    UiInsets insets;
    for (const auto& banner : banners_) {
      if (!banner->visible()) continue;
      const AdRect r = bannerRect(*banner, screen_);
      if (banner->position() == AdPosition::Top)
        insets.top = std::max(insets.top, r.max.y);
      else
        insets.bottom = std::max(insets.bottom, screen_.y - r.min.y);
    }
    ui->setSafeInsets("banner", insets);
  }
  const bool open = fullScreenOpen();
  // The engine is told only when the state changes, in the same frame in which advance() opened or
  // closed the advert.
  if (open != holding_) {
    engine.setSimulationHeld(open);
    holding_ = open;
  }
}

void AdNetwork::onRender(Engine& engine) {
  // Nothing takes the overlay in a headless run, or while drawing is held.
  if (engine.headless() || engine.drawingHeld()) return;
  draw(engine.overlay(), engine.images());
}

Json AdNetwork::dump() const {
  Json out;
  out["clock"] = now_;
  out["delivery"] = options_.delivery == AdDelivery::WorkerThread ? "worker_thread" : "inline";
  out["config"] = adNetworkConfigJson(config_);
  Json requests = Json::array();
  for (const RequestRecord& r : requests_) {
    Json tags = Json::object();
    // Null marks a request that left the tag unset, as distinct from an explicit false.
    tags["child_directed"] =
        r.request.childDirected ? Json(*r.request.childDirected) : Json(nullptr);
    Json extras = Json::object();
    for (const auto& [key, value] : r.request.extras) extras[key] = value;
    requests.push_back({{"time", r.time},
                        {"kind", adKindName(r.kind)},
                        {"ad", r.adId},
                        {"unit", r.unit},
                        {"tags", tags},
                        {"extras", extras},
                        {"outcome", r.outcome}});
  }
  out["requests"] = std::move(requests);
  out["requests_dropped"] = droppedRequests_;
  Json notes = Json::array();
  std::size_t dropped = 0;
  {
    // The notes and their dropped count are read under one lock, so they agree even while the
    // worker adds more.
    std::lock_guard lock(notesMutex_);
    for (const NotificationRecord& n : notes_)
      notes.push_back({{"time", n.time},
                       {"ad", n.ad},
                       {"event", n.event},
                       {"detail", n.detail},
                       {"thread", n.onWorker ? "worker" : "main"}});
    dropped = droppedNotes_;
  }
  out["notifications"] = std::move(notes);
  out["notifications_dropped"] = dropped;
  Json banners = Json::array();
  for (const auto& b : banners_)
    banners.push_back({{"ad", b->id()},
                       {"unit", b->unitId()},
                       {"position", adPositionName(b->position())},
                       {"size", {b->size().width, b->size().height}},
                       {"loaded", b->isLoaded()},
                       {"shown", b->shown()},
                       {"visible", b->visible()}});
  out["banners"] = std::move(banners);
  out["interstitials_created"] = interstitialCount_;
  out["last_interstitial"] = lastInterstitial_ ? Json{{"ad", lastInterstitial_->id()},
                                                      {"unit", lastInterstitial_->unitId()},
                                                      {"loaded", lastInterstitial_->isLoaded()},
                                                      {"loading", lastInterstitial_->isLoading()}}
                                               : Json(nullptr);
  out["rewarded"] = {{"ad", rewarded_->id()},
                     {"unit", rewarded_->unitId()},
                     {"loaded", rewarded_->isLoaded()},
                     {"loading", rewarded_->isLoading()}};
  if (open_) {
    Json open{{"ad", open_->ad->label()},
              {"open_for", now_ - open_->openedAt},
              {"close_shown", closeButtonShown()}};
    // Left out for an interstitial, which has no countdown.
    if (auto countdown = rewardCountdown()) open["reward_in"] = *countdown;
    open["viewer_closes_at"] = open_->viewerClosesAt ? Json(*open_->viewerClosesAt) : Json(nullptr);
    out["full_screen"] = std::move(open);
  } else {
    out["full_screen"] = nullptr;
  }
  Json controlNames = Json::array();
  for (const Control& c : controls()) controlNames.push_back(c.name);
  out["controls"] = std::move(controlNames);
  return out;
}

void AdNetwork::dumpState(Json& root) const {
  // Merged key by key: the game's advert code adds its own keys to the same section.
  const Json mine = dump();
  // Keys already in the section stay unless dump() has one of the same name, which overwrites it.
  for (auto it = mine.begin(); it != mine.end(); ++it) root["ads"][it.key()] = it.value();
}

}  // namespace rb
