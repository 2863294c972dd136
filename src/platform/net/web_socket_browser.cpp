#include <emscripten/websocket.h>

#include <cstring>

#include "platform/net/web_socket.h"
#include "platform/net/ws_url.h"

namespace rb::net {

// The page's WebSocket: the browser connects, frames and answers pings itself, and its events
// arrive between frames on the one thread the game runs on. poll() only checks the timeout.
struct WebSocket::Impl {
  Limits limits;
  State state = State::Idle;
  std::string reason;
  int code = 0;
  EMSCRIPTEN_WEBSOCKET_T socket = 0;
  std::vector<std::string> inbox;
  std::chrono::steady_clock::time_point connectDeadline;

  ~Impl() { release(); }

  void release() {
    if (socket > 0) {
      // The callbacks point at this object, which is about to go: they are cleared first.
      emscripten_websocket_set_onopen_callback(socket, nullptr, nullptr);
      emscripten_websocket_set_onmessage_callback(socket, nullptr, nullptr);
      emscripten_websocket_set_onerror_callback(socket, nullptr, nullptr);
      emscripten_websocket_set_onclose_callback(socket, nullptr, nullptr);
      unsigned short readyState = 0;
      emscripten_websocket_get_ready_state(socket, &readyState);
      if (readyState < 2) emscripten_websocket_close(socket, 1000, "");
      emscripten_websocket_delete(socket);
    }
    socket = 0;
  }

  void fail(const std::string& why, int closeCode) {
    if (state != State::Closed) {
      reason = why;
      code = closeCode;
    }
    state = State::Closed;
    release();
  }

  static EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent*, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->state == State::Connecting) self->state = State::Open;
    return EM_TRUE;
  }

  static EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (!e->isText) {
      self->fail("the server sent a binary message", 1003);
      return EM_TRUE;
    }
    // The count of a text message includes its terminating zero.
    const std::size_t length = strnlen(reinterpret_cast<const char*>(e->data), e->numBytes);
    if (length > self->limits.maxMessageBytes) {
      self->fail("the server sent a message that is too large", 1009);
      return EM_TRUE;
    }
    self->inbox.emplace_back(reinterpret_cast<const char*>(e->data), length);
    return EM_TRUE;
  }

  static EM_BOOL onError(int, const EmscriptenWebSocketErrorEvent*, void* user) {
    auto* self = static_cast<Impl*>(user);
    // The close event that follows carries the code; the error alone says nothing more.
    if (self->reason.empty()) self->reason = "the connection failed";
    return EM_TRUE;
  }

  static EM_BOOL onClose(int, const EmscriptenWebSocketCloseEvent* e, void* user) {
    auto* self = static_cast<Impl*>(user);
    std::string words;
    if (self->state == State::Closing) {
      words = self->reason;
    } else if (self->state == State::Connecting) {
      words = "cannot connect to the server";
    } else {
      words = "the server closed the connection (" + std::to_string(e->code) +
              (e->reason[0] ? std::string(": ") + e->reason : std::string()) + ")";
    }
    self->fail(words, e->code);
    return EM_TRUE;
  }
};

WebSocket::WebSocket() : WebSocket(Limits{}) {}
WebSocket::WebSocket(Limits limits) : impl_(std::make_unique<Impl>()) { impl_->limits = limits; }
WebSocket::~WebSocket() = default;

bool WebSocket::open(const std::string& text) {
  Impl& s = *impl_;
  if (s.state != State::Idle) {
    s.fail("a socket opens once", 1006);
    return false;
  }
  WsUrl url;
  std::string problem;
  if (!parseWsUrl(text, url, problem)) {
    s.fail(problem, 1006);
    return false;
  }
  if (!emscripten_websocket_is_supported()) {
    s.fail("this browser has no WebSocket", 1006);
    return false;
  }
  EmscriptenWebSocketCreateAttributes attributes;
  emscripten_websocket_init_create_attributes(&attributes);
  attributes.url = text.c_str();
  attributes.protocols = nullptr;
  attributes.createOnMainThread = EM_TRUE;
  const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
  if (socket <= 0) {
    s.fail("the browser refused to open " + text, 1006);
    return false;
  }
  s.socket = socket;
  s.state = State::Connecting;
  s.connectDeadline = std::chrono::steady_clock::now() + s.limits.connectTimeout;
  emscripten_websocket_set_onopen_callback(socket, &s, &Impl::onOpen);
  emscripten_websocket_set_onmessage_callback(socket, &s, &Impl::onMessage);
  emscripten_websocket_set_onerror_callback(socket, &s, &Impl::onError);
  emscripten_websocket_set_onclose_callback(socket, &s, &Impl::onClose);
  return true;
}

void WebSocket::poll() {
  Impl& s = *impl_;
  if (s.state == State::Connecting && std::chrono::steady_clock::now() > s.connectDeadline)
    s.fail("no connection to the server within " +
               std::to_string(s.limits.connectTimeout.count() / 1000) + " s",
           1006);
}

bool WebSocket::sendText(const std::string& text) {
  Impl& s = *impl_;
  if (s.state != State::Open) return false;
  unsigned long long buffered = 0;
  emscripten_websocket_get_buffered_amount(s.socket, &buffered);
  if (buffered + text.size() > s.limits.maxQueuedBytes) return false;
  return emscripten_websocket_send_utf8_text(s.socket, text.c_str()) == EMSCRIPTEN_RESULT_SUCCESS;
}

std::vector<std::string> WebSocket::receive() {
  std::vector<std::string> messages;
  messages.swap(impl_->inbox);
  return messages;
}

void WebSocket::close(int code, const std::string& reason) {
  Impl& s = *impl_;
  if (s.state == State::Open) {
    s.state = State::Closing;
    s.reason = reason.empty() ? "closed by the game" : reason;
    s.code = code;
    emscripten_websocket_close(s.socket, static_cast<unsigned short>(code), reason.c_str());
  } else if (s.state == State::Connecting || s.state == State::Idle) {
    s.fail(reason.empty() ? "closed by the game" : reason, code);
  }
}

WebSocket::State WebSocket::state() const { return impl_->state; }
std::string WebSocket::closeReason() const { return impl_->reason; }
int WebSocket::closeCode() const { return impl_->code; }

}  // namespace rb::net
