#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace rb::net {

// A WebSocket client for text messages that never blocks: open() starts the connection, and
// poll(), called once a frame, moves it on (name lookup, connect, handshake, reading and
// writing). On the desktop it is a client of its own over POSIX sockets (ws:// only); in the
// browser it is the page's WebSocket, whose events are gathered between frames.
class WebSocket {
 public:
  enum class State { Idle, Connecting, Open, Closing, Closed };

  struct Limits {
    // A message from the server larger than this ends the connection (close code 1009).
    std::size_t maxMessageBytes = 1 << 20;
    // sendText() refuses once this much is waiting to go out.
    std::size_t maxQueuedBytes = 1 << 20;
    // Name lookup, connect and handshake together must finish within this.
    std::chrono::milliseconds connectTimeout{10000};
    // An open connection that brings nothing at all for this long (not even the server's
    // pings) is taken as lost. Zero: never.
    std::chrono::milliseconds silenceTimeout{15000};
  };

  WebSocket();
  explicit WebSocket(Limits limits);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Starts connecting to a ws:// address (the browser also takes wss://); false (state Closed,
  // the reason in closeReason())
  // when the address is refused. A socket opens once; make a new one to connect again.
  bool open(const std::string& url);
  // Moves the connection on without waiting; call it once a frame.
  void poll();
  // Queues one text message; false when the socket is not open or its queue is full.
  bool sendText(const std::string& text);
  // The text messages that arrived, oldest first, since the last call.
  std::vector<std::string> receive();
  // Starts the closing handshake; the state is Closed once it is done.
  void close(int code = 1000, const std::string& reason = std::string());

  State state() const;
  // Why the connection closed or failed, in words; empty while it is fine.
  std::string closeReason() const;
  // The close code the server sent (1006 when the connection broke without one).
  int closeCode() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rb::net
