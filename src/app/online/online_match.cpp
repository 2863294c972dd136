#include "app/online/online_match.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/online/relay_link.h"
#include "front_end/toast.h"
#include "game_state/global_values.h"
#include "game_state/key_bindings.h"
#include "match/game_play.h"
#include "match/online/online_match_game.h"
#include "match/online/rollback_session.h"
#include "match/pad_actions.h"
#include "match/punch.h"
#include "match/replay_recorder.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/ui/ui_system.h"
#include "platform/physics/physics_world.h"
#include "services/ads/ads_script.h"
#include "services/ads/ad_network_script.h"

namespace ragbox::app {
namespace {

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
OnlineClock g_clock = &steadySeconds;

// Keeps the player's keyboard out of the simulation of an online match. Keys pressed on this
// copy must reach the fight only as the input the session stamps and sends, or this side's
// fighter would move on keys the other side never hears of. Added after the window, it takes
// the frame's key events first, remembers which keys are held, and lets the frame begin with
// none held (and no focus loss, which would pause one side only).
class KeyGuard : public rb::Subsystem {
 public:
  void onInput(rb::Engine& engine) override {
    rb::Input& input = engine.input();
    input.beginFrame();
    for (std::size_t k = 1; k < static_cast<std::size_t>(rb::Key::Count); ++k) {
      const auto key = static_cast<rb::Key>(k);
      const bool held = input.key(key) || (held_[k] && !input.keyUp(key));
      held_[k] = held;
      if (input.keyDown(key)) down_[k] = true;
      if (input.key(key)) input.setKeyWithoutEdge(key, false);
    }
  }
  bool held(rb::Key key) const { return held_[static_cast<std::size_t>(key)]; }
  // Whether the key went down since the last call.
  bool takeDown(rb::Key key) {
    const bool was = down_[static_cast<std::size_t>(key)];
    down_[static_cast<std::size_t>(key)] = false;
    return was;
  }

 private:
  bool held_[static_cast<std::size_t>(rb::Key::Count)] = {};
  bool down_[static_cast<std::size_t>(rb::Key::Count)] = {};
};

// One online match on one engine, from the lobby's hand-over to the return home.
class OnlineMatch {
 public:
  OnlineMatch(rb::Engine& engine, OnlineMatchSetup setup)
      : engine_(engine), setup_(std::move(setup)) {}
  ~OnlineMatch() { tearDown(); }

  // False once the match is over and the home screen has been asked for.
  bool frame(double realSeconds);
  void leave() {
    if (session_) session_->leave();
    if (!ending_.empty()) return;
    keepReplay("left");
    end("You left the match. Your opponent wins.", Outcome::Lost);
  }
  void askLeave() {
    // The first press of back offers leaving; a second one within a few seconds leaves.
    const double now = g_clock();
    if (leaveAskedAt_ >= 0.0 && now - leaveAskedAt_ < 3.0) {
      leave();
      return;
    }
    leaveAskedAt_ = now;
  }
  OnlineMatchStatus status() const;
  void hidden(bool out) {
    auto* relay = dynamic_cast<RelayLink*>(setup_.link.get());
    if (!relay) return;
    if (out)
      relay->suspend();
    else
      relay->resume();
  }

 private:
  bool begin();
  // How the match ended for this side's player, for the online record.
  enum class Outcome { None, Won, Lost };
  void end(const std::string& words, Outcome outcome = Outcome::None);
  // Ends the match's replay at its last final step, with how the match ended; gives back the
  // file it was saved as.
  std::optional<std::filesystem::path> keepReplay(const std::string& how);
  void endWithResult(const std::string& result);
  void tearDown();
  void displayOnly();
  match::StepInput localInput();
  std::string notice() const;

  rb::Engine& engine_;
  OnlineMatchSetup setup_;
  std::unique_ptr<match::OnlineMatchGame> game_;
  std::unique_ptr<match::RollbackSession> session_;
  KeyGuard guard_;
  bool guarded_ = false;
  bool began_ = false;
  // The last step of the match that no late input can change, as of the last frame.
  std::int64_t settled_ = -1;
  std::string ending_;
  double endedAt_ = -1.0;
  double awaySince_ = -1.0;
  bool reconnecting_ = false;
  // The fight's on-screen buttons reach the fight only through the session too: a press on
  // one of the local player's is held here by its pointer as that action, and a press on any
  // other fight button is dropped. Other controls (pause, zoom) are left to the UI.
  bool filterPointer(const rb::UiPointerEvent& event);
  std::map<std::int64_t, int> pointerActions_;
  int pointerFilter_ = -1;
  rb::UiSystem* ui_ = nullptr;
  double leaveAskedAt_ = -1.0;
  bool desynced_ = false;
  int blue_ = 0, red_ = 0;
  std::uint64_t hash_ = 0;
  std::int64_t step_ = 0;
  std::uint64_t hashes_ = 0;
  std::uint64_t rollbacks_ = 0;
  std::optional<std::filesystem::path> replayFile_;

 public:
  // Set when the game itself is going: the match goes without asking for the home screen.
  bool quiet = false;
};

std::map<const rb::Engine*, std::unique_ptr<OnlineMatch>>& matches() {
  static std::map<const rb::Engine*, std::unique_ptr<OnlineMatch>> all;
  return all;
}
// The words to show on the home screen once it is back, by engine.
std::map<const rb::Engine*, OnlineMatchStatus>& lastStatuses() {
  static std::map<const rb::Engine*, OnlineMatchStatus> all;
  return all;
}
std::map<const rb::Engine*, std::string>& homeNotices() {
  static std::map<const rb::Engine*, std::string> all;
  return all;
}

bool takePause(rb::Engine& engine) {
  auto it = matches().find(&engine);
  if (it == matches().end()) return false;
  it->second->askLeave();
  return true;
}

bool OnlineMatch::begin() {
  began_ = true;
  auto* physics = engine_.subsystem<rb::PhysicsWorld>();
  if (!physics || !setup_.link) {
    end("The online match cannot start in this game.");
    return false;
  }
  // The replay recorder stays: the match takes back with its own state what the recorder
  // saw of steps run on a wrong guess, so the replay holds only the inputs the fight got.
  engine_.addSubsystem(guard_);
  guarded_ = true;
  engine_.pads().setVirtualOnly(match::kPadPlayers);
  ui_ = engine_.subsystem<rb::UiSystem>();
  if (ui_)
    pointerFilter_ = ui_->addPointerFilter([this](const rb::UiPointerEvent& e) { return filterPointer(e); });
  // No advert covers an online match: the other player's fight goes on under it.
  Ads_Script::heldForOnlineMatch = true;
  if (Ads_Script::current && Ads_Script::current->ads) {
    Ads_Script::current->ads->HideBanner1();
    Ads_Script::current->ads->HideBanner2();
  }
  GamePlay::onlinePause = &takePause;
  // Both copies start from the same clock and the same random numbers, or their fights part
  // at the first delayed call or random pick.
  engine_.restoreClock(rb::ClockState{});
  engine_.random().reseed(setup_.seed);
  match::OnlineMatchGame::Setup s;
  s.player1 = setup_.seat == 0 ? setup_.myFighter : setup_.theirFighter;
  s.player2 = setup_.seat == 0 ? setup_.theirFighter : setup_.myFighter;
  s.arena = setup_.arena;
  s.roundsToWin = setup_.roundsToWin;
  game_ = std::make_unique<match::OnlineMatchGame>(engine_, *physics, s);
  std::string error;
  if (!game_->start(error)) {
    rb::log::error("online: {}", error);
    setup_.link.reset();
    end("The online match could not start: " + error);
    return false;
  }
  match::RollbackSession::Config config;
  config.seat = setup_.seat;
  config.stepSeconds = engine_.fixedDeltaTime();
  session_ = std::make_unique<match::RollbackSession>(*game_, *setup_.link, config);
  rb::log::info("online: match started (seat {}, fighters {} and {}, arena {})", setup_.seat,
                s.player1, s.player2, s.arena);
  return true;
}

match::StepInput OnlineMatch::localInput() {
  // Whichever seat this copy holds, its player plays on player 1's keys.
  const KeyBindings::Keys keys = KeyBindings::load(0);
  using A = KeyBindings::Action;
  auto key = [&](A a) { return guard_.held(keys[static_cast<std::size_t>(a)]); };
  match::StepInput in = 0;
  auto set = [&](match::PadAction a, bool on) {
    if (on) in |= static_cast<match::StepInput>(1u << static_cast<int>(a));
  };
  set(match::PadAction::Punch, key(A::Punch));
  set(match::PadAction::DoublePunch, key(A::DoublePunch));
  set(match::PadAction::Forward, key(A::Forwards));
  set(match::PadAction::Crouch, key(A::Crouch) || key(A::Backwards));
  for (const auto& [id, action] : pointerActions_) set(static_cast<match::PadAction>(action), true);
  // And on any pad in the player's hands, with player 1's buttons. The fight's own slots read
  // only the virtual pads the session drives, so a pad is read here by its own reading.
  const rb::GamePads& pads = engine_.pads();
  for (int slot = 0; slot < pads.slotCount(); ++slot)
    for (int a = 0; a < static_cast<int>(match::PadAction::Count); ++a)
      set(static_cast<match::PadAction>(a),
          match::padActionHeld(pads, slot, 0, static_cast<match::PadAction>(a), true));
  return in;
}

bool OnlineMatch::filterPointer(const rb::UiPointerEvent& event) {
  using Type = rb::UiPointerEvent::Type;
  if (event.type != Type::Down) {
    const bool tracked = pointerActions_.count(event.id) > 0;
    if (event.type == Type::Up || event.type == Type::Cancel) pointerActions_.erase(event.id);
    return tracked;
  }
  rb::SceneObject* control = ui_ ? ui_->controlAt(event.position) : nullptr;
  rb::SceneObject* parent = control ? control->parent() : nullptr;
  if (!control || !parent || parent->name() != "Buttons") return false;
  // The fight's buttons are named for their player and action: P1Punch ... P2Crouch.
  const std::string& name = control->name();
  if (name.size() < 3 || name[0] != 'P' || (name[1] != '1' && name[1] != '2')) return false;
  const std::string action = name.substr(2);
  int index = -1;
  if (action == "Punch") index = static_cast<int>(match::PadAction::Punch);
  if (action == "DoublePunch") index = static_cast<int>(match::PadAction::DoublePunch);
  if (action == "Move") index = static_cast<int>(match::PadAction::Forward);
  if (action == "Crouch") index = static_cast<int>(match::PadAction::Crouch);
  if (index < 0) return false;
  const int player = name[1] - '1';
  if (player == setup_.seat) pointerActions_[event.id] = index;
  return true;
}

// A frame in which the fight does not step: the window still takes its events and the
// picture is drawn, but no behaviour runs and the clock stands.
void OnlineMatch::displayOnly() {
  engine_.refuseSimulationHolds(false);
  const bool held = engine_.simulationHeld();
  engine_.setSimulationHeld(true);
  engine_.tick(0.0);
  engine_.setSimulationHeld(held);
  engine_.refuseSimulationHolds(game_ != nullptr);
}

std::string OnlineMatch::notice() const {
  if (!ending_.empty()) return ending_;
  if (leaveAskedAt_ >= 0.0 && g_clock() - leaveAskedAt_ < 3.0)
    return "Press back again to leave the match (your opponent wins)";
  if (reconnecting_) return "Connection lost. Reconnecting...";
  if (awaySince_ >= 0.0) {
    const int left = std::max(0, static_cast<int>(std::ceil(kReconnectSeconds - (g_clock() - awaySince_))));
    return "Opponent disconnected: " + std::to_string(left) + " s to reconnect";
  }
  if (session_ && (session_->state() == match::RollbackSession::State::Waiting ||
                   session_->state() == match::RollbackSession::State::Connecting))
    return "waiting for opponent";
  return {};
}

std::optional<std::filesystem::path> OnlineMatch::keepReplay(const std::string& how) {
  if (!game_) return std::nullopt;
  if (session_) settled_ = session_->settledStep();
  replayFile_ = game_->finishReplay(settled_, how);
  return replayFile_;
}

void OnlineMatch::end(const std::string& words, Outcome outcome) {
  if (!ending_.empty()) return;
  ending_ = words;
  if (outcome != Outcome::None) {
    // The record is shown only once the disk holds it.
    if (GlobalValues::addOnlineResult(outcome == Outcome::Won)) {
      ending_ += fmt::format(" Online record: {} won, {} lost.", GlobalValues::OnlineWins(),
                             GlobalValues::OnlineLosses());
    } else {
      rb::log::error("online: the match's result was not saved");
      ending_ += std::string(" ") + Toast::kNotSaved;
    }
  }
  endedAt_ = g_clock();
  rb::log::info("online: match over: {}", ending_);
}

void OnlineMatch::endWithResult(const std::string& result) {
  // The scene names the winner by side ("Player1 Won!"); each player is told of their own.
  const bool hostWon = result.rfind("Player1", 0) == 0;
  const bool won = hostWon == (setup_.seat == 0);
  int p1 = 0, p2 = 0;
  std::string score;
  if (game_->finalScore(p1, p2))
    score = setup_.seat == 0 ? fmt::format(" {}-{}", p1, p2) : fmt::format(" {}-{}", p2, p1);
  // The match ended on its own, and its replay with it, at the frame the result showed.
  keepReplay(result);
  end(won ? "You won the match" + score + "!" : "You lost the match" + score + ".",
      won ? Outcome::Won : Outcome::Lost);
}

bool OnlineMatch::frame(double realSeconds) {
  (void)realSeconds;
  if (!began_ && !begin()) {
    // Nothing ran: show the reason at home at once.
    tearDown();
    return false;
  }
  const double now = g_clock();
  if (!ending_.empty() && now - endedAt_ >= kEndingSeconds) {
    tearDown();
    return false;
  }
  if (session_) {
    const match::PeerLink::State link = setup_.link->state();
    // When this side's own connection broke, it is this side that is away: it comes back or
    // its link closes (the relay gone), and only the other side may win by forfeit.
    const auto* relay = dynamic_cast<const RelayLink*>(setup_.link.get());
    reconnecting_ = relay && relay->reconnecting();
    if (link == match::PeerLink::State::PeerAway && !reconnecting_) {
      if (awaySince_ < 0.0) awaySince_ = now;
      if (ending_.empty() && now - awaySince_ >= kReconnectSeconds) {
        hashes_ = session_->stats().hashesCompared;
        rollbacks_ = session_->stats().rollbacks;
        keepReplay("your opponent did not come back: a win by forfeit");
        setup_.link.reset();
        session_.reset();
        end("Your opponent did not come back. You win by forfeit!", Outcome::Won);
      }
    } else {
      awaySince_ = -1.0;
    }
  }
  if (session_) {
    if (guard_.takeDown(rb::Key::Escape) && ending_.empty()) askLeave();
    // After the end this side keeps answering with an empty input, so the other side hears the
    // last inputs it needs to reach the same end.
    // The session's steps draw nothing; the frame's one picture is drawn below, of the state
    // its last step left.
    engine_.setDrawingHeld(true);
    session_->tick(now, ending_.empty() ? localInput() : 0);
    engine_.setDrawingHeld(false);
    // A session that has ended reads no more, but the link must still be moved on so that
    // its last words (a bye) leave before it is closed.
    if (session_->state() == match::RollbackSession::State::Ended ||
        session_->state() == match::RollbackSession::State::Desynced)
      setup_.link->receive();
    step_ = session_->currentStep();
    settled_ = session_->settledStep();
    hash_ = game_->stateHash();
    blue_ = GlobalValues::blueScore;
    red_ = GlobalValues::redScore;
    game_->finalScore(blue_, red_);
    switch (session_->state()) {
      case match::RollbackSession::State::Desynced:
        desynced_ = true;
        if (ending_.empty()) {
          // Each side keeps its own replay: the two together show where the games parted.
          const auto file = keepReplay("out of step: " + session_->message());
          end("The match went out of step and cannot go on (" + session_->message() + "). " +
              (file ? "This side's replay is saved as " + file->string() +
                          "; send it with your opponent's to report the fault."
                    : std::string("Its replay could not be saved.")));
        }
        break;
      case match::RollbackSession::State::Ended:
        if (ending_.empty()) {
          const std::string why = session_->message();
          if (why.rfind("The other player left", 0) == 0 || why == "bye" ||
              why.find("left the match") != std::string::npos) {
            keepReplay("your opponent left: a win by forfeit");
            end("Your opponent left the match. You win by forfeit!", Outcome::Won);
          } else {
            keepReplay("ended: " + why);
            end("The online match ended: " + why);
          }
        }
        break;
      default:
        break;
    }
    if (ending_.empty()) {
      const std::string result = game_->result();
      if (!result.empty()) endWithResult(result);
    }
  }
  // Whether or not the fight stepped, the frame is drawn once.
  displayOnly();
  // The notice stays up as long as it holds; a toast fades unless it is shown again.
  const std::string words = notice();
  if (!words.empty() && Toast::current) Toast::current->Show(words, 0.5f);
  return true;
}

void OnlineMatch::tearDown() {
  if (guarded_) {
    engine_.removeSubsystem(guard_);
    engine_.pads().setVirtualOnly(0);
    guarded_ = false;
    if (ui_ && pointerFilter_ >= 0) ui_->removePointerFilter(pointerFilter_);
    pointerFilter_ = -1;
    if (matches().size() <= 1) {
      Ads_Script::heldForOnlineMatch = false;
      // The home screen's banner comes back as the player left it.
      if (Ads_Script::current && !Ads_Script::DontShowOnLoad1) Ads_Script::current->ShowBanner1();
    }
  }
  // A match still on as the game goes is kept as far as it is final.
  if (game_) keepReplay(quiet ? "stopped" : "left");
  if (session_) {
    hashes_ = session_->stats().hashesCompared;
    rollbacks_ = session_->stats().rollbacks;
  }
  session_.reset();
  const bool played = game_ != nullptr;
  game_.reset();
  setup_.link.reset();
  if (GamePlay::onlinePause == &takePause && matches().size() <= 1) GamePlay::onlinePause = nullptr;
  if (quiet || (!played && ending_.empty())) return;
  Punch::maxLimit = 3;
  GlobalValues::player1Id = 0;
  GlobalValues::player2Id = 0;
  GlobalValues::arenaId = 0;
  GlobalValues::cameraReached = false;
  engine_.setTimeScale(1.0);
  homeNotices()[&engine_] = ending_;
  engine_.loadScene("HomeScene");
}

OnlineMatchStatus OnlineMatch::status() const {
  OnlineMatchStatus s;
  s.active = true;
  s.notice = notice();
  s.blueScore = blue_;
  s.redScore = red_;
  s.stateHash = hash_;
  s.step = step_;
  s.ending = ending_;
  s.desynced = desynced_;
  s.fighting = game_ && game_->fighting();
  s.hashesCompared = session_ ? session_->stats().hashesCompared : hashes_;
  s.rollbacks = session_ ? session_->stats().rollbacks : rollbacks_;
  if (replayFile_) s.replayFile = replayFile_->string();
  return s;
}

}  // namespace

bool startOnlineMatch(rb::Engine& engine, OnlineMatchSetup setup) {
  if (!setup.link || matches().count(&engine)) {
    setup.link.reset();
    if (Toast::current) Toast::current->Show("An online match is already on.", 3.0f);
    return false;
  }
  rb::log::info("online: match ready (seat {}, fighters {} and {}, arena {})", setup.seat,
                setup.myFighter, setup.theirFighter, setup.arena);
  lastStatuses().erase(&engine);
  matches()[&engine] = std::make_unique<OnlineMatch>(engine, std::move(setup));
  return true;
}

void tickFrame(rb::Engine& engine, double realSeconds) {
  auto it = matches().find(&engine);
  if (it == matches().end()) {
    engine.tick(realSeconds);
    auto notice = homeNotices().find(&engine);
    if (notice != homeNotices().end() && engine.sceneName() == "HomeScene") {
      if (Toast::current && !notice->second.empty()) Toast::current->Show(notice->second, 4.0f);
      homeNotices().erase(notice);
    }
    return;
  }
  // The match is taken out of the table before it goes, so nothing finds it half torn down.
  if (!it->second->frame(realSeconds)) {
    OnlineMatchStatus last = it->second->status();
    last.active = false;
    lastStatuses()[&engine] = last;
    std::unique_ptr<OnlineMatch> done = std::move(it->second);
    matches().erase(it);
    done.reset();
    // The frame that asked for the home screen still has to run for the scene to be built.
    engine.tick(realSeconds);
  }
}

OnlineMatchStatus onlineMatchStatus(const rb::Engine& engine) {
  auto it = matches().find(&engine);
  if (it != matches().end()) return it->second->status();
  auto last = lastStatuses().find(&engine);
  return last == lastStatuses().end() ? OnlineMatchStatus{} : last->second;
}

void leaveOnlineMatch(rb::Engine& engine) {
  auto it = matches().find(&engine);
  if (it != matches().end()) it->second->leave();
}

void onlineMatchHidden(rb::Engine& engine, bool hidden) {
  auto it = matches().find(&engine);
  if (it != matches().end()) it->second->hidden(hidden);
}

void dropOnlineMatch(rb::Engine& engine) {
  auto it = matches().find(&engine);
  if (it != matches().end()) {
    it->second->quiet = true;
    std::unique_ptr<OnlineMatch> done = std::move(it->second);
    matches().erase(it);
  }
  lastStatuses().erase(&engine);
  homeNotices().erase(&engine);
}

void setOnlineClock(OnlineClock clock) {
  g_clock = clock ? clock : &steadySeconds;
}

}  // namespace ragbox::app
