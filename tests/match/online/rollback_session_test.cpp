#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "match/online/rollback_session.h"
#include "match/online/simulated_link.h"
#include "platform/core/random.h"

namespace ragbox::match {
namespace {

// A game whose state is a running hash of every input it was given, so any input applied to
// the wrong step, twice or not at all shows in its hash. It keeps the hash after each step it
// ran (re-runs overwrite), and can be told to go wrong at one step.
class ChainGame : public RollbackGame {
 public:
  bool save(std::vector<std::uint8_t>& out, std::string&) override {
    out.resize(sizeof state_ + sizeof steps_);
    std::memcpy(out.data(), &state_, sizeof state_);
    std::memcpy(out.data() + sizeof state_, &steps_, sizeof steps_);
    return true;
  }
  bool restore(const std::vector<std::uint8_t>& in, std::string& error) override {
    if (in.size() != sizeof state_ + sizeof steps_) {
      error = "wrong size";
      return false;
    }
    std::memcpy(&state_, in.data(), sizeof state_);
    std::memcpy(&steps_, in.data() + sizeof state_, sizeof steps_);
    return true;
  }
  void step(StepInput p1, StepInput p2) override {
    state_ = (state_ ^ (p1 * 31u + p2 * 7u + 1u)) * 0x100000001b3ull;
    if (steps_ == breakAt) state_ ^= 1;
    after[steps_++] = state_;
  }
  std::uint64_t stateHash() const override { return state_; }
  std::map<std::int64_t, std::uint64_t> after;
  std::int64_t breakAt = -1;

 private:
  std::uint64_t state_ = 1469598103934665603ull;
  std::int64_t steps_ = 0;
};

// Two sessions on a simulated network, each fed held-and-released random controls, ticked at
// 60 frames a second of virtual time.
struct Match {
  explicit Match(SimulatedNetwork::Conditions conditions)
      : network(conditions),
        host(games[0], network.end(0), config(0)),
        guest(games[1], network.end(1), config(1)) {}
  static RollbackSession::Config config(int seat) {
    RollbackSession::Config c;
    c.seat = seat;
    return c;
  }
  void run(double seconds) {
    for (double end = now + seconds; now < end; now += 1.0 / 60.0) {
      network.setTime(now);
      for (int side = 0; side < 2; ++side) {
        if (random.unit() < 0.1) held[side] = static_cast<StepInput>(random.intInclusive(0, 15));
        (side == 0 ? host : guest).tick(now, held[side]);
      }
    }
  }
  ChainGame games[2];
  SimulatedNetwork network;
  RollbackSession host, guest;
  rb::Random random{7};
  StepInput held[2] = {0, 0};
  double now = 0.0;
};

// Re-runs the inputs both players finally had on a fresh game: every confirmed step's hash
// must be what the session's game reached there, through all its rollbacks.
void expectSameAsOnTime(const RollbackSession& session, const ChainGame& game) {
  ChainGame fresh;
  const std::int64_t through = session.confirmedStep();
  ASSERT_GT(through, 100);
  for (std::int64_t s = 0; s <= through; ++s) {
    fresh.step(session.inputAt(0, s), session.inputAt(1, s));
    ASSERT_EQ(fresh.stateHash(), game.after.at(s)) << "step " << s;
  }
}

TEST(RollbackSession, LateAndLostInputsRollBackToTheSameStatesAsInputsOnTime) {
  struct Case {
    double rtt, jitter, loss;
  };
  for (const Case c : {Case{0.1, 0.02, 0.01}, Case{0.25, 0.02, 0.01}, Case{0.02, 0.0, 0.0},
                       Case{0.1, 0.05, 0.1}}) {
    SCOPED_TRACE("rtt " + std::to_string(c.rtt) + " loss " + std::to_string(c.loss));
    Match m({c.rtt, c.jitter, c.loss, 3});
    m.run(20.0);
    EXPECT_EQ(m.host.state(), RollbackSession::State::Running) << m.host.message();
    EXPECT_EQ(m.guest.state(), RollbackSession::State::Running) << m.guest.message();
    expectSameAsOnTime(m.host, m.games[0]);
    expectSameAsOnTime(m.guest, m.games[1]);
    // Both agree on what each player did, and compared their hashes along the way.
    for (std::int64_t s = 0; s <= std::min(m.host.confirmedStep(), m.guest.confirmedStep()); ++s)
      for (int p = 0; p < 2; ++p) ASSERT_EQ(m.host.inputAt(p, s), m.guest.inputAt(p, s));
    EXPECT_GT(m.host.stats().hashesCompared, 10u);
    // Neither runs ahead of the other for long: 20 s is about 1000 steps on both.
    EXPECT_NEAR(static_cast<double>(m.host.currentStep()),
                static_cast<double>(m.guest.currentStep()), 20.0);
    EXPECT_GT(m.host.currentStep(), 900);
    EXPECT_LE(m.host.stats().longestRollback, 12);
    if (c.rtt > 0.05) {
      EXPECT_GT(m.host.stats().rollbacks + m.guest.stats().rollbacks, 0u);
    }
  }
}

TEST(RollbackSession, AnOpponentTooFarBehindPausesTheMatchUntilTheyAreBack) {
  Match m({0.1, 0.0, 0.0, 5});
  m.run(3.0);
  m.network.holdSide(1, true);
  m.run(1.0);
  EXPECT_EQ(m.host.state(), RollbackSession::State::Waiting);
  EXPECT_EQ(m.host.message(), "waiting for opponent");
  EXPECT_LE(m.host.currentStep(), m.host.confirmedStep() + 1 + 12);
  m.network.holdSide(1, false);
  m.run(3.0);
  EXPECT_EQ(m.host.state(), RollbackSession::State::Running);
  EXPECT_EQ(m.guest.state(), RollbackSession::State::Running);
  expectSameAsOnTime(m.host, m.games[0]);
  expectSameAsOnTime(m.guest, m.games[1]);
}

TEST(RollbackSession, ADesyncEndsTheMatchOnBothSidesWithAMessage) {
  Match m({0.1, 0.02, 0.01, 9});
  m.games[1].breakAt = 300;
  m.run(10.0);
  for (const RollbackSession* s : {&m.host, &m.guest}) {
    EXPECT_EQ(s->state(), RollbackSession::State::Desynced);
    EXPECT_NE(s->message().find("out of step at step 349"), std::string::npos) << s->message();
  }
}

TEST(RollbackSession, LeavingClosingAndGarbageEndOrPassCleanly) {
  Match m({0.05, 0.0, 0.0, 2});
  m.run(2.0);
  m.network.end(1).send("in x y z");
  m.network.end(1).send("hash 49 nothex");
  m.network.end(1).send("in 0 0 0 zz");
  m.network.end(1).send("");
  m.run(1.0);
  EXPECT_EQ(m.host.state(), RollbackSession::State::Running);
  EXPECT_GE(m.host.stats().badMessages, 4u);
  m.guest.leave();
  m.run(0.5);
  EXPECT_EQ(m.host.state(), RollbackSession::State::Ended);
  EXPECT_EQ(m.host.message(), "your opponent left the match");

  Match closed({0.05, 0.0, 0.0, 2});
  closed.run(1.0);
  closed.network.close("the relay shut down");
  closed.run(0.1);
  EXPECT_EQ(closed.host.state(), RollbackSession::State::Ended);
  EXPECT_EQ(closed.host.message(), "the relay shut down");
}

}  // namespace
}  // namespace ragbox::match
