#include "app/online/relay_link.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/core/json.h"
#include "platform/core/log.h"

namespace ragbox::app {

namespace {

using Clock = std::chrono::steady_clock;

// The relay's reasons for refusing, in words for the player.
std::string refusalWords(const std::string& reason, const std::string& code) {
  if (reason == "room not found") return "No room has the code " + code + ".";
  if (reason == "room full") return "Room " + code + " already has two players.";
  if (reason == "rate limited") return "Too many tries. Wait a minute and try again.";
  if (reason == "malformed" || reason == "too large" || reason == "flooding")
    return "The relay refused this game's messages (" + reason + ").";
  return "The relay refused: " + reason + ".";
}

}  // namespace

std::string RelayLink::normalizeCode(const std::string& typed) {
  std::string code;
  for (char ch : typed) {
    if (ch == ' ' || ch == '-') continue;
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (!std::strchr(kCodeAlphabet, up) || up == '\0') return {};
    code += up;
  }
  return code.size() == 6 ? code : std::string();
}

RelayLink::RelayLink(std::string url, Options options)
    : url_(std::move(url)), options_(options), bucketTime_(Clock::now()) {}

RelayLink::~RelayLink() {
  if (socket_) socket_->close(1000, "left");
}

std::unique_ptr<RelayLink> RelayLink::createRoom(const std::string& relayUrl, Options options) {
  std::unique_ptr<RelayLink> link(new RelayLink(relayUrl, options));
  link->intent_ = Intent::Create;
  link->connect();
  return link;
}

std::unique_ptr<RelayLink> RelayLink::joinRoom(const std::string& relayUrl, const std::string& typed,
                                               Options options) {
  std::unique_ptr<RelayLink> link(new RelayLink(relayUrl, options));
  link->intent_ = Intent::Join;
  link->code_ = normalizeCode(typed);
  if (link->code_.empty()) {
    link->finish("A room code is six letters and digits, like K7QX2M.");
    return link;
  }
  link->connect();
  return link;
}

void RelayLink::connect() {
  socket_ = std::make_unique<rb::net::WebSocket>(options_.socket);
  sentHello_ = false;
  // A join or a return carries the code in the path, so that a load balancer in front of
  // several relays can send it to the relay that made the room; the relay ignores the path.
  std::string url = url_;
  if (!code_.empty()) {
    const std::size_t schemeEnd = url.find("://");
    const std::size_t pathStart = url.find('/', schemeEnd == std::string::npos ? 0 : schemeEnd + 3);
    if (pathStart == std::string::npos) url += '/';
    if (url.back() != '/') url += '/';
    url += code_;
  }
  if (!socket_->open(url)) {
    // An address that cannot be used ends the link at once, whatever the stage.
    finish("The relay address " + url_ + " cannot be used: " + socket_->closeReason());
  }
}

void RelayLink::finish(const std::string& why) {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  reason_ = why;
  rb::log::info("online: link closed: {}", why);
  if (socket_) socket_->close(1000, "done");
}

void RelayLink::close(const std::string& why) { finish(why); }

void RelayLink::breakConnection() {
  if (!socket_ || state_ == State::Closed) return;
  // A socket dropped without a close handshake is what a relay sees when a network fails.
  socket_.reset();
  onSocketLost();
}

void RelayLink::suspend() {
  if (suspended_ || state_ == State::Closed) return;
  suspended_ = true;
  // Before the relay gave a seat there is nothing to come back to: the link stays as it is.
  if (inRoom_ && socket_) {
    rb::log::info("online: the game is out of sight; leaving room {} for now", code_);
    socket_.reset();
    onSocketLost();
  }
}

void RelayLink::resume() {
  if (!suspended_) return;
  suspended_ = false;
  nextAttempt_ = Clock::now();
}

void RelayLink::onSocketLost() {
  if (state_ == State::Closed) return;
  if (!inRoom_) {
    const std::string words = socket_ ? socket_->closeReason() : std::string("connection lost");
    finish("Cannot reach the relay at " + url_ + " (" + words + ").");
    return;
  }
  if (!rejoining_) {
    rejoining_ = true;
    lostAt_ = Clock::now();
    rb::log::info("online: lost the relay, coming back to room {}", code_);
  }
  nextAttempt_ = Clock::now() + options_.retryEvery;
  socket_.reset();
  peerPresent_ = false;
  state_ = everOpen_ ? State::PeerAway : State::Connecting;
  reason_ = "Connection lost. Reconnecting...";
}

bool RelayLink::takeToken() {
  const Clock::time_point now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - bucketTime_).count();
  bucketTime_ = now;
  tokens_ = std::min(kRateBurst, tokens_ + seconds * kRatePerSecond);
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

bool RelayLink::sendRaw(const std::string& text) {
  if (!socket_ || socket_->state() != rb::net::WebSocket::State::Open) return false;
  if (text.size() > kMaxFrameBytes) return false;
  if (!takeToken()) return false;
  return socket_->sendText(text);
}

bool RelayLink::send(const std::string& message) {
  // Messages are only passed on while the other player is there; the relay would drop them
  // anyway, and the caller is told so it can keep them for later.
  if (state_ != State::Open) return false;
  const std::string frame = rb::Json{{"t", "send"}, {"data", message}}.dump(
      -1, ' ', false, rb::Json::error_handler_t::replace);
  return sendRaw(frame);
}

std::vector<std::string> RelayLink::receive() {
  // The match that owns the link knows it only as a PeerLink and reads it once a frame, so
  // reading moves the connection on too.
  poll();
  std::vector<std::string> messages;
  messages.swap(inbox_);
  return messages;
}

void RelayLink::handle(const std::string& text) {
  rb::Json message;
  try {
    message = rb::Json::parse(text);
  } catch (const rb::Json::exception&) {
    rb::log::error("online: the relay sent something that is not JSON; it is ignored");
    return;
  }
  if (!message.is_object() || !message.contains("t") || !message["t"].is_string()) {
    rb::log::error("online: the relay sent a message without a type; it is ignored");
    return;
  }
  const std::string t = message["t"];
  auto text_of = [&](const char* key) {
    const auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (t == "room") {
    const std::string code = text_of("code");
    const std::string token = text_of("token");
    const auto seat = message.find("seat");
    if (code.empty() || token.empty() || seat == message.end() || !seat->is_number_integer() ||
        (*seat != 0 && *seat != 1)) {
      rb::log::error("online: the relay's room message is incomplete; it is ignored");
      return;
    }
    code_ = code;
    token_ = token;
    seat_ = seat->get<int>();
    inRoom_ = true;
    if (rejoining_) {
      rejoining_ = false;
      rb::log::info("online: back in room {}", code_);
    }
    // Until the relay says the other player is there, the link is not open; after a return
    // that answer follows at once.
    state_ = everOpen_ ? State::PeerAway : State::Connecting;
    reason_ = "Waiting for the other player.";
    return;
  }
  if (t == "peer") {
    const std::string what = text_of("state");
    if (what == "joined" || what == "back") {
      peerPresent_ = true;
      if (inRoom_ && !rejoining_) {
        state_ = State::Open;
        everOpen_ = true;
        reason_.clear();
      }
    } else if (what == "away") {
      peerPresent_ = false;
      state_ = State::PeerAway;
      reason_ = "The other player lost the connection. Waiting for them to come back...";
    } else if (what == "gone") {
      const std::string why = text_of("reason");
      finish("The other player left" + (why.empty() ? std::string(".") : " (" + why + ")."));
    }
    return;
  }
  if (t == "data") {
    const auto data = message.find("data");
    // The other copy of the game sends texts; anything else is not from this game.
    if (data != message.end() && data->is_string()) inbox_.push_back(data->get<std::string>());
    return;
  }
  if (t == "pong") {
    const auto id = message.find("id");
    if (id != message.end() && id->is_number_unsigned() && id->get<std::uint64_t>() == pingOutstanding_ &&
        pingOutstanding_ != 0) {
      roundTripMs_ = std::chrono::duration<double, std::milli>(Clock::now() - pingSentAt_).count();
      pingOutstanding_ = 0;
    }
    return;
  }
  if (t == "error") {
    const std::string reason = text_of("reason");
    if (rejoining_) {
      // The seat is no longer kept: the window passed on the relay's clock, or the room went.
      finish("The connection was lost and the room is gone.");
    } else {
      finish(refusalWords(reason, code_));
    }
    return;
  }
  rb::log::debug("online: the relay sent a message of an unknown type '{}'", t);
}

void RelayLink::poll() {
  if (state_ == State::Closed) {
    if (socket_) socket_->poll();  // let the close handshake finish
    return;
  }
  const Clock::time_point now = Clock::now();
  if (rejoining_ && !socket_) {
    if (now - lostAt_ > options_.window) {
      finish("The connection to the relay was lost.");
      return;
    }
    if (now >= nextAttempt_ && !suspended_) connect();
    if (state_ == State::Closed) return;
  }
  if (!socket_) return;
  socket_->poll();
  using SocketState = rb::net::WebSocket::State;
  if (socket_->state() == SocketState::Open && !sentHello_) {
    rb::Json hello;
    if (rejoining_) hello = {{"t", "rejoin"}, {"code", code_}, {"token", token_}};
    else if (intent_ == Intent::Create) hello = {{"t", "create"}};
    else hello = {{"t", "join"}, {"code", code_}};
    sentHello_ = sendRaw(hello.dump());
    nextPing_ = now;
  }
  for (const std::string& text : socket_->receive()) {
    handle(text);
    if (state_ == State::Closed) return;
  }
  if (socket_->state() == SocketState::Closed) {
    onSocketLost();
    return;
  }
  if (socket_->state() == SocketState::Open && sentHello_ && now >= nextPing_) {
    // A ping still unanswered after its interval is given up: the next one measures afresh.
    pingOutstanding_ = ++pingId_;
    pingSentAt_ = now;
    if (!sendRaw(rb::Json{{"t", "ping"}, {"id", pingOutstanding_}}.dump())) pingOutstanding_ = 0;
    nextPing_ = now + options_.pingEvery;
  }
}

}  // namespace ragbox::app
