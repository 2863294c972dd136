#include "app/online/online_lobby.h"

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/game.h"
#include "app/online/online_match.h"
#include "app/online/online_settings.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui.h"
#include "support/relay_process.h"
#include "support/test_support.h"

namespace {

using ragbox::app::Game;
using ragbox::app::OnlineLobby;
using Page = OnlineLobby::Page;
using namespace std::chrono_literals;

// Two copies of the game in one process, each on its home screen, both pointed at one relay.
struct TwoGames {
  ragbox::test::RelayProcess relay;
  std::unique_ptr<Game> host;
  std::unique_ptr<Game> guest;

  TwoGames() {
    if (!relay.running()) return;
    for (auto* game : {&host, &guest}) {
      ragbox::app::GameOptions options = ragbox::app::toolGameOptions(5);
      options.assetDir = ragbox::test::assetDir();
      options.relayUrl = relay.url();
      *game = std::make_unique<Game>(options);
      (*game)->engine().loadSceneNow("HomeScene");
    }
  }
  // The text a label of the lobby's panel shows.
  static std::string label(Game& game, const char* path) {
    rb::SceneObject* panel = game.engine().findByPath("Canvas/OnlinePanel/Panel");
    rb::SceneObject* o = panel ? panel->findByPath(path) : nullptr;
    auto* text = o ? o->getComponent<rb::UiText>() : nullptr;
    return text ? text->text() : std::string("(no label at ") + path + ")";
  }
  static OnlineLobby& lobby(Game& game) {
    rb::SceneObject* o = game.engine().find("OnlineLobby");
    return *o->getComponent<OnlineLobby>();
  }
  OnlineLobby& hostLobby() { return lobby(*host); }
  OnlineLobby& guestLobby() { return lobby(*guest); }
  // Frames of both games, paced as a display would, until the condition holds.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      ragbox::app::tickFrame(host->engine(), 1.0 / 60.0);
      ragbox::app::tickFrame(guest->engine(), 1.0 / 60.0);
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  // The host creates a room and the guest types its code on the letter pad.
  bool meet() {
    hostLobby().Open();
    hostLobby().CreateRoom();
    if (!runUntil([&] { return !hostLobby().code().empty(); })) return false;
    guestLobby().Open();
    guestLobby().OpenJoin();
    // The code is shown big on the host's screen and typed on the guest's.
    EXPECT_EQ(label(*host, "Host/CodeBox/Code"), hostLobby().code());
    for (char ch : hostLobby().code()) guestLobby().Type(ch);
    EXPECT_EQ(label(*guest, "Join/TypedBox/Typed"), hostLobby().code());
    guestLobby().Join();
    return true;
  }
};

TEST(OnlineLobby, BothPickThenTheMatchIsHandedOverWithOneSetup) {
  TwoGames games;
  ASSERT_TRUE(games.relay.running()) << games.relay.problem();
  ASSERT_TRUE(games.meet());
  ASSERT_TRUE(games.runUntil([&] {
    return games.hostLobby().page() == Page::Picking && games.guestLobby().page() == Page::Picking;
  })) << games.hostLobby().status() << " / " << games.guestLobby().status();
  // Only the host picks the arena; the guest's arrows do nothing.
  games.hostLobby().NextArena(1);  // arena 1 is locked on a fresh store: the choice stays
  games.guestLobby().NextArena(1);
  games.hostLobby().Ready();
  ASSERT_TRUE(games.runUntil([&] { return games.hostLobby().status().empty() == false; }));
  games.guestLobby().Ready();
  // Both reach the hand-over, and the online match begins on both (its scene then replaces
  // the lobby's, so each lobby's setup is read while it is still there).
  rb::Json hostState, guestState;
  auto keep = [](Game& game, rb::Json& state) {
    if (rb::SceneObject* o = game.engine().find("OnlineLobby"))
      if (auto* lobby = o->getComponent<OnlineLobby>()) {
        rb::Json now;
        lobby->dumpState(now);
        if (now.contains("lastSetup") && !now["lastSetup"].is_null()) state = now;
      }
  };
  ASSERT_TRUE(games.runUntil([&] {
    keep(*games.host, hostState);
    keep(*games.guest, guestState);
    return ragbox::app::onlineMatchStatus(games.host->engine()).active &&
           ragbox::app::onlineMatchStatus(games.guest->engine()).active &&
           !hostState.is_null() && !guestState.is_null();
  }));
  const rb::Json& h = hostState["lastSetup"];
  const rb::Json& g = guestState["lastSetup"];
  EXPECT_EQ(h["seat"], 0);
  EXPECT_EQ(g["seat"], 1);
  EXPECT_EQ(h["myFighter"], g["theirFighter"]);
  EXPECT_EQ(h["theirFighter"], g["myFighter"]);
  EXPECT_EQ(h["arena"], g["arena"]);
  EXPECT_EQ(h["seed"], g["seed"]);
}

TEST(OnlineLobby, AnotherBuildIsToldApartAndNoMatchStarts) {
  TwoGames games;
  ASSERT_TRUE(games.relay.running()) << games.relay.problem();
  games.guestLobby().buildOverride = "0.0.9";
  ASSERT_TRUE(games.meet());
  ASSERT_TRUE(games.runUntil([&] {
    return games.hostLobby().page() == Page::Menu && games.guestLobby().page() == Page::Menu;
  }));
  EXPECT_NE(games.hostLobby().status().find("another version of the game (0.0.9"), std::string::npos)
      << games.hostLobby().status();
  EXPECT_NE(games.guestLobby().status().find("another version"), std::string::npos)
      << games.guestLobby().status();
}

TEST(OnlineLobby, TypingTakesOnlyCodeCharactersAndAWrongCodeIsSaidSo) {
  TwoGames games;
  ASSERT_TRUE(games.relay.running()) << games.relay.problem();
  OnlineLobby& lobby = games.guestLobby();
  lobby.Open();
  lobby.OpenJoin();
  // Look-alikes and other characters are not taken; lower case is raised; six at most.
  for (char ch : std::string("o0i1l-k7qx2mz")) lobby.Type(ch);
  EXPECT_EQ(lobby.typed(), "K7QX2M");
  lobby.Delete();
  EXPECT_EQ(lobby.typed(), "K7QX2");
  lobby.Join();
  EXPECT_EQ(lobby.page(), Page::Typing);
  EXPECT_NE(lobby.status().find("six letters"), std::string::npos);
  lobby.Type('Z');
  lobby.Join();
  EXPECT_EQ(lobby.page(), Page::Joining);
  ASSERT_TRUE(games.runUntil([&] { return lobby.page() == Page::Menu; }));
  EXPECT_EQ(lobby.status(), "No room has the code K7QX2Z.");
}

TEST(OnlineLobby, ThePeerLeavingDuringThePicksReturnsToTheMenuWithTheReason) {
  TwoGames games;
  ASSERT_TRUE(games.relay.running()) << games.relay.problem();
  ASSERT_TRUE(games.meet());
  ASSERT_TRUE(games.runUntil([&] {
    return games.hostLobby().page() == Page::Picking && games.guestLobby().page() == Page::Picking;
  }));
  games.guestLobby().Leave();
  EXPECT_EQ(games.guestLobby().page(), Page::Menu);
  ASSERT_TRUE(games.runUntil([&] { return games.hostLobby().status().find("lost the connection") != std::string::npos; }))
      << games.hostLobby().status();
  EXPECT_EQ(games.hostLobby().page(), Page::Picking);
}

// The lobby's controls are reached by name through real hit-testing, as every screen's are, and
// the back key closes the lobby without also asking to quit the game.
TEST(OnlineLobby, ScriptsReachEveryPageByItsControlsNames) {
  ragbox::test::TempDir dir;
  ragbox::test::writeFile(dir / "s.txt",
                          "wait 0.1\n"
                          "tap CloseMoreGames\n"
                          "tap Online\n"
                          "tap JoinRoom\n"
                          "tap LetterK\n"
                          "tap Letter7\n"
                          "tap LetterQ\n"
                          "tap DeleteLetter\n"
                          "tap Letter2\n"
                          "tap LetterM\n"
                          "wait 0.1\n"
                          "# The keyboard types as the pad does.\n"
                          "key down X\n"
                          "wait 0.05\n"
                          "key up X\n"
                          "wait 0.1\n"
                          "tap CancelJoin\n"
                          "tap OnlineClose\n"
                          "tap Online\n"
                          "key down Escape\n"
                          "key up Escape\n"
                          "wait 0.1\n");
  const auto result = ragbox::test::runRagbox(
      {"--headless", "--script", (dir / "s.txt").string(), "--dump-state", (dir / "d.json").string(),
       "--data-dir", (dir / "data").string(), "--relay", "ws://127.0.0.1:9"},
      {{}, 120.0});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const rb::Json dump = rb::Json::parse(ragbox::test::readFile(dir / "d.json"));
  // The lobby's state, wherever the dump keeps the object.
  rb::Json lobby;
  std::function<void(const rb::Json&)> look = [&](const rb::Json& j) {
    if (j.is_object() && j.value("name", "") == "OnlineLobby" && j.contains("page")) lobby = j;
    if (j.is_structured())
      for (const rb::Json& child : j) look(child);
  };
  look(dump);
  ASSERT_TRUE(lobby.is_object());
  const std::string page = lobby["page"], typed = lobby["typed"], relayUrl = lobby["relay"];
  EXPECT_EQ(page, "closed");
  EXPECT_EQ(typed, "K72MX");
  EXPECT_EQ(relayUrl, "ws://127.0.0.1:9");
  // The back key closed the lobby and did not also open the question to quit (the dump lists
  // the objects that are shown).
  bool quitShown = false;
  std::function<void(const rb::Json&)> quit = [&](const rb::Json& j) {
    if (j.is_object() && j.value("path", "") == "Canvas/QuitPanel") quitShown = true;
    if (j.is_structured())
      for (const rb::Json& child : j) quit(child);
  };
  quit(dump);
  EXPECT_FALSE(quitShown);
}

TEST(OnlineSettings, TheRelayAddressIsCheckedAndNamedWhenRefused) {
  ragbox::test::TempDir dir;
  struct Case {
    const char* text;
    const char* problem;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"relay": "ws://10.0.0.2:9000"})", ""},
      {R"({"relay": 8765})", "field 'relay' must be a text"},
      {R"({"relay": "https://x"})", "field 'relay': 'https://x' is not a ws://"},
      {R"({"relays": "ws://x"})", "unknown field 'relays'"},
      {R"([1])", "the settings must be a JSON object"},
      {R"({"relay": )", "not valid JSON"},
  };
  for (const Case& c : cases) {
    ragbox::test::writeFile(dir / "online.json", c.text);
    ragbox::app::OnlineSettings settings;
    std::string problem;
    const bool ok = ragbox::app::loadOnlineSettings(dir / "online.json", settings, problem);
    EXPECT_EQ(ok, std::string(c.problem).empty()) << c.text;
    if (ok) {
      EXPECT_EQ(settings.relay, "ws://10.0.0.2:9000");
    } else {
      EXPECT_NE(problem.find("online.json: " + std::string(c.problem)), std::string::npos) << problem;
    }
  }
  ragbox::app::OnlineSettings missing;
  std::string problem;
  EXPECT_TRUE(ragbox::app::loadOnlineSettings(dir / "none.json", missing, problem));
  EXPECT_EQ(missing.relay, ragbox::app::OnlineSettings::kDefaultRelay);
}

}  // namespace
