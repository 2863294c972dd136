#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "match/online/peer_link.h"
#include "platform/net/web_socket.h"

namespace ragbox::app {

// The link to the other player of an online match through the relay. It creates a room (the
// host) or joins one by its code, passes whole texts to the other player, measures the round
// trip to the relay, and when its own connection breaks it comes back to its seat on its own
// within the relay's window. poll() moves it on once a frame, and receive() polls first, so a
// match that only reads its messages each frame keeps it going; nothing in it waits.
class RelayLink : public match::PeerLink {
 public:
  struct Options {
    // How long the relay keeps a dropped seat; the link stops trying to come back after it.
    std::chrono::milliseconds window{10000};
    // Pause between two attempts to come back.
    std::chrono::milliseconds retryEvery{500};
    // How often the round trip to the relay is measured.
    std::chrono::milliseconds pingEvery{1000};
    rb::net::WebSocket::Limits socket;
  };

  // The relay's caps, which the link keeps to so that it is never dropped for breaking them.
  static constexpr std::size_t kMaxFrameBytes = 4096;
  static constexpr double kRatePerSecond = 150.0;
  static constexpr double kRateBurst = 300.0;

  // Opens a new room; its code is known once the relay answers (code()).
  static std::unique_ptr<RelayLink> createRoom(const std::string& relayUrl, Options options);
  static std::unique_ptr<RelayLink> createRoom(const std::string& relayUrl) {
    return createRoom(relayUrl, Options{});
  }
  // Joins the room with this code (letters in either case; spaces and dashes are ignored).
  static std::unique_ptr<RelayLink> joinRoom(const std::string& relayUrl, const std::string& code,
                                             Options options);
  static std::unique_ptr<RelayLink> joinRoom(const std::string& relayUrl, const std::string& code) {
    return joinRoom(relayUrl, code, Options{});
  }
  ~RelayLink() override;

  // Moves the connection on: the socket, the relay's answers, pings, and coming back after a
  // drop. Once a frame.
  void poll();

  bool send(const std::string& message) override;
  std::vector<std::string> receive() override;
  State state() const override { return state_; }
  std::string reason() const override { return reason_; }

  // The room's code ("" until the relay answered) and this player's seat (0 hosts, 1 joined;
  // -1 until known).
  const std::string& code() const { return code_; }
  int seat() const { return seat_; }
  // Whether this side's own connection broke and the link is coming back to its seat (rather
  // than the other player being away).
  bool reconnecting() const { return rejoining_; }
  // The last measured round trip to the relay in milliseconds; negative before the first.
  double roundTripMs() const { return roundTripMs_; }
  // Leaves the room for good: the other player is told once the relay sees the socket close.
  void close(const std::string& why = "You left the room.");
  // Ends the socket as a broken network would, without telling the relay (for fault tests and
  // the lab): the link then comes back as after any drop.
  void breakConnection();
  // The game stops getting frames (a page out of sight) or gets them again. While suspended,
  // a link in its room lets its connection go, as a broken network would, and does not come
  // back: the other player is told at once that this one is away, and the relay's window for
  // coming back runs for both, instead of the other game waiting on inputs that cannot come.
  // resume() comes back to the seat, or ends the link if the window has passed meanwhile.
  void suspend();
  void resume();
  bool suspended() const { return suspended_; }

  // A room code as the player may have typed it, made canonical: upper case, without spaces
  // or dashes. Empty when it is not six letters of the code alphabet.
  static std::string normalizeCode(const std::string& typed);
  static constexpr const char* kCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

 private:
  RelayLink(std::string url, Options options);
  void connect();
  void handle(const std::string& text);
  void finish(const std::string& why);
  void onSocketLost();
  bool sendRaw(const std::string& text);
  bool takeToken();

  enum class Intent { Create, Join };
  std::string url_;
  Options options_;
  Intent intent_ = Intent::Create;
  std::unique_ptr<rb::net::WebSocket> socket_;
  State state_ = State::Connecting;
  std::string reason_;
  std::string code_;
  std::string token_;
  int seat_ = -1;
  bool inRoom_ = false;        // the relay gave us a seat (we may come back to it)
  bool peerPresent_ = false;   // the other player is in the room and connected
  bool everOpen_ = false;      // both players have been in the room together
  bool rejoining_ = false;     // our socket broke and we are coming back
  bool sentHello_ = false;     // the current socket has sent its create, join or rejoin
  bool suspended_ = false;     // the game gets no frames; the link stays away until resume()
  std::chrono::steady_clock::time_point lostAt_;
  std::chrono::steady_clock::time_point nextAttempt_;
  std::chrono::steady_clock::time_point nextPing_;
  std::chrono::steady_clock::time_point bucketTime_;
  double tokens_ = kRateBurst;
  std::uint64_t pingId_ = 0;
  std::chrono::steady_clock::time_point pingSentAt_;
  std::uint64_t pingOutstanding_ = 0;
  double roundTripMs_ = -1.0;
  std::vector<std::string> inbox_;
};

}  // namespace ragbox::app
