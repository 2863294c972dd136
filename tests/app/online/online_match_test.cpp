#include "app/online/online_match.h"

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/game.h"
#include "app/online/relay_link.h"
#include "app/replay_command.h"
#include "game_state/global_values.h"
#include "game_state/pref_keys.h"
#include "match/replay_recorder.h"
#include "match/replay_store.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"
#include "platform/physics/rigid_body.h"
#include "platform/storage/pref_store.h"
#include "platform/ui/ui_system.h"
#include "support/relay_process.h"
#include "support/test_support.h"

namespace {

using ragbox::app::Game;
using ragbox::app::OnlineMatchStatus;
using ragbox::app::RelayLink;
using namespace std::chrono_literals;

// The sessions' clock: a sixtieth of a second per frame of the test. Frames are paced at the
// display's rate too, because the relay caps each player's messages per real second.
double g_now = 1000.0;
double testClock() { return g_now; }

// Two copies of the game in one process joined by real relay links, both in an online match.
// Each keeps its replays in a replays folder of its own and its preferences in its own store,
// as two players' games do.
struct TwoPlayers {
  ragbox::test::RelayProcess relay;
  std::unique_ptr<Game> games[2];
  RelayLink* links[2] = {};
  ragbox::test::TempDir dataDirs[2];
  int roundsToWin = 3;
  std::filesystem::path assets = ragbox::test::assetDir();

  explicit TwoPlayers(const std::vector<std::string>& relayArgs = {}) : relay(relayArgs) {
    ragbox::app::setOnlineClock(&testClock);
  }
  std::filesystem::path replays(int side) const { return dataDirs[side] / "replays"; }
  ~TwoPlayers() {
    for (auto& g : games) g.reset();
    ragbox::app::setOnlineClock(nullptr);
  }

  bool start(std::string& why) {
    if (!relay.running()) {
      why = relay.problem();
      return false;
    }
    auto host = RelayLink::createRoom(relay.url());
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (host->code().empty() && std::chrono::steady_clock::now() < deadline) {
      host->poll();
      std::this_thread::sleep_for(2ms);
    }
    auto guest = RelayLink::joinRoom(relay.url(), host->code());
    while ((host->state() != ragbox::match::PeerLink::State::Open ||
            guest->state() != ragbox::match::PeerLink::State::Open) &&
           std::chrono::steady_clock::now() < deadline) {
      host->poll();
      guest->poll();
      std::this_thread::sleep_for(2ms);
    }
    if (guest->state() != ragbox::match::PeerLink::State::Open) {
      why = "the links did not open: " + guest->reason();
      return false;
    }
    links[0] = host.get();
    links[1] = guest.get();
    std::unique_ptr<RelayLink> owned[2] = {std::move(host), std::move(guest)};
    for (int side = 0; side < 2; ++side) {
      ragbox::app::GameOptions options = ragbox::app::toolGameOptions(40 + side);
      options.assetDir = assets;
      games[side] = std::make_unique<Game>(options);
      const std::filesystem::path folder = replays(side);
      games[side]->subsystem<ragbox::match::ReplayRecorder>()->setSink(
          [folder](ragbox::match::Replay&& replay) -> std::optional<std::filesystem::path> {
            std::string error;
            return ragbox::match::ReplayStore(folder).save(replay, error);
          });
      games[side]->engine().loadSceneNow("HomeScene");
      ragbox::app::OnlineMatchSetup setup;
      setup.seat = side;
      setup.myFighter = side == 0 ? 1 : 2;
      setup.theirFighter = side == 0 ? 2 : 1;
      setup.arena = 0;
      setup.seed = 77;
      setup.roundsToWin = roundsToWin;
      setup.link = std::move(owned[side]);
      if (!ragbox::app::startOnlineMatch(games[side]->engine(), std::move(setup))) {
        why = "the match was refused";
        return false;
      }
    }
    return true;
  }
  OnlineMatchStatus status(int side) const {
    return ragbox::app::onlineMatchStatus(games[side]->engine());
  }
  // Frames of both sides (those in `skip` stand still) until the condition holds or the
  // frames run out.
  bool run(const std::function<bool()>& done, int frames, const std::function<void(int)>& each = {},
           int skip = -1) {
    const auto begun = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
      g_now += 1.0 / 60.0;
      std::this_thread::sleep_until(begun + std::chrono::microseconds(16667) * f);
      for (int side = 0; side < 2; ++side) {
        if (side == skip) continue;
        if (each) each(side);
        // Each copy of the game has its own store, as it would in a process of its own.
        rb::setPreferences(&games[side]->prefs());
        ragbox::app::tickFrame(games[side]->engine(), 1.0 / 60.0);
      }
      if (done()) return true;
    }
    return false;
  }
};

ragbox::match::Replay readReplay(const std::string& file) {
  ragbox::match::Replay replay;
  const ragbox::match::ReplayReadResult read = ragbox::match::readReplayFile(file, replay);
  EXPECT_TRUE(read.ok()) << file << ": " << read.message;
  return replay;
}

// Player 1's keys on each side, held and let go at random as a player's presses go, with the
// crouch held before a round so that the round begins.
struct RandomKeys {
  rb::Random random{9};
  void press(Game& game) {
    rb::Input& input = game.engine().input();
    for (rb::Key key : {rb::Key::F, rb::Key::G, rb::Key::W, rb::Key::S}) {
      if (random.unit() < 0.06f) {
        if (input.key(key) || random.unit() < 0.5f)
          input.releaseKey(key);
        else
          input.pressKey(key);
      }
    }
  }
};

TEST(OnlineMatch, TwoGamesPlayThroughTheRelayAndAgreeOnScoreAndState) {
  TwoPlayers players;
  std::string why;
  ASSERT_TRUE(players.start(why)) << why;
  RandomKeys keys[2] = {RandomKeys{rb::Random(3)}, RandomKeys{rb::Random(4)}};
  // Until a round has been won on both sides, or 25 seconds of the match.
  const bool scored = players.run(
      [&] {
        const OnlineMatchStatus a = players.status(0), b = players.status(1);
        return a.blueScore + a.redScore > 0 && b.blueScore + b.redScore > 0;
      },
      25 * 60, [&](int side) { keys[side].press(*players.games[side]); });
  const OnlineMatchStatus a = players.status(0), b = players.status(1);
  ASSERT_TRUE(a.active && b.active) << a.ending << " / " << b.ending;
  EXPECT_FALSE(a.desynced || b.desynced) << a.ending << b.ending;
  EXPECT_GT(a.step, 500) << "the match hardly ran";
  // Each side checked its state against the other's hashes, and they agreed every time.
  EXPECT_GT(a.hashesCompared, 0u);
  EXPECT_GT(b.hashesCompared, 0u);
  if (scored) {
    EXPECT_EQ(a.blueScore, b.blueScore);
    EXPECT_EQ(a.redScore, b.redScore);
  }
}

// The other side closing its link gives a win by forfeit at once; its connection breaking and
// never coming back gives one once the reconnect window has passed. Either way the match ends
// with the words and then the home screen is back.
TEST(OnlineMatch, APeerThatLeavesOrStaysAwayLosesByForfeit) {
  for (bool closeLink : {true, false}) {
    SCOPED_TRACE(closeLink ? "link closed" : "connection broken");
    TwoPlayers players;
    std::string why;
    ASSERT_TRUE(players.start(why)) << why;
    ASSERT_TRUE(players.run([&] { return players.status(0).step > 100; }, 20 * 60));
    if (closeLink)
      players.links[1]->close();
    else
      players.links[1]->breakConnection();
    const double leftAt = g_now;
    bool sawCountdown = false;
    // The guest stands still from now on, as a copy of the game that was closed or lost.
    ASSERT_TRUE(players.run(
        [&] {
          const OnlineMatchStatus s = players.status(0);
          if (s.notice.find("s to reconnect") != std::string::npos) sawCountdown = true;
          return s.ending.find("forfeit") != std::string::npos;
        },
        30 * 60, {}, 1))
        << players.status(0).notice;
    if (!closeLink) {
      EXPECT_TRUE(sawCountdown);
      EXPECT_GE(g_now - leftAt, ragbox::app::kReconnectSeconds - 0.5);
    }
    ASSERT_TRUE(players.run([&] { return !players.status(0).active; },
                            static_cast<int>((ragbox::app::kEndingSeconds + 1) * 60), {}, 1));
    players.run([] { return false; }, 2, {}, 1);
    EXPECT_EQ(players.games[0]->engine().sceneName(), "HomeScene");
    // The win is the staying player's, and so is a replay of the match up to its last
    // certain step.
    rb::setPreferences(&players.games[0]->prefs());
    EXPECT_EQ(GlobalValues::OnlineWins(), 1);
    EXPECT_NE(players.status(0).ending.find("Online record: 1 won, 0 lost."), std::string::npos)
        << players.status(0).ending;
    ASSERT_FALSE(players.status(0).replayFile.empty());
    EXPECT_NE(readReplay(players.status(0).replayFile).result.find("forfeit"), std::string::npos);
  }
}

}  // namespace

namespace {

// The relay going away is no one's forfeit: both sides say the connection is lost while their
// links try to come back, then end the match with the reason and go home.
TEST(OnlineMatch, TheRelayGoingAwayEndsTheMatchOnBothWithoutAWinner) {
  TwoPlayers players;
  std::string why;
  ASSERT_TRUE(players.start(why)) << why;
  ASSERT_TRUE(players.run([&] { return players.status(1).step > 100; }, 20 * 60));
  players.relay.kill();
  ASSERT_TRUE(players.run(
      [&] { return !players.status(0).active && !players.status(1).active; },
      static_cast<int>((ragbox::app::kReconnectSeconds + ragbox::app::kEndingSeconds + 8) * 60)));
  for (int side = 0; side < 2; ++side) {
    const OnlineMatchStatus s = players.status(side);
    EXPECT_NE(s.ending.find("relay"), std::string::npos) << s.ending;
    EXPECT_EQ(s.ending.find("forfeit"), std::string::npos) << s.ending;
    // Each side keeps the match as far as it was certain, and it plays back exactly.
    ASSERT_FALSE(s.replayFile.empty()) << s.ending;
    const ragbox::app::ReplayCheck check =
        ragbox::app::verifyReplay(readReplay(s.replayFile), ragbox::test::assetDir());
    EXPECT_TRUE(check.matched) << check.message;
    rb::setPreferences(&players.games[side]->prefs());
    EXPECT_EQ(GlobalValues::OnlineWins() + GlobalValues::OnlineLosses(), 0) << "no one won";
  }
  players.run([] { return false; }, 2);
  EXPECT_EQ(players.games[0]->engine().sceneName(), "HomeScene");
  EXPECT_EQ(players.games[1]->engine().sceneName(), "HomeScene");
}

}  // namespace

namespace {

// The on-screen buttons reach the fight only as this side's input: each player holds their own
// fighter's crouch button (the left one on the host, the right one on the guest) and the round
// begins on both with the two fights the same.
TEST(OnlineMatch, EachSideHoldsItsOwnFightersOnScreenButtons) {
  TwoPlayers players;
  std::string why;
  ASSERT_TRUE(players.start(why)) << why;
  ASSERT_TRUE(players.run([&] { return players.status(0).step > 10 && players.status(1).step > 10; },
                          10 * 60));
  for (int side = 0; side < 2; ++side) {
    rb::Engine& engine = players.games[side]->engine();
    auto* ui = engine.subsystem<rb::UiSystem>();
    ASSERT_NE(ui, nullptr);
    rb::SceneObject* crouch =
        engine.findByPath(side == 0 ? "Canvas/UI/Buttons/P1Crouch" : "Canvas/UI/Buttons/P2Crouch");
    ASSERT_NE(crouch, nullptr);
    const rb::UiReachResult reach = ui->reach(*crouch);
    ASSERT_EQ(reach.reach, rb::UiReach::Reached) << rb::uiReachText(reach.reach);
    ui->pointerDown(1, reach.point);
  }
  ASSERT_TRUE(players.run([&] { return players.status(0).fighting && players.status(1).fighting; },
                          15 * 60));
  ASSERT_TRUE(players.run([&] { return players.status(0).hashesCompared > 1 && players.status(1).hashesCompared > 1; },
                          10 * 60));
  EXPECT_FALSE(players.status(0).desynced || players.status(1).desynced)
      << players.status(0).ending << players.status(1).ending;
}

}  // namespace

namespace {

// A player who crouches to begin each round and then punches and walks at random.
struct FightingKeys {
  rb::Random random{11};
  void press(Game& game, bool fighting) {
    rb::Input& input = game.engine().input();
    if (!fighting) {
      if (!input.key(rb::Key::S)) input.pressKey(rb::Key::S);
      return;
    }
    if (input.key(rb::Key::S)) input.releaseKey(rb::Key::S);
    for (rb::Key key : {rb::Key::F, rb::Key::G, rb::Key::W}) {
      if (random.unit() < 0.08f) {
        if (input.key(key))
          input.releaseKey(key);
        else
          input.pressKey(key);
      }
    }
  }
};

// Through a relay that holds every message back 120 to 180 ms, more than the most input delay
// the sessions take (6 steps), inputs come late and both sides go back and mend their guesses.
// Each still records the match as the fight finally got it: the two replays hold the same
// inputs at the same frames and end on the same state, each re-runs to that state on its own,
// and the winner's and the loser's records each gain one.
TEST(OnlineMatch, EachSideRecordsTheMatchAsFinallyPlayedAndBothReplaysVerify) {
  TwoPlayers players({"--delay", "150", "--jitter", "30"});
  // A one-round match on a 12-second clock, so it ends in seconds: the game's assets with the
  // match scene's round time shortened.
  ragbox::test::TempDir shortRounds;
  std::filesystem::copy(ragbox::test::assetDir(), shortRounds.path(),
                        std::filesystem::copy_options::recursive);
  const std::filesystem::path scene = shortRounds / "scenes" / "VSMode.json";
  std::string text = ragbox::test::readFile(scene);
  const std::size_t at = text.find("\"roundTime\": 90");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::string("\"roundTime\": 90").size(), "\"roundTime\": 12");
  ragbox::test::writeFile(scene, text);
  players.assets = shortRounds.path();
  players.roundsToWin = 1;
  std::string why;
  ASSERT_TRUE(players.start(why)) << why;
  FightingKeys keys[2] = {FightingKeys{rb::Random(5)}, FightingKeys{rb::Random(6)}};
  ASSERT_TRUE(players.run(
      [&] { return !players.status(0).ending.empty() && !players.status(1).ending.empty(); },
      60 * 60,
      [&](int side) { keys[side].press(*players.games[side], players.status(side).fighting); }))
      << "the match did not end";
  const OnlineMatchStatus a = players.status(0), b = players.status(1);
  ASSERT_FALSE(a.desynced || b.desynced) << a.ending << " / " << b.ending;
  EXPECT_GT(a.rollbacks + b.rollbacks, 0u) << "no input came late";
  ASSERT_FALSE(a.replayFile.empty()) << a.ending;
  ASSERT_FALSE(b.replayFile.empty()) << b.ending;
  EXPECT_EQ(std::filesystem::path(a.replayFile).parent_path(), players.replays(0));

  const ragbox::match::Replay replays[2] = {readReplay(a.replayFile), readReplay(b.replayFile)};
  for (const ragbox::match::Replay& r : replays) {
    EXPECT_TRUE(r.online);
    EXPECT_EQ(r.scene, "VSMode");
    EXPECT_EQ(r.rounds(), 1);
    const ragbox::app::ReplayCheck check = ragbox::app::verifyReplay(r, players.assets);
    EXPECT_TRUE(check.matched) << check.message;
  }
  EXPECT_EQ(replays[0].endHash, replays[1].endHash);
  EXPECT_EQ(replays[0].result, replays[1].result);
  ASSERT_EQ(replays[0].events.size(), replays[1].events.size());
  for (std::size_t i = 0; i < replays[0].events.size(); ++i) {
    const auto &x = replays[0].events[i], &y = replays[1].events[i];
    ASSERT_TRUE(x.frame == y.frame && x.type == y.type && x.value == y.value)
        << "event " << i << " at frame " << x.frame << " differs";
    EXPECT_EQ(x.type, ragbox::match::ReplayEvent::Type::Pads) << "only the pads reach the fight";
  }
  EXPECT_EQ(replays[0].stepHashes, replays[1].stepHashes);

  // One won and one lost, each told so with the record the disk now holds.
  int wins = 0, losses = 0;
  for (int side = 0; side < 2; ++side) {
    rb::setPreferences(&players.games[side]->prefs());
    wins += GlobalValues::OnlineWins();
    losses += GlobalValues::OnlineLosses();
    const std::string& ending = players.status(side).ending;
    EXPECT_NE(ending.find(GlobalValues::OnlineWins() ? "You won the match 1-0!"
                                                     : "You lost the match 0-1."),
              std::string::npos)
        << ending;
    EXPECT_NE(ending.find("Online record: " + std::to_string(GlobalValues::OnlineWins()) +
                          " won, " + std::to_string(GlobalValues::OnlineLosses()) + " lost."),
              std::string::npos)
        << ending;
    EXPECT_EQ(GlobalValues::Coins(), PrefKeys::Coins.defaultValue) << "an online win pays no coins";
    EXPECT_EQ(GlobalValues::Score(), 0);
  }
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(losses, 1);
}

// A state that parts on one side (a body pushed there alone) is found at the next compared
// hash: the match ends on both with the words saying where this side's replay is, and each
// side has written its own. The pushed side's replay cannot reproduce the push and diverges;
// the other's plays back exactly.
TEST(OnlineMatch, ADesyncEndsTheMatchAndWritesBothSidesReplays) {
  TwoPlayers players;
  std::string why;
  ASSERT_TRUE(players.start(why)) << why;
  RandomKeys keys[2] = {RandomKeys{rb::Random(7)}, RandomKeys{rb::Random(8)}};
  ASSERT_TRUE(players.run([&] { return players.status(0).fighting && players.status(1).fighting; },
                          30 * 60, [&](int side) { keys[side].press(*players.games[side]); }));
  int pushes = 0;
  ASSERT_TRUE(players.run(
      [&] { return players.status(0).desynced && players.status(1).desynced; }, 10 * 60,
      [&](int side) {
        if (side != 0 || pushes >= 30) return;
        rb::SceneObject* head = players.games[0]->engine().findByPath("Player1/Body/Head");
        ASSERT_NE(head, nullptr);
        auto* body = head->getComponent<rb::RigidBody>();
        ASSERT_NE(body, nullptr);
        body->setVelocity(body->velocity() + rb::Vec3(0.0f, 3.0f, 0.0f));
        ++pushes;
      }))
      << players.status(0).ending << " / " << players.status(1).ending;
  for (int side = 0; side < 2; ++side) {
    const OnlineMatchStatus s = players.status(side);
    ASSERT_FALSE(s.replayFile.empty()) << s.ending;
    EXPECT_NE(s.ending.find("out of step"), std::string::npos) << s.ending;
    EXPECT_NE(s.ending.find("replay is saved as " + s.replayFile), std::string::npos) << s.ending;
    const ragbox::match::Replay replay = readReplay(s.replayFile);
    EXPECT_NE(replay.result.find("out of step"), std::string::npos) << replay.result;
    const ragbox::app::ReplayCheck check =
        ragbox::app::verifyReplay(replay, ragbox::test::assetDir());
    EXPECT_EQ(check.matched, side == 1) << check.message;
    rb::setPreferences(&players.games[side]->prefs());
    EXPECT_EQ(GlobalValues::OnlineWins() + GlobalValues::OnlineLosses(), 0)
        << "a desync is no one's win";
  }
}

}  // namespace
