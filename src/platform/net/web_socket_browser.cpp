#include <emscripten.h>

#include "platform/net/web_socket.h"
#include "platform/net/ws_url.h"

namespace rb::net {

namespace {

// The page's WebSocket, kept on the page's side in a table by number. Its events are queued
// there and the game takes them in poll(), between frames, so no browser event ever calls into
// the game (nor into a socket object that has gone). Every call that can throw in the browser
// (the constructor refuses an address it cannot parse, one with a fragment, and a plain ws://
// one on a page served over HTTPS; close() refuses some codes and long reasons) is caught here
// and turned into words, since an exception that reached the game's code would stop the page.
// clang-format off
EM_JS(int, ragbox_ws_open, (const char* url, char* why, int room), {
  var table = Module.ragboxSockets || (Module.ragboxSockets = { next: 1, open: {} });
  var socket;
  try {
    socket = new WebSocket(UTF8ToString(url));
  } catch (error) {
    stringToUTF8(String((error && error.message) || error), why, room);
    return 0;
  }
  socket.binaryType = 'arraybuffer';
  var id = table.next++;
  var entry = { socket: socket, events: [] };
  table.open[id] = entry;
  socket.onopen = function () { entry.events.push({ kind: 1 }); };
  socket.onmessage = function (e) {
    entry.events.push(typeof e.data === 'string' ? { kind: 2, text: e.data } : { kind: 3 });
  };
  socket.onerror = function () { entry.events.push({ kind: 4 }); };
  socket.onclose = function (e) { entry.events.push({ kind: 5, code: e.code, text: e.reason ? String(e.reason) : "" }); };
  return id;
});

// The oldest event's kind (0 when there is none; 1 open, 2 text, 3 binary, 4 error, 5 close),
// with its close code in info[0] and the length of its text in UTF-8 bytes in info[1].
EM_JS(int, ragbox_ws_peek, (int id, int* info), {
  var entry = Module.ragboxSockets && Module.ragboxSockets.open[id];
  if (!entry || entry.events.length === 0) return 0;
  var event = entry.events[0];
  HEAP32[(info >> 2) + 0] = event.code || 0;
  HEAP32[(info >> 2) + 1] = event.text === undefined ? 0 : lengthBytesUTF8(event.text);
  return event.kind;
});

// Drops the oldest event, copying its text to `out` first when `room` holds it and a zero.
EM_JS(void, ragbox_ws_take, (int id, char* out, int room), {
  var entry = Module.ragboxSockets && Module.ragboxSockets.open[id];
  if (!entry || entry.events.length === 0) return;
  var event = entry.events.shift();
  if (room > 0 && event.text !== undefined) stringToUTF8(event.text, out, room);
});

// 1 when the text was handed to the browser; 0 when the socket is not open or more than
// `limit` bytes would be waiting to go out.
EM_JS(int, ragbox_ws_send, (int id, const char* text, int bytes, double limit), {
  var entry = Module.ragboxSockets && Module.ragboxSockets.open[id];
  if (!entry || entry.socket.readyState !== 1) return 0;
  if (entry.socket.bufferedAmount + bytes > limit) return 0;
  try {
    entry.socket.send(UTF8ToString(text, bytes));
  } catch (error) {
    return 0;
  }
  return 1;
});

EM_JS(void, ragbox_ws_close, (int id, int code, const char* reason), {
  var entry = Module.ragboxSockets && Module.ragboxSockets.open[id];
  if (!entry) return;
  // The browser takes only 1000 and 3000 to 4999 from a page, and a reason of 123 bytes.
  var words = UTF8ToString(reason);
  while (lengthBytesUTF8(words) > 123) words = words.slice(0, -1);
  try {
    entry.socket.close(code === 1000 || (code >= 3000 && code <= 4999) ? code : 1000, words);
  } catch (error) {
    try { entry.socket.close(); } catch (ignored) { /* already closing */ }
  }
});

// Forgets the socket; one still open is closed first, and its later events go nowhere.
EM_JS(void, ragbox_ws_delete, (int id), {
  var entry = Module.ragboxSockets && Module.ragboxSockets.open[id];
  if (!entry) return;
  var socket = entry.socket;
  socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
  if (socket.readyState < 2) {
    try { socket.close(1000, 'left'); } catch (ignored) { /* already closing */ }
  }
  delete Module.ragboxSockets.open[id];
});

// clang-format on

}  // namespace

// The browser connects, frames and answers pings itself; poll() takes the events it queued
// and checks the connect timeout.
struct WebSocket::Impl {
  Limits limits;
  State state = State::Idle;
  std::string reason;
  int code = 0;
  int socket = 0;
  std::vector<std::string> inbox;
  std::chrono::steady_clock::time_point connectDeadline;
  // The silence allowance is not checked here: the browser answers the server's pings without
  // telling the page, and closes a connection it sees break on its own.

  ~Impl() { release(); }

  void release() {
    if (socket > 0) ragbox_ws_delete(socket);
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

  void onClose(int closeCode, const std::string& words) {
    std::string text;
    if (state == State::Closing) {
      text = reason;
    } else if (state == State::Connecting) {
      text = "cannot connect to the server";
    } else {
      text = "the server closed the connection (" + std::to_string(closeCode) +
             (words.empty() ? std::string() : ": " + words) + ")";
    }
    fail(text, closeCode);
  }

  // Takes every queued event, oldest first, until the socket closes.
  void drain() {
    int info[2] = {0, 0};
    while (socket > 0) {
      const int kind = ragbox_ws_peek(socket, info);
      if (kind == 0) return;
      const std::size_t bytes = static_cast<std::size_t>(info[1]);
      if (kind == 2 && bytes > limits.maxMessageBytes) {
        ragbox_ws_take(socket, nullptr, 0);
        fail("the server sent a message that is too large", 1009);
        return;
      }
      std::string text(bytes + 1, '\0');
      ragbox_ws_take(socket, text.data(), static_cast<int>(text.size()));
      text.resize(bytes);
      switch (kind) {
        case 1:
          if (state == State::Connecting) state = State::Open;
          break;
        case 2:
          if (state == State::Open || state == State::Closing) inbox.push_back(std::move(text));
          break;
        case 3:
          fail("the server sent a binary message", 1003);
          return;
        case 4:
          // The close event that follows carries the code; the error alone says nothing more.
          if (reason.empty()) reason = "the connection failed";
          break;
        case 5:
          onClose(info[0], text);
          return;
        default:
          break;
      }
    }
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
  char why[512] = {};
  const int socket = ragbox_ws_open(text.c_str(), why, static_cast<int>(sizeof why));
  if (socket <= 0) {
    s.fail(
        "the browser refused to open " + text + (why[0] ? std::string(": ") + why : std::string()),
        1006);
    return false;
  }
  s.socket = socket;
  s.state = State::Connecting;
  s.connectDeadline = std::chrono::steady_clock::now() + s.limits.connectTimeout;
  return true;
}

void WebSocket::poll() {
  Impl& s = *impl_;
  s.drain();
  if (s.state == State::Connecting && std::chrono::steady_clock::now() > s.connectDeadline)
    s.fail("no connection to the server within " +
               std::to_string(s.limits.connectTimeout.count() / 1000) + " s",
           1006);
}

bool WebSocket::sendText(const std::string& text) {
  Impl& s = *impl_;
  if (s.state != State::Open) return false;
  return ragbox_ws_send(s.socket, text.data(), static_cast<int>(text.size()),
                        static_cast<double>(s.limits.maxQueuedBytes)) == 1;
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
    ragbox_ws_close(s.socket, code, reason.c_str());
  } else if (s.state == State::Connecting || s.state == State::Idle) {
    s.fail(reason.empty() ? "closed by the game" : reason, code);
  }
}

WebSocket::State WebSocket::state() const { return impl_->state; }
std::string WebSocket::closeReason() const { return impl_->reason; }
int WebSocket::closeCode() const { return impl_->code; }

}  // namespace rb::net
