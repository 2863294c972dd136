#include "app/replay_screen.h"

#include <chrono>

#include <fmt/format.h>

#include "app/game.h"
#include "app/replay_command.h"
#include "app/replay_viewer.h"
#include "app/state_dump.h"
#include "app/watch_mode.h"
#include "front_end/settings_menu.h"
#include "front_end/sound_manager.h"
#include "front_end/toast.h"
#include "game_state/global_values.h"
#include "match/ai.h"
#include "match/balance.h"
#include "match/match_hud.h"
#include "match/punch.h"
#include "match/replay_feeder.h"
#include "match/replay_file.h"
#include "match/replay_recorder.h"
#include "match/replay_store.h"
#include "platform/core/log.h"
#include "platform/storage/pref_store.h"
#include "services/ads/ads_hand_over.h"
#include "services/ads/ads_script.h"
#include "services/promotion/custom_ads.h"
#include "services/sharing/sharing.h"
#include "services/store_links/most_used_method.h"

namespace ragbox::app {
namespace {

const char* kindName(ReplayScreen::Kind kind) {
  switch (kind) {
    case ReplayScreen::Kind::None: return "none";
    case ReplayScreen::Kind::Match: return "match";
    case ReplayScreen::Kind::Round: return "round";
    case ReplayScreen::Kind::File: return "file";
    case ReplayScreen::Kind::Watch: return "watch";
  }
  return "";
}

}  // namespace

// The state of the process that the player's game and a guest would both use: the game's
// static members, the single instances behaviours reach through static pointers, the current
// engine and the preference store in use. The player's is taken when a guest opens and put
// back when it closes; the guest starts from what a fresh process has.
struct ReplayScreen::Shared {
  bool player1Down = false, player2Down = false, isGameStart = false, isGameOver = false;
  std::string playerDownName;
  int blueScore = 0, redScore = 0;
  bool cameraReached = false;
  int numberOfScreens = 0, player1Id = 0, player2Id = 0, arenaId = 0;
  int maxLimit = 3;
  float averageTimePrim = 1.0f, averageTimeSec = 1.0f;
  bool balanceGameOver = false;
  SoundManager* sound = nullptr;
  Toast* toast = nullptr;
  MatchHud* hud = nullptr;
  SettingsMenu* settings = nullptr;
  Ads_Script* ads = nullptr;
  bool dontShowOnLoad1 = false, dontShowOnLoad2 = true, interstitialShown = false,
       rewardShown = false, bannerShown = false, bannerLoaded = false;
  Sharing* sharing = nullptr;
  MostUsedMethod* mostUsed = nullptr;
  int promoIndex = 0;
  rb::Engine* engine = nullptr;
  rb::PrefStore* prefs = nullptr;

  static Shared take() {
    Shared s;
    s.player1Down = GlobalValues::Player1Down;
    s.player2Down = GlobalValues::Player2Down;
    s.isGameStart = GlobalValues::IsGameStart;
    s.isGameOver = GlobalValues::ISGameOver;
    s.playerDownName = GlobalValues::PlayerDownName;
    s.blueScore = GlobalValues::blueScore;
    s.redScore = GlobalValues::redScore;
    s.cameraReached = GlobalValues::cameraReached;
    s.numberOfScreens = GlobalValues::numberOfScreens;
    s.player1Id = GlobalValues::player1Id;
    s.player2Id = GlobalValues::player2Id;
    s.arenaId = GlobalValues::arenaId;
    s.maxLimit = Punch::maxLimit;
    s.averageTimePrim = AI::averageTimePrim;
    s.averageTimeSec = AI::averageTimeSec;
    s.balanceGameOver = Balance::isGameOver;
    s.sound = SoundManager::current;
    s.toast = Toast::current;
    s.hud = MatchHud::current;
    s.settings = SettingsMenu::current;
    s.ads = Ads_Script::current;
    s.dontShowOnLoad1 = Ads_Script::DontShowOnLoad1;
    s.dontShowOnLoad2 = Ads_Script::DontShowOnLoad2;
    s.interstitialShown = Ads_Script::Interstitial_Shown;
    s.rewardShown = Ads_Script::Reward_Video_Shown;
    s.bannerShown = Ads_Script::Banner_Shown;
    s.bannerLoaded = Ads_Script::IsBanner_Loaded;
    s.sharing = Sharing::sharing;
    s.mostUsed = MostUsedMethod::current;
    s.promoIndex = CustomAds::currentAdIndex;
    s.engine = rb::Engine::current();
    s.prefs = &rb::preferences();
    return s;
  }

  void put() const {
    GlobalValues::Player1Down = player1Down;
    GlobalValues::Player2Down = player2Down;
    GlobalValues::IsGameStart = isGameStart;
    GlobalValues::ISGameOver = isGameOver;
    GlobalValues::PlayerDownName = playerDownName;
    GlobalValues::blueScore = blueScore;
    GlobalValues::redScore = redScore;
    GlobalValues::cameraReached = cameraReached;
    GlobalValues::numberOfScreens = numberOfScreens;
    GlobalValues::player1Id = player1Id;
    GlobalValues::player2Id = player2Id;
    GlobalValues::arenaId = arenaId;
    Punch::maxLimit = maxLimit;
    AI::averageTimePrim = averageTimePrim;
    AI::averageTimeSec = averageTimeSec;
    Balance::isGameOver = balanceGameOver;
    SoundManager::current = sound;
    Toast::current = toast;
    MatchHud::current = hud;
    SettingsMenu::current = settings;
    Ads_Script::current = ads;
    Ads_Script::DontShowOnLoad1 = dontShowOnLoad1;
    Ads_Script::DontShowOnLoad2 = dontShowOnLoad2;
    Ads_Script::Interstitial_Shown = interstitialShown;
    Ads_Script::Reward_Video_Shown = rewardShown;
    Ads_Script::Banner_Shown = bannerShown;
    Ads_Script::IsBanner_Loaded = bannerLoaded;
    Sharing::sharing = sharing;
    MostUsedMethod::current = mostUsed;
    CustomAds::currentAdIndex = promoIndex;
    rb::Engine::setCurrent(engine);
    rb::setPreferences(prefs);
  }
};

struct ReplayScreen::Guest {
  Kind kind = Kind::None;
  std::filesystem::path file;
  // Declared before the game, so the recording outlives the feeder that reads it.
  std::unique_ptr<match::Replay> replay;
  std::unique_ptr<Game> game;
  ReplayViewer* viewer = nullptr;
  Shared host;
};

ReplayScreen::ReplayScreen(Game& host) : host_(host) {}

ReplayScreen::~ReplayScreen() {
  // The run closes a guest before it ends (closeNow); one left over is let go with the
  // player's shared state put back, without touching the player's engine, which may be gone.
  if (guest_) {
    const Shared host = guest_->host;
    guest_.reset();
    host.put();
  }
}

void ReplayScreen::request(Kind kind, std::filesystem::path file) {
  // A guest's own buttons (a recorded tap on Replay, replayed) never open another guest.
  if (guest_ || kind == Kind::None) return;
  requested_ = kind;
  requestedFile_ = std::move(file);
}

rb::Engine& ReplayScreen::activeEngine() {
  return guest_ ? guest_->game->engine() : host_.engine();
}
bool ReplayScreen::guestOpen() const { return guest_ != nullptr; }
ReplayScreen::Kind ReplayScreen::guestKind() const { return guest_ ? guest_->kind : Kind::None; }
Game* ReplayScreen::guest() { return guest_ ? guest_->game.get() : nullptr; }
ReplayViewer* ReplayScreen::viewer() { return guest_ ? guest_->viewer : nullptr; }

double ReplayScreen::frameSeconds(double realSeconds) {
  return guest_ && guest_->viewer ? guest_->viewer->frameSeconds(realSeconds) : realSeconds;
}

int ReplayScreen::addTraveller(Move move) {
  travellers_.push_back({nextTraveller_, std::move(move)});
  return nextTraveller_++;
}

void ReplayScreen::removeTraveller(int id) {
  for (auto it = travellers_.begin(); it != travellers_.end(); ++it)
    if (it->first == id) {
      travellers_.erase(it);
      return;
    }
}

void ReplayScreen::noteSaved(const std::filesystem::path& file) {
  lastSaved_ = file;
  if (!keepPending_) return;
  keepPending_ = false;
  std::string error;
  match::ReplayStore store(file.parent_path());
  if (auto kept = store.keep(file, error))
    lastSaved_ = *kept;
  else
    rb::log::error("The replay is not kept: {}", error);
}

const std::string& ReplayScreen::settingsDigest() {
  if (digest_.empty()) digest_ = fightSettingsDigest(host_.options().assetDir);
  return digest_;
}

void ReplayScreen::fail(const std::string& why) {
  error_ = why;
  rb::log::error("The replay cannot be shown: {}", why);
  if (Toast::current) Toast::current->Show("This replay cannot be played.", 2.0f);
}

bool ReplayScreen::betweenFrames() {
  if (guest_) {
    rb::Engine& engine = guest_->game->engine();
    // The run is ending (the window closed, the script ran out): the player's game ends with
    // it, and the guest stays as it is for the run's last report.
    if (engine.quitRequested()) {
      host_.engine().quit();
      return false;
    }
    if (guest_->viewer && !guest_->viewer->afterFrame(engine)) closeRequested_ = true;
    if (!closeRequested_) return false;
    close();
    return true;
  }
  if (requested_ == Kind::None) return false;
  const Kind kind = requested_;
  requested_ = Kind::None;
  return open(kind, requestedFile_);
}

bool ReplayScreen::open(Kind kind, const std::filesystem::path& file) {
  error_.clear();
  auto guest = std::make_unique<Guest>();
  guest->kind = kind;
  if (kind != Kind::Watch) {
    guest->replay = std::make_unique<match::Replay>();
    match::Replay& replay = *guest->replay;
    if (kind == Kind::File) {
      const match::ReplayReadResult read = match::readReplayFile(file, replay);
      if (!read.ok()) {
        fail(read.message);
        return false;
      }
      guest->file = file;
    } else {
      auto* recorder = host_.subsystem<match::ReplayRecorder>();
      std::optional<match::Replay> found;
      if (recorder && recorder->recording())
        found = recorder->soFar(host_.engine());
      else if (recorder && recorder->last() && kind == Kind::Match)
        found = *recorder->last();
      if (!found) {
        fail("no match has been played yet");
        return false;
      }
      replay = std::move(*found);
      // The file of a finished match is the one the recorder saved; a match in progress has
      // none yet.
      if (!recorder->recording()) guest->file = lastSaved_;
    }
    if (replay.build != buildVersion() || replay.settingsDigest != settingsDigest()) {
      fail(fmt::format("{} was recorded by build {} with other settings and would not play the same",
                       file.string(), replay.build));
      return false;
    }
  }

  guest->host = Shared::take();
  // The guest begins as a fresh process would: no sound, advert or toast object yet, so its
  // scenes make their own.
  {
    Shared fresh;
    fresh.engine = guest->host.engine;
    fresh.prefs = guest->host.prefs;
    fresh.player1Id = GlobalValues::player1Id;
    fresh.player2Id = GlobalValues::player2Id;
    fresh.arenaId = GlobalValues::arenaId;
    fresh.put();
  }
  GameOptions options = host_.options();
  options.guest = true;
  // An exhibition draws its own seed from the clock, so the player's random source is left as
  // it was.
  options.seed = guest->replay ? guest->replay->seed
                               : static_cast<std::uint64_t>(
                                     std::chrono::steady_clock::now().time_since_epoch().count());
  // The guest shows no adverts: none is ever filled.
  rb::AdNetworkConfig ads =
      options.adNetwork ? *options.adNetwork : services::loadAdNetworkSettings(options.assetDir);
  for (rb::AdKind k : {rb::AdKind::Banner, rb::AdKind::Interstitial, rb::AdKind::Rewarded})
    ads.load(k).fillRate = 0.0;
  options.adNetwork = ads;
  guest->game = std::make_unique<Game>(options);
  Game& game = *guest->game;
  rb::Engine& engine = game.engine();
  bool built = game.ok();
  if (built && kind == Kind::Watch) {
    auto watch = std::make_unique<WatchMode>(engine);
    watch->setOnEnd([this] { closeRequested_ = true; });
    game.addSubsystem(std::move(watch));
    built = engine.loadSceneNow("SingleMode");
  } else if (built) {
    auto feeder = std::make_unique<match::ReplayFeeder>(*guest->replay);
    match::ReplayFeeder& feed = *feeder;
    game.addSubsystem(std::move(feeder));
    // The round just played begins at the last snapshot (the first round at the start).
    const int snapshot =
        kind == Kind::Round ? static_cast<int>(guest->replay->snapshots.size()) - 1 : -1;
    built = feed.start(engine, snapshot);
    if (built) {
      auto viewer = std::make_unique<ReplayViewer>(feed, *guest->replay);
      guest->viewer = viewer.get();
      viewer->setFile(guest->file);
      viewer->setInGame(this, kind == Kind::Round);
      game.addSubsystem(std::move(viewer));
      guest->viewer->showControls(engine);
    }
  }
  if (!built) {
    const std::string why = game.ok() ? "the recorded scene does not build" : game.problemText();
    const Shared host = guest->host;
    guest.reset();
    host.put();
    fail(why);
    return false;
  }
  guest_ = std::move(guest);
  closeRequested_ = false;
  ++opened_;
  rb::log::info("The {} screen opens", kindName(kind));
  for (auto& [id, move] : travellers_) move(host_.engine(), engine);
  rb::Engine::setCurrent(&engine);
  return true;
}

void ReplayScreen::close() {
  if (!guest_) return;
  rb::Engine& engine = guest_->game->engine();
  for (auto it = travellers_.rbegin(); it != travellers_.rend(); ++it) it->second(engine, host_.engine());
  const Shared host = guest_->host;
  // The guest's behaviours see their own engine as they are destroyed.
  rb::Engine::setCurrent(&engine);
  guest_.reset();
  host.put();
  closeRequested_ = false;
  rb::log::info("The replay screen closes");
}

void ReplayScreen::closeNow() { close(); }

void ReplayScreen::dumpState(rb::Json& root) const {
  rb::Json s;
  s["open"] = guest_ != nullptr;
  s["kind"] = kindName(guest_ ? guest_->kind : Kind::None);
  s["opened"] = opened_;
  s["error"] = error_;
  s["lastSaved"] = lastSaved_.filename().string();
  if (guest_) {
    s["file"] = guest_->file.filename().string();
    s["guest"] = buildStateDump(guest_->game->engine());
  }
  root["replayScreen"] = s;
}

}  // namespace ragbox::app
