/*
 * Speaks the client side of a WebSocket over a non-blocking TCP socket, driven by repeated calls
 * to poll. Each poll carries the connection as far as it can go without waiting: name lookup,
 * connect, HTTP upgrade, then frames, whose finished text messages gather in an inbox until
 * receive takes them. Outgoing frames go through one byte buffer that is flushed as the socket
 * accepts it. Every ending passes through fail, which shuts the socket and keeps the first reason
 * given. Only the name lookup may run on another thread, and it shares nothing but its own result.
 */
#include "platform/net/web_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "platform/net/ws_handshake.h"
#include "platform/net/ws_url.h"

namespace rb::net {

// Named rather than anonymous: the socket's state below holds a lookup, and a class declared in
// a header may not hold a member of a type with internal linkage once files are compiled in
// batches.
namespace socket_detail {

using Clock = std::chrono::steady_clock;

// The answer of a name lookup that runs on a thread of its own, so a slow resolver never holds
// up a frame. The thread owns a share of it and may outlive the socket that asked.
struct Lookup {
  // Guards the fields below while the lookup thread may still write them.
  std::mutex mutex;
  bool done = false;
  std::vector<sockaddr_storage> addresses;
  // Runs parallel to addresses: entry i is the true length of address i, which connect needs
  // because IPv4 and IPv6 addresses differ in size.
  std::vector<socklen_t> lengths;
  std::string error;
};

// The lock is taken only after getaddrinfo returns, so a poll that looks at the result never waits
// for the resolver. The flags choose between parsing a literal address and a real lookup.
void resolveInto(Lookup& lookup, const std::string& host, int port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  std::lock_guard<std::mutex> lock(lookup.mutex);
  if (rc != 0) {
    lookup.error = ::gai_strerror(rc);
  } else {
    for (addrinfo* a = found; a; a = a->ai_next) {
      sockaddr_storage s{};
      std::memcpy(&s, a->ai_addr, a->ai_addrlen);
      lookup.addresses.push_back(s);
      lookup.lengths.push_back(a->ai_addrlen);
    }
    ::freeaddrinfo(found);
  }
  // Set last and under the lock, so whoever sees it true also sees the full list or the error, and
  // nothing is written afterwards.
  lookup.done = true;
}

std::string lower(std::string text) {
  for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

std::string trim(const std::string& text) {
  std::size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return text.substr(a, b - a);
}

}  // namespace socket_detail

using namespace socket_detail;

struct WebSocket::Impl {
  // The step of the work, finer than the state callers see. State Connecting spans Resolving,
  // Connecting and Handshake; Open and Closing both run in Frames; a socket that is idle or closed
  // has None.
  enum class Phase { None, Resolving, Connecting, Handshake, Frames };

  Limits limits;
  State state = State::Idle;
  Phase phase = Phase::None;
  std::string reason;
  int code = 0;
  WsUrl url;
  int fd = -1;
  std::shared_ptr<Lookup> lookup;
  // The next address to try. It only moves forward, so each address gets one attempt.
  std::size_t nextAddress = 0;
  Clock::time_point connectDeadline;
  Clock::time_point lastHeard;
  Clock::time_point closeDeadline;
  // The key sent in the handshake, kept to check the server's answer against it.
  std::string key;
  std::string out;
  // Bytes received but not yet parsed; it may end in the middle of a header or a frame.
  std::string in;
  // The fragments of an unfinished message so far; it reaches the inbox only when the last one
  // arrives.
  std::string message;
  bool inMessage = false;
  bool closeSent = false;
  bool ended = false;  // the server shut its side of the stream
  std::vector<std::string> inbox;
  std::mt19937 random{std::random_device{}()};

  ~Impl() { closeFd(); }

  void closeFd() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Ends the connection at once, without a close frame. A socket already closed keeps its first
  // reason and code, so a caller may flush, which can fail by itself, and then call this without
  // hiding the earlier cause. The inbox is left alone, so messages that came before the end can
  // still be received. The default code 1006 is the protocol's code for a connection lost without
  // a close frame.
  void fail(const std::string& why, int closeCode = 1006) {
    closeFd();
    if (state != State::Closed) {
      reason = why;
      code = closeCode;
    }
    state = State::Closed;
    phase = Phase::None;
  }

  // Appends one whole frame to the output buffer without sending it. The final bit is always set,
  // so messages go out unfragmented. The length takes the shortest of three forms, highest byte
  // first: 5 bytes of text begin 0x81 0x85, while 300 bytes begin 0x81 0xFE 0x01 0x2C, where 126
  // in the low seven bits announces a 16-bit length.
  void queueFrame(int opcode, std::string_view payload) {
    std::string frame;
    frame += char(0x80 | opcode);
    const std::size_t n = payload.size();
    if (n < 126) {
      frame += char(0x80 | n);
    } else if (n <= 0xffff) {
      frame += char(0x80 | 126);
      frame += char((n >> 8) & 0xff);
      frame += char(n & 0xff);
    } else {
      frame += char(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) frame += char((std::uint64_t(n) >> shift) & 0xff);
    }
    // A client masks every frame with a fresh key, as the protocol requires, so that no proxy
    // on the way can be fooled by a payload that looks like a request of its own.
    const std::uint32_t maskWord = random();
    char mask[4] = {char(maskWord >> 24), char(maskWord >> 16), char(maskWord >> 8), char(maskWord)};
    frame.append(mask, 4);
    const std::size_t start = frame.size();
    frame.append(payload.data(), payload.size());
    for (std::size_t i = 0; i < n; ++i) frame[start + i] = char(frame[start + i] ^ mask[i % 4]);
    out += frame;
  }

  // Does nothing before the handshake is done or when a close frame has already been queued, since
  // only one may be sent. The code leads the payload, high byte first: 1000 becomes 0x03 0xE8.
  void sendClose(int closeCode, const std::string& why) {
    if (closeSent || phase != Phase::Frames) return;
    std::string payload;
    payload += char((closeCode >> 8) & 0xff);
    payload += char(closeCode & 0xff);
    // A control frame holds at most 125 bytes; the two of the code and 120 of text make 122.
    payload += why.substr(0, 120);
    queueFrame(0x8, payload);
    closeSent = true;
    closeDeadline = Clock::now() + std::chrono::seconds(2);
  }

  // Ends the connection because the server broke the protocol: a close frame with the code,
  // sent if it can be, then the socket is shut.
  void protocolFault(int closeCode, const std::string& why) {
    sendClose(closeCode, why);
    flush();
    fail(why, closeCode);
  }

  // Tries the remaining addresses in order until one connects or is under way, and fails when the
  // list runs out. It reads the lookup without the lock, which holds because poll calls it only
  // after seeing done.
  void startNextAddress() {
    while (nextAddress < lookup->addresses.size()) {
      const sockaddr_storage& address = lookup->addresses[nextAddress];
      const socklen_t length = lookup->lengths[nextAddress];
      ++nextAddress;
      // Non-blocking, so connect usually answers EINPROGRESS and a later poll learns the outcome.
      fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) continue;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
      if (rc == 0 || errno == EINPROGRESS) {
        phase = Phase::Connecting;
        return;
      }
      closeFd();
    }
    fail("cannot connect to " + url.host + ":" + std::to_string(url.port) + ": " +
         std::strerror(errno ? errno : ECONNREFUSED));
  }

  // The key is 16 random bytes in base64, 24 characters. An IPv6 host needs brackets in the Host
  // header so that its colons are not taken for the port's: "::1" on port 9000 becomes
  // "[::1]:9000".
  void startHandshake() {
    std::string keyBytes;
    for (int i = 0; i < 16; ++i) keyBytes += char(random() & 0xff);
    key = base64Encode(keyBytes);
    const bool v6 = url.host.find(':') != std::string::npos;
    const std::string host = (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
    out = "GET " + url.path + " HTTP/1.1\r\nHost: " + host +
          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
          "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    phase = Phase::Handshake;
  }

  // Writes what the socket takes now; false when the connection broke.
  bool flush() {
    while (!out.empty() && fd >= 0) {
      // Without MSG_NOSIGNAL, writing to a connection the other side has dropped would raise
      // SIGPIPE, which by default ends the process.
      const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      if (n > 0) {
        out.erase(0, std::size_t(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n < 0 && errno == EINTR) continue;
      fail(std::string("the connection broke: ") + std::strerror(errno));
      return false;
    }
    return true;
  }

  // Reads what has arrived, at most a bounded amount a frame so one frame's work stays small.
  // The end of the stream is only noted: the frames before it are read first.
  void readSome() {
    char buffer[16384];
    std::size_t total = 0;
    // The limit is 4 MiB, checked before each read, so a poll can pass it by less than one buffer.
    // What is left waits in the system for the next poll.
    while (fd >= 0 && !ended && total < (std::size_t(4) << 20)) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        in.append(buffer, std::size_t(n));
        total += std::size_t(n);
        lastHeard = Clock::now();
        continue;
      }
      if (n == 0) {
        ended = true;
        return;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EINTR) continue;
      fail(std::string("the connection broke: ") + std::strerror(errno));
      return;
    }
  }

  // Waits until the blank line that ends the answer has arrived, then requires status 101 and all
  // three headers. Reading is tried again from the start of the buffer on each poll until then.
  void readHandshake() {
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (in.size() > 16384) fail("the server's answer to the handshake is too long");
      return;
    }
    const std::string head = in.substr(0, end);
    // Removes only the answer itself: the server may send its first frames right behind it, and
    // those bytes must stay for readFrames.
    in.erase(0, end + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string status = head.substr(0, lineEnd);
    if (status.rfind("HTTP/1.1 101", 0) != 0) {
      fail("the server refused the WebSocket handshake (" + status.substr(0, 80) + ")");
      return;
    }
    bool upgrade = false, connection = false, accepted = false;
    std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
      std::size_t next = head.find("\r\n", at);
      if (next == std::string::npos) next = head.size();
      const std::string line = head.substr(at, next - at);
      at = next + 2;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = lower(trim(line.substr(0, colon)));
      const std::string value = trim(line.substr(colon + 1));
      if (name == "upgrade") upgrade = lower(value) == "websocket";
      // Connection may hold a list, such as "keep-alive, Upgrade", so the word is searched for.
      // The accept value is compared exactly, because case matters in base64.
      if (name == "connection") connection = lower(value).find("upgrade") != std::string::npos;
      if (name == "sec-websocket-accept") accepted = value == webSocketAccept(key);
    }
    if (!upgrade || !connection || !accepted) {
      fail("the server's handshake is not a WebSocket handshake");
      return;
    }
    phase = Phase::Frames;
    state = State::Open;
    lastHeard = Clock::now();
    readFrames();
  }

  // Takes whole frames off the front of the buffer until one is incomplete or the connection ends.
  // Nothing is removed before the frame is complete, so an early return simply parses the same
  // header again on the next poll.
  void readFrames() {
    while (phase == Phase::Frames) {
      if (in.size() < 2) return;
      const auto b0 = std::uint8_t(in[0]);
      const auto b1 = std::uint8_t(in[1]);
      const bool fin = b0 & 0x80;
      const int opcode = b0 & 0x0f;
      if (b0 & 0x70) return protocolFault(1002, "the server sent a frame with reserved bits");
      if (b1 & 0x80) return protocolFault(1002, "the server sent a masked frame");
      std::uint64_t length = b1 & 0x7f;
      std::size_t header = 2;
      if (length == 126) {
        if (in.size() < 4) return;
        // The bytes go through uint8_t because char may be signed and would spread its sign bit.
        // 0x01 0x2C gives 256 + 44 = 300.
        length = (std::uint64_t(std::uint8_t(in[2])) << 8) | std::uint8_t(in[3]);
        header = 4;
      } else if (length == 127) {
        if (in.size() < 10) return;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | std::uint8_t(in[2 + i]);
        header = 10;
      }
      // Control frames may arrive between the fragments of a message, so their cases leave message
      // and inMessage alone. "he" without the final bit, a ping, then a final "llo" still delivers
      // "hello".
      const bool control = opcode >= 0x8;
      if (control && (!fin || length > 125))
        return protocolFault(1002, "the server sent a broken control frame");
      if (!control && message.size() + length > limits.maxMessageBytes)
        return protocolFault(1009, "the server sent a message that is too large");
      if (in.size() < header + length) return;
      const std::string payload = in.substr(header, std::size_t(length));
      in.erase(0, header + std::size_t(length));
      switch (opcode) {
        case 0x1:
          if (inMessage) return protocolFault(1002, "the server started a message inside another");
          message = payload;
          inMessage = !fin;
          if (fin) inbox.push_back(std::move(message)), message.clear();
          break;
        case 0x0:
          if (!inMessage) return protocolFault(1002, "the server continued no message");
          message += payload;
          if (fin) {
            inbox.push_back(std::move(message));
            message.clear();
            inMessage = false;
          }
          break;
        case 0x2:
          return protocolFault(1003, "the server sent a binary message");
        case 0x8: {
          // 1005 stands for a close frame without a code. It is for reporting only and may not be
          // sent, so the answer below uses 1000 instead.
          int closeCode = 1005;
          std::string why;
          if (payload.size() >= 2) {
            closeCode = (std::uint8_t(payload[0]) << 8) | std::uint8_t(payload[1]);
            why = payload.substr(2);
          }
          const std::string words =
              "the server closed the connection (" + std::to_string(closeCode) +
              (why.empty() ? std::string() : ": " + why) + ")";
          // This side asked first and its close frame is already queued, so the server's frame is
          // the answer, and the reason and code given to close are the ones reported.
          if (state == State::Closing) {
            flush();
            fail(reason.empty() ? words : reason, code ? code : closeCode);
          } else {
            // Answer the close as the protocol asks, then the connection is over.
            sendClose(closeCode == 1005 ? 1000 : closeCode, std::string());
            flush();
            fail(words, closeCode);
          }
          return;
        }
        case 0x9:
          // A ping is answered with its own payload; the flush after readFrames in poll sends it.
          queueFrame(0xA, payload);
          break;
        case 0xA:
          break;
        default:
          return protocolFault(1002, "the server sent a frame of an unknown kind");
      }
    }
  }

  // The phases are tested one after another rather than as alternatives, so a single call can pass
  // through several of them when nothing has to be waited for.
  void poll() {
    const Clock::time_point now = Clock::now();
    if (phase == Phase::Resolving) {
      bool done = false;
      bool found = false;
      std::string error;
      {
        std::lock_guard<std::mutex> guard(lookup->mutex);
        done = lookup->done;
        found = !lookup->addresses.empty();
        error = lookup->error;
      }
      if (done && (!found || !error.empty())) {
        fail("cannot find the host " + url.host + ": " + (error.empty() ? "no address" : error));
        return;
      }
      if (done) startNextAddress();
    }
    if (phase == Phase::Connecting) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 0) > 0) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
          closeFd();
          // Set after closeFd, which may change errno, so that startNextAddress can name this
          // error if no address is left.
          errno = error;
          startNextAddress();
        } else {
          startHandshake();
        }
      }
    }
    if (phase == Phase::Handshake || phase == Phase::Frames) {
      if (!flush()) return;
      readSome();
      if (phase == Phase::Handshake) readHandshake();
      if (phase == Phase::Frames) readFrames();
      if (phase == Phase::Frames) flush();
      // Checked after the frames are read, so a close frame that came just before the end of the
      // stream still supplies the reason. Once this side has asked to close, the end of the stream
      // counts as the answer.
      if (ended && phase != Phase::None) {
        if (state == State::Closing)
          fail(reason, code ? code : 1000);
        else
          fail("the server ended the connection without closing it");
      }
    }
    // One deadline covers the lookup, every address tried and the handshake, since the state stays
    // Connecting through all of them.
    if (state == State::Connecting && now > connectDeadline) {
      fail("no connection to " + url.host + ":" + std::to_string(url.port) + " within " +
           std::to_string(limits.connectTimeout.count() / 1000) + " s");
    }
    // Any received bytes count as a sign of life, pings and pongs included. A timeout of zero
    // turns the check off.
    if (state == State::Open && limits.silenceTimeout.count() > 0 &&
        now - lastHeard > limits.silenceTimeout) {
      fail("the connection went silent");
    }
    if (state == State::Closing && now > closeDeadline) fail(reason, code ? code : 1000);
  }
};

WebSocket::WebSocket() : WebSocket(Limits{}) {}
WebSocket::WebSocket(Limits limits) : impl_(std::make_unique<Impl>()) { impl_->limits = limits; }
WebSocket::~WebSocket() = default;

// True means only that the attempt began: the poll at the end may already have failed it, so the
// state tells the outcome. A second call fails the socket, ending a connection that is still live.
bool WebSocket::open(const std::string& text) {
  Impl& s = *impl_;
  if (s.state != State::Idle) {
    s.fail("a socket opens once");
    return false;
  }
  std::string problem;
  if (!parseWsUrl(text, s.url, problem)) {
    s.fail(problem);
    return false;
  }
  if (s.url.secure) {
    s.fail("wss:// needs encryption, which this client does not speak; use a ws:// address (a relay "
           "on this machine or the local network)");
    return false;
  }
  s.state = State::Connecting;
  s.phase = Impl::Phase::Resolving;
  s.connectDeadline = Clock::now() + s.limits.connectTimeout;
  s.lookup = std::make_shared<Lookup>();
  // An address needs no lookup and is taken at once; a name is looked up on a thread of its
  // own, since the system's resolver may wait on the network.
  resolveInto(*s.lookup, s.url.host, s.url.port, AI_NUMERICHOST);
  if (!s.lookup->error.empty()) {
    // A fresh result is needed because the failed one is already marked done, and poll would
    // report its error at once. The thread gets copies of the host and port and a share of the
    // result, as the socket may be gone before it finishes.
    s.lookup = std::make_shared<Lookup>();
    std::thread([lookup = s.lookup, host = s.url.host, port = s.url.port] {
      resolveInto(*lookup, host, port, AI_ADDRCONFIG);
    }).detach();
  }
  s.poll();
  return true;
}

void WebSocket::poll() { impl_->poll(); }

// True means the text was queued and the connection still stood after the flush, not that the
// server has it. A full queue refuses the text but keeps the connection, so the caller may try
// again after later polls.
bool WebSocket::sendText(const std::string& text) {
  Impl& s = *impl_;
  if (s.state != State::Open || s.closeSent) return false;
  if (s.out.size() + text.size() > s.limits.maxQueuedBytes) return false;
  s.queueFrame(0x1, text);
  s.flush();
  return s.state == State::Open;
}

std::vector<std::string> WebSocket::receive() {
  std::vector<std::string> messages;
  messages.swap(impl_->inbox);
  return messages;
}

// An open connection turns to Closing and needs further polls until the server answers or two
// seconds pass. One not yet open closes at once, and one already closing or closed keeps its first
// reason.
void WebSocket::close(int code, const std::string& reason) {
  Impl& s = *impl_;
  if (s.state == State::Open) {
    s.sendClose(code, reason);
    s.reason = reason.empty() ? "closed by the game" : reason;
    s.code = code;
    s.state = State::Closing;
    s.flush();
  } else if (s.state == State::Connecting || s.state == State::Idle) {
    s.fail(reason.empty() ? "closed by the game" : reason, code);
  }
}

WebSocket::State WebSocket::state() const { return impl_->state; }
std::string WebSocket::closeReason() const { return impl_->reason; }
int WebSocket::closeCode() const { return impl_->code; }

}  // namespace rb::net
