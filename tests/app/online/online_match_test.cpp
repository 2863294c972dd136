#include "app/online/online_match.h"

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/game.h"
#include "app/online/relay_link.h"
#include "game_state/global_values.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"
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
struct TwoPlayers {
  ragbox::test::RelayProcess relay;
  std::unique_ptr<Game> games[2];
  RelayLink* links[2] = {};

  TwoPlayers() { ragbox::app::setOnlineClock(&testClock); }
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
      options.assetDir = ragbox::test::assetDir();
      games[side] = std::make_unique<Game>(options);
      games[side]->engine().loadSceneNow("HomeScene");
      ragbox::app::OnlineMatchSetup setup;
      setup.seat = side;
      setup.myFighter = side == 0 ? 1 : 2;
      setup.theirFighter = side == 0 ? 2 : 1;
      setup.arena = 0;
      setup.seed = 77;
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
        ragbox::app::tickFrame(games[side]->engine(), 1.0 / 60.0);
      }
      if (done()) return true;
    }
    return false;
  }
};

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
