/*
 * Tests the WebSocket client over the loopback, together with the address parser and handshake
 * helpers it relies on. CraftedServer sends chosen raw bytes from a thread of its own, built with
 * frame(), and clientFrames() takes apart what it got back; the last test uses a real relay
 * process and two clients instead. The client runs on the test's thread and is driven by
 * pollUntil, so each wait for a state or a message goes through it. A server's received() ends its
 * thread, so it comes after the client has sent what the test wants to see.
 */
#include "platform/net/web_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/net/ws_handshake.h"
#include "platform/net/ws_url.h"
#include "support/relay_process.h"

namespace {

using rb::net::WebSocket;
using namespace std::chrono_literals;

// Polls the sockets as frames would, until the condition holds or five seconds pass.
bool pollUntil(const std::vector<WebSocket*>& sockets, const std::function<bool()>& done) {
  // A deadline makes a condition that never comes true fail the test instead of hanging it. Each
  // round polls before it asks, so the condition sees the newest state.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    for (WebSocket* s : sockets) s->poll();
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Builds one frame as raw bytes and checks nothing, so that faulty frames can be made too. The
// first byte holds the final bit 0x80 and the opcode: 0x01 is text with more to come, 0x80 the
// last continuation, 0x81 a whole text, 0x89 a ping and 0x88 a close.
std::string frame(int firstByte, const std::string& payload, bool masked = false) {
  std::string f;
  f += char(firstByte);
  const std::size_t n = payload.size();
  const char maskBit = masked ? char(0x80) : char(0);
  // Up to 125 bytes the length sits in the second byte itself. A 300-byte payload gives 126 there,
  // followed by 0x01 and 0x2C, high byte first.
  if (n < 126) {
    f += char(maskBit | char(n));
  } else if (n <= 0xffff) {
    f += char(maskBit | 126);
    f += char(n >> 8);
    f += char(n & 0xff);
  } else {
    f += char(maskBit | 127);
    // Widened to 64 bits first, because shifting a narrower size by 56 would be undefined.
    for (int shift = 56; shift >= 0; shift -= 8) f += char((std::uint64_t(n) >> shift) & 0xff);
  }
  if (masked) f += std::string(4, '\0');  // a zero mask leaves the payload as it is
  return f + payload;
}

// The frames a client sent, unmasked: each as its opcode and payload.
std::vector<std::pair<int, std::string>> clientFrames(const std::string& bytes) {
  std::vector<std::pair<int, std::string>> frames;
  std::size_t at = 0;
  // Six bytes are the least a client frame can have: two of header and four of mask, with an empty
  // payload.
  while (at + 6 <= bytes.size()) {
    const int opcode = std::uint8_t(bytes[at]) & 0x0f;
    std::uint64_t n = std::uint8_t(bytes[at + 1]) & 0x7f;
    std::size_t header = 2;
    // Covers payloads up to 65535 bytes, so tests that use this must stay below the eight-byte
    // length form. The 200-byte message arrives as 126, 0x00, 0xC8.
    if (n == 126) {
      n = (std::uint64_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint8_t(bytes[at + 3]);
      header = 4;
    }
    const std::string mask = bytes.substr(at + header, 4);
    std::string payload = bytes.substr(at + header + 4, std::size_t(n));
    // The four mask bytes repeat along the payload, and applying the same XOR again restores the
    // text.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ mask[i % 4]);
    frames.emplace_back(opcode, payload);
    at += header + 4 + std::size_t(n);
  }
  return frames;
}

// A server of the test's own on the loopback that takes one client, answers its handshake
// (or not, as the case asks), sends the case's bytes and keeps what the client sends back.
class CraftedServer {
 public:
  // A badReply that is not empty is sent in place of the whole handshake answer, and
  // acceptHandshake then has no effect. The port is left at 0, so the system picks a free one. The
  // socket is already listening when the constructor returns, so a client may connect before the
  // thread gets to accept.
  CraftedServer(std::string afterHandshake, bool acceptHandshake = true, std::string badReply = {})
      : bytes_(std::move(afterHandshake)), accept_(acceptHandshake), badReply_(std::move(badReply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    // The port the system picked is known only after getsockname, and url() needs it.
    port_ = ntohs(address.sin_port);
    // Started last, when the listener and all members, including those declared after thread_, are
    // ready for serve() to use.
    thread_ = std::thread([this] { serve(); });
  }
  ~CraftedServer() {
    // Stop, join, then close: serve() polls the listener, so it must have ended before the
    // descriptor goes away.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }
  // What the client sent after the handshake; read once the client is done.
  std::string received() {
    // Joining first is what lets received_ be read without a lock. It also ends the connection, as
    // serve() closes its side on the way out. The destructor may follow, since it joins only a
    // thread that is still joinable.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void serve() {
    pollfd p{listener_, POLLIN, 0};
    // Wakes every 20 ms to look at stop_, so a server that no client ever reaches can still be
    // destroyed.
    while (!stop_ && ::poll(&p, 1, 20) == 0) {
    }
    if (stop_) return;
    const int fd = ::accept(listener_, nullptr, nullptr);
    std::string request;
    char buffer[4096];
    // The request may come in several pieces; the blank line marks its end.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, std::size_t(n));
    }
    const std::size_t keyAt = request.find("Sec-WebSocket-Key: ");
    // 19 is the length of "Sec-WebSocket-Key: "; the key runs from there to the end of its line.
    const std::string key = request.substr(keyAt + 19, request.find("\r\n", keyAt) - keyAt - 19);
    std::string reply = badReply_;
    if (reply.empty()) {
      reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: " +
              (accept_ ? rb::net::webSocketAccept(key) : std::string("wrong")) + "\r\n\r\n";
    }
    // The frames go out in the same send as the handshake answer, so the client may receive both
    // in one read and must keep what follows the blank line.
    reply += bytes_;
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    // Keep reading until the client closes or the test is done with the server.
    for (;;) {
      pollfd c{fd, POLLIN, 0};
      // stop_ is looked at only after 20 ms with nothing to read, so bytes that have already
      // arrived are still collected before the server ends.
      if (::poll(&c, 1, 20) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received_.append(buffer, std::size_t(n));
      } else if (stop_) {
        break;
      }
    }
    ::close(fd);
  }

  std::string bytes_;
  bool accept_;
  std::string badReply_;
  int listener_ = -1;
  int port_ = 0;
  // Set by the test's thread and read by the server's. The other members need no such care: they
  // are set before the thread starts, or read after it is joined.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string received_;
};

TEST(WsUrl, AddressesAreTakenApartOrRefusedWithAReason) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
    const char* path;
    const char* problem;
  };
  // A missing path becomes "/", a missing port 80 for ws and 443 for wss, and the brackets of an
  // IPv6 host are taken off. The query stays part of the path. A refused address is matched by a
  // piece of its reason only.
  const Case cases[] = {
      {"ws://127.0.0.1:8765", true, "127.0.0.1", 8765, "/", ""},
      {"ws://relay.example:9000/rooms?x=1", true, "relay.example", 9000, "/rooms?x=1", ""},
      {"ws://[::1]:8765/", true, "::1", 8765, "/", ""},
      {"ws://localhost", true, "localhost", 80, "/", ""},
      {"wss://relay.example/r", true, "relay.example", 443, "/r", ""},
      {"http://relay.example", false, "", 0, "", "not a ws://"},
      {"ws://:8765", false, "", 0, "", "no host"},
      {"ws://host:0", false, "", 0, "", "port"},
      {"ws://host:99999", false, "", 0, "", "port"},
      {"ws://host:", false, "", 0, "", "port"},
      {"ws://user@host", false, "", 0, "", "user name"},
      {"ws://ho st", false, "", 0, "", "space"},
      {"ws://[::1", false, "", 0, "", "closing"},
      {"ws://host:8765/#lobby", false, "", 0, "", "'#'"},
  };
  for (const Case& c : cases) {
    rb::net::WsUrl url;
    std::string problem;
    EXPECT_EQ(rb::net::parseWsUrl(c.text, url, problem), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(url.host, c.host) << c.text;
      EXPECT_EQ(url.port, c.port) << c.text;
      EXPECT_EQ(url.path, c.path) << c.text;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
    }
  }
}

TEST(WsHandshake, AcceptValueMatchesTheProtocolsExample) {
  EXPECT_EQ(rb::net::webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // Two bytes fill three characters and one "="; a single byte fills two characters and two "=".
  EXPECT_EQ(rb::net::base64Encode("ab"), "YWI=");
  EXPECT_EQ(rb::net::base64Encode("a"), "YQ==");
}

TEST(WebSocket, FragmentsAreJoinedAndPingsAnsweredBetweenThem) {
  // The ping stands between the two halves of "hello": it must be answered without ending or
  // spoiling the message being joined. The 300-byte message takes the two-byte length form.
  CraftedServer server(frame(0x01, "hel") + frame(0x89, "p1") + frame(0x80, "lo") +
                       frame(0x81, std::string(300, 'x')));
  WebSocket socket;
  ASSERT_TRUE(socket.open(server.url()));
  std::vector<std::string> got;
  ASSERT_TRUE(pollUntil({&socket}, [&] {
    // Each message is handed over once; were they repeated on a later call, the count would run
    // past 2.
    for (std::string& m : socket.receive()) got.push_back(m);
    return got.size() == 2;
  })) << socket.closeReason();
  EXPECT_EQ(got[0], "hello");
  EXPECT_EQ(got[1], std::string(300, 'x'));
  ASSERT_TRUE(socket.sendText(std::string(200, 'y')));
  socket.close(1000, "done");
  // The result is not checked. CraftedServer sends no close frame in reply, and the polls are
  // there to let the client's frames go out before received() stops the server.
  pollUntil({&socket}, [&] { return socket.state() == WebSocket::State::Closed; });
  const auto frames = clientFrames(server.received());
  ASSERT_GE(frames.size(), 3u);
  // The pong comes first, as the ping was handled before the text was sent, and it carries the
  // ping's own payload back.
  EXPECT_EQ(frames[0], std::make_pair(0xA, std::string("p1")));
  EXPECT_EQ(frames[1], std::make_pair(0x1, std::string(200, 'y')));
  EXPECT_EQ(frames[2].first, 0x8);
}

TEST(WebSocket, ServerFaultsCloseTheConnectionWithTheirCode) {
  struct Case {
    const char* name;
    std::string bytes;
    int code;
    const char* words;
  };
  // 0xC1 is a whole text frame, 0x81, with the reserved bit 0x40 added. The close payload starts
  // with its code, high byte first: 0x0F 0xA1 is 15 * 256 + 161 = 4001. The 126-byte ping is one
  // byte over what a control frame may hold.
  const Case cases[] = {
      {"masked frame", frame(0x81, "hi", true), 1002, "masked"},
      {"binary message", frame(0x82, "\x01\x02"), 1003, "binary"},
      {"too large", frame(0x81, std::string(200, 'z')), 1009, "too large"},
      {"continuation of nothing", frame(0x80, "x"), 1002, "continued no message"},
      {"reserved bits", frame(0xC1, "x"), 1002, "reserved"},
      {"long ping", frame(0x89, std::string(126, 'p')), 1002, "control"},
      {"server closes", frame(0x88, std::string("\x0f\xa1", 2) + "bye"), 4001, "bye"},
      {"stream cut", frame(0x81, "last"), 1006, "without closing"},
  };
  for (const Case& c : cases) {
    CraftedServer server(c.bytes);
    WebSocket::Limits limits;
    // Below the 200 bytes of the too large case. The long ping is over it as well, yet must end
    // with 1002, so the rule for control frames has to win over the size limit.
    limits.maxMessageBytes = 100;
    WebSocket socket(limits);
    ASSERT_TRUE(socket.open(server.url()));
    if (std::string(c.name) == "stream cut") {
      // Waits for the message first, so that the server's side is cut only once the client is
      // known to have read it. 1006 is never sent in a frame; it is the client's own word for a
      // connection that ended without one.
      ASSERT_TRUE(pollUntil({&socket}, [&] { return !socket.receive().empty(); })) << c.name;
      server.received();  // the server ends its side without a close frame
    }
    ASSERT_TRUE(pollUntil({&socket}, [&] { return socket.state() == WebSocket::State::Closed; }))
        << c.name;
    EXPECT_EQ(socket.closeCode(), c.code) << c.name << ": " << socket.closeReason();
    EXPECT_NE(socket.closeReason().find(c.words), std::string::npos)
        << c.name << ": " << socket.closeReason();
    EXPECT_FALSE(socket.sendText("after")) << c.name;
  }
}

TEST(WebSocket, ConnectionsThatNeverOpenEndWithAReason) {
  {
    CraftedServer server("", true, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    WebSocket socket;
    // open() only starts the connection and answers true; the refusal shows later, while polling.
    ASSERT_TRUE(socket.open(server.url()));
    ASSERT_TRUE(pollUntil({&socket}, [&] { return socket.state() == WebSocket::State::Closed; }));
    EXPECT_NE(socket.closeReason().find("refused the WebSocket handshake"), std::string::npos);
  }
  {
    // Answers 101 as it should, but with an accept value that does not fit the client's key.
    CraftedServer server("", false);
    WebSocket socket;
    ASSERT_TRUE(socket.open(server.url()));
    ASSERT_TRUE(pollUntil({&socket}, [&] { return socket.state() == WebSocket::State::Closed; }));
    EXPECT_NE(socket.closeReason().find("not a WebSocket handshake"), std::string::npos);
  }
  {
    // A port nobody listens on: the one a crafted server had, once it is gone.
    std::string url;
    { url = CraftedServer("").url(); }
    WebSocket socket;
    // The temporary server is gone by the end of its own statement, its listener closed, so
    // nothing accepts on this port. The address itself is sound, so open() still answers true.
    ASSERT_TRUE(socket.open(url));
    ASSERT_TRUE(pollUntil({&socket}, [&] { return socket.state() == WebSocket::State::Closed; }));
    EXPECT_NE(socket.closeReason().find("cannot connect"), std::string::npos) << socket.closeReason();
  }
  {
    WebSocket socket;
    // An address that cannot be used is refused at once: open() answers false and the state is
    // Closed without any poll.
    EXPECT_FALSE(socket.open("http://127.0.0.1:1/"));
    EXPECT_EQ(socket.state(), WebSocket::State::Closed);
    EXPECT_NE(socket.closeReason().find("not a ws://"), std::string::npos);
    WebSocket secure;
    // parseWsUrl accepts wss addresses, as the table above shows; it is the client that turns them
    // down, with a reason of its own.
    EXPECT_FALSE(secure.open("wss://127.0.0.1:1/"));
    EXPECT_NE(secure.closeReason().find("use a ws:// address"), std::string::npos);
  }
  {
    // Open, then nothing at all comes: the connection is taken as lost.
    CraftedServer server("");
    WebSocket::Limits limits;
    // Far shorter than the five seconds pollUntil allows. The server has to stay alive to the end
    // of the block, or its closing would end the connection for another reason.
    limits.silenceTimeout = 200ms;
    WebSocket socket(limits);
    ASSERT_TRUE(socket.open(server.url()));
    ASSERT_TRUE(pollUntil({&socket}, [&] { return socket.state() == WebSocket::State::Open; }));
    ASSERT_TRUE(pollUntil({&socket}, [&] { return socket.state() == WebSocket::State::Closed; }));
    EXPECT_NE(socket.closeReason().find("silent"), std::string::npos);
  }
}

TEST(WebSocket, TwoClientsMeetAndTalkThroughTheRelay) {
  ragbox::test::RelayProcess relay;
  ASSERT_TRUE(relay.running()) << relay.problem();
  WebSocket host, guest;
  ASSERT_TRUE(host.open(relay.url()));
  ASSERT_TRUE(pollUntil({&host}, [&] { return host.state() == WebSocket::State::Open; }))
      << host.closeReason();
  ASSERT_TRUE(host.sendText(R"({"t":"create"})"));
  std::vector<std::string> hostGot, guestGot;
  // Called from within the conditions, as messages arrive only through polling. It also runs
  // before guest is opened, so receive() must cope with a socket that has no connection yet.
  auto gather = [&] {
    for (std::string& m : host.receive()) hostGot.push_back(m);
    for (std::string& m : guest.receive()) guestGot.push_back(m);
  };
  ASSERT_TRUE(pollUntil({&host}, [&] { gather(); return !hostGot.empty(); }));
  const std::string room = hostGot[0];
  // 8 is the length of "code":" with its quotes and colon, and the room code is the six characters
  // after it.
  const std::size_t codeAt = room.find("\"code\":\"") + 8;
  const std::string code = room.substr(codeAt, 6);
  ASSERT_TRUE(guest.open(relay.url()));
  ASSERT_TRUE(pollUntil({&guest}, [&] { return guest.state() == WebSocket::State::Open; }));
  ASSERT_TRUE(guest.sendText(R"({"t":"join","code":")" + code + "\"}"));
  // Both sockets are polled, since each side waits for its own messages and only polled sockets
  // move on.
  ASSERT_TRUE(pollUntil({&host, &guest}, [&] { gather(); return hostGot.size() == 2 && guestGot.size() == 2; }));
  EXPECT_EQ(hostGot[1], R"({"t":"peer","state":"joined"})");
  // A message longer than 125 bytes takes the longer length field both ways.
  const std::string big(3000, 'q');
  // With the 22 characters around it the text is 3022 bytes, sent as 126, 0x0B, 0xCE.
  ASSERT_TRUE(guest.sendText(R"({"t":"send","data":")" + big + "\"}"));
  ASSERT_TRUE(host.sendText(R"({"t":"ping","id":4})"));
  ASSERT_TRUE(pollUntil({&host, &guest}, [&] { gather(); return hostGot.size() == 4; }));
  EXPECT_EQ(hostGot[2], R"({"t":"data","data":")" + big + "\"}");
  EXPECT_EQ(hostGot[3], R"({"t":"pong","id":4})");
  // The guest leaves cleanly; the host hears it is away.
  guest.close();
  // The guest is still polled after close(), so that its closing can finish and its state be
  // checked below.
  ASSERT_TRUE(pollUntil({&host, &guest}, [&] { gather(); return hostGot.size() == 5; }));
  EXPECT_EQ(guest.state(), WebSocket::State::Closed);
  EXPECT_EQ(hostGot[4], R"({"t":"peer","state":"away"})");
  // The relay going away ends the host's connection too.
  relay.kill();
  ASSERT_TRUE(pollUntil({&host}, [&] { return host.state() == WebSocket::State::Closed; }));
  // Only some reason is asked for, as this test does not fix how the client words the loss of a
  // killed relay.
  EXPECT_FALSE(host.closeReason().empty());
}

}  // namespace
