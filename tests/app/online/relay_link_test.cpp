#include "app/online/relay_link.h"

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "support/relay_process.h"

namespace {

using ragbox::app::RelayLink;
using State = ragbox::match::PeerLink::State;
using namespace std::chrono_literals;

// Polls the links as frames would, until the condition holds or the time is up.
bool pollUntil(const std::vector<RelayLink*>& links, const std::function<bool()>& done,
               std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (RelayLink* l : links) l->poll();
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

RelayLink::Options shortWindow() {
  RelayLink::Options options;
  options.window = 1500ms;
  options.retryEvery = 100ms;
  options.pingEvery = 100ms;
  return options;
}

// A relay with a short window, a host whose room the guest joined, both links open.
struct Pair {
  ragbox::test::RelayProcess relay{{"--window", "1500"}};
  std::unique_ptr<RelayLink> host;
  std::unique_ptr<RelayLink> guest;

  bool open() {
    if (!relay.running()) return false;
    host = RelayLink::createRoom(relay.url(), shortWindow());
    if (!pollUntil({host.get()}, [&] { return !host->code().empty(); })) return false;
    // The code as a player might type it.
    std::string typed = host->code();
    for (char& ch : typed) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    guest = RelayLink::joinRoom(relay.url(), typed.substr(0, 3) + " " + typed.substr(3), shortWindow());
    return pollUntil({host.get(), guest.get()},
                     [&] { return host->state() == State::Open && guest->state() == State::Open; });
  }
  // Every message the link receives within the time, in order.
  std::vector<std::string> gather(RelayLink& link, std::size_t count) {
    std::vector<std::string> got;
    pollUntil({host.get(), guest.get()}, [&] {
      for (std::string& m : link.receive()) got.push_back(m);
      return got.size() >= count;
    });
    return got;
  }
};

TEST(RelayLink, HostAndGuestMeetByCodeAndExchangeTextsInOrder) {
  Pair pair;
  ASSERT_TRUE(pair.open()) << pair.relay.problem() << pair.host->reason() << " / "
                           << (pair.guest ? pair.guest->reason() : "");
  EXPECT_EQ(pair.host->seat(), 0);
  EXPECT_EQ(pair.guest->seat(), 1);
  EXPECT_EQ(pair.guest->code(), pair.host->code());
  // Texts of any content arrive whole, in order: quotes, newlines, non-ASCII, JSON of their own.
  const std::vector<std::string> texts = {"{\"frame\":1}", "line\nbreak \"quoted\"", "ß→✓", ""};
  for (const std::string& t : texts) ASSERT_TRUE(pair.host->send(t));
  EXPECT_EQ(pair.gather(*pair.guest, texts.size()), texts);
  ASSERT_TRUE(pair.guest->send("back"));
  EXPECT_EQ(pair.gather(*pair.host, 1), std::vector<std::string>{"back"});
  // A text too large for the relay's cap is refused here rather than getting the link dropped.
  EXPECT_FALSE(pair.host->send(std::string(5000, 'x')));
  EXPECT_EQ(pair.host->state(), State::Open);
  // The round trip to the relay is measured.
  ASSERT_TRUE(pollUntil({pair.host.get()}, [&] { return pair.host->roundTripMs() >= 0; }));
}

TEST(RelayLink, RefusedCodesCloseTheLinkWithWordsForThePlayer) {
  Pair pair;
  ASSERT_TRUE(pair.open()) << pair.relay.problem();
  struct Case {
    std::string code;
    const char* words;
  };
  const Case cases[] = {
      {"", "six letters"},
      {"ABC", "six letters"},
      {"ABCDE0", "six letters"},  // 0 is not in the alphabet: a look-alike of O
      {"ZZZZZZ", "No room has the code ZZZZZZ"},
      {pair.host->code(), "already has two players"},
  };
  for (const Case& c : cases) {
    auto link = RelayLink::joinRoom(pair.relay.url(), c.code, shortWindow());
    ASSERT_TRUE(pollUntil({link.get()}, [&] { return link->state() == State::Closed; })) << c.code;
    EXPECT_NE(link->reason().find(c.words), std::string::npos) << c.code << ": " << link->reason();
  }
  auto nowhere = RelayLink::createRoom("ws://127.0.0.1:1", shortWindow());
  ASSERT_TRUE(pollUntil({nowhere.get()}, [&] { return nowhere->state() == State::Closed; }));
  EXPECT_NE(nowhere->reason().find("Cannot reach the relay"), std::string::npos) << nowhere->reason();
  auto bad = RelayLink::createRoom("http://x", shortWindow());
  EXPECT_EQ(bad->state(), State::Closed);
  EXPECT_NE(bad->reason().find("cannot be used"), std::string::npos) << bad->reason();
}

TEST(RelayLink, ADroppedConnectionComesBackToItsSeatWithinTheWindow) {
  Pair pair;
  ASSERT_TRUE(pair.open()) << pair.relay.problem();
  pair.guest->breakConnection();
  EXPECT_EQ(pair.guest->state(), State::PeerAway);
  EXPECT_FALSE(pair.guest->send("while away"));
  // The host hears the guest is away (or, if the return is quick, may never see it); both are
  // open again once the guest is back, and texts flow as before.
  ASSERT_TRUE(pollUntil({pair.host.get(), pair.guest.get()}, [&] {
    return pair.host->state() == State::Open && pair.guest->state() == State::Open;
  })) << pair.host->reason() << " / " << pair.guest->reason();
  EXPECT_EQ(pair.guest->seat(), 1);
  ASSERT_TRUE(pair.host->send("after"));
  EXPECT_EQ(pair.gather(*pair.guest, 1), std::vector<std::string>{"after"});
  EXPECT_NE(pair.relay.log().find("rejoined"), std::string::npos);
}

// A game that gets no frames (a page out of sight) suspends its link: the relay and the other
// player see it away at once, it does not come back while suspended however long it polls,
// and resumed it comes back to its seat. Suspended past the window, it is gone on both sides.
TEST(RelayLink, ASuspendedLinkStaysAwayUntilResumed) {
  Pair pair;
  ASSERT_TRUE(pair.open()) << pair.relay.problem();
  pair.guest->suspend();
  EXPECT_TRUE(pair.guest->suspended());
  EXPECT_TRUE(pair.guest->reconnecting());
  ASSERT_TRUE(pollUntil({pair.host.get(), pair.guest.get()},
                        [&] { return pair.host->state() == State::PeerAway; }));
  // Several retry intervals pass without a return.
  pollUntil(
      {pair.host.get(), pair.guest.get()}, [] { return false; }, 600ms);
  EXPECT_EQ(pair.guest->state(), State::PeerAway);
  EXPECT_EQ(pair.relay.log().find("rejoined"), std::string::npos);
  pair.guest->resume();
  ASSERT_TRUE(pollUntil(
      {pair.host.get(), pair.guest.get()},
      [&] { return pair.host->state() == State::Open && pair.guest->state() == State::Open; }))
      << pair.host->reason() << " / " << pair.guest->reason();
  ASSERT_TRUE(pair.guest->send("back"));
  EXPECT_EQ(pair.gather(*pair.host, 1), std::vector<std::string>{"back"});

  pair.guest->suspend();
  ASSERT_TRUE(pollUntil(
      {pair.host.get(), pair.guest.get()},
      [&] { return pair.host->state() == State::Closed && pair.guest->state() == State::Closed; }))
      << pair.host->reason() << " / " << pair.guest->reason();
  EXPECT_NE(pair.host->reason().find("did not come back"), std::string::npos)
      << pair.host->reason();
  pair.guest->resume();
  pair.guest->poll();
  EXPECT_EQ(pair.guest->state(), State::Closed);
}

TEST(RelayLink, APlayerWhoDoesNotComeBackIsGoneAfterTheWindow) {
  Pair pair;
  ASSERT_TRUE(pair.open()) << pair.relay.problem();
  // The guest's game stops without closing anything: the relay sees the socket end.
  pair.guest.reset();
  ASSERT_TRUE(pollUntil({pair.host.get()}, [&] { return pair.host->state() == State::PeerAway; }));
  EXPECT_NE(pair.host->reason().find("Waiting for them"), std::string::npos);
  ASSERT_TRUE(pollUntil({pair.host.get()}, [&] { return pair.host->state() == State::Closed; }));
  EXPECT_NE(pair.host->reason().find("did not come back"), std::string::npos) << pair.host->reason();
}

// Whatever a broken or hostile relay sends (text that is not JSON, wrong types, fields out of
// range, deep nesting), the link ignores it and delivers only what the protocol allows.
TEST(RelayLink, JunkFromTheRelayIsIgnoredAndTheRealMessagesStillCount) {
  ragbox::test::RelayProcess junk("junk_relay.mjs", {});
  ASSERT_TRUE(junk.running()) << junk.problem();
  auto link = RelayLink::createRoom(junk.url(), shortWindow());
  std::vector<std::string> got;
  ASSERT_TRUE(pollUntil({link.get()}, [&] {
    for (std::string& m : link->receive()) got.push_back(m);
    return !got.empty() || link->state() == State::Closed;
  })) << link->reason();
  EXPECT_EQ(link->state(), State::Open) << link->reason();
  EXPECT_EQ(link->code(), "K7QX2M");
  EXPECT_EQ(link->seat(), 0);
  EXPECT_EQ(got, std::vector<std::string>{"real"});
}

TEST(RelayLink, TheRelayGoingAwayEndsBothLinksCleanly) {
  Pair pair;
  ASSERT_TRUE(pair.open()) << pair.relay.problem();
  pair.relay.kill();
  // Both try to come back for the window, then close with the same words.
  ASSERT_TRUE(pollUntil({pair.host.get(), pair.guest.get()}, [&] {
    return pair.host->state() == State::PeerAway && pair.guest->state() == State::PeerAway;
  }));
  ASSERT_TRUE(pollUntil({pair.host.get(), pair.guest.get()}, [&] {
    return pair.host->state() == State::Closed && pair.guest->state() == State::Closed;
  }));
  EXPECT_EQ(pair.host->reason(), "The connection to the relay was lost.");
  EXPECT_EQ(pair.guest->reason(), "The connection to the relay was lost.");
}

}  // namespace
