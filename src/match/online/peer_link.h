#pragma once

#include <string>
#include <vector>

namespace ragbox::match {

// A connection to the other player of an online match, whatever carries it: the relay, or the
// lab's simulated network. Messages are whole texts, delivered in order or not at all.
class PeerLink {
 public:
  enum class State { Connecting, Open, PeerAway, Closed };
  virtual ~PeerLink() = default;
  // Sends one message to the other player; false when the link cannot take it now.
  virtual bool send(const std::string& message) = 0;
  // Every message that arrived since the last call, oldest first.
  virtual std::vector<std::string> receive() = 0;
  virtual State state() const = 0;
  // Why the link closed or the peer is away, in words for the player.
  virtual std::string reason() const = 0;
};

}  // namespace ragbox::match
