#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "match/online/peer_link.h"
#include "platform/core/random.h"

namespace ragbox::match {

// Two ends of a network that exists only in this process, on a clock its user sets: what the
// lab plays online matches over. Each message takes half the round trip plus a random part of
// the jitter to arrive, never overtakes an earlier one, and is lost with the given chance,
// like the relay's data messages under a lossy line.
class SimulatedNetwork {
 public:
  struct Conditions {
    double roundTripSeconds = 0.1;
    double jitterSeconds = 0.0;
    double loss = 0.0;
    std::uint64_t seed = 1;
  };
  explicit SimulatedNetwork(Conditions conditions);
  ~SimulatedNetwork();
  SimulatedNetwork(const SimulatedNetwork&) = delete;
  SimulatedNetwork& operator=(const SimulatedNetwork&) = delete;

  void setTime(double seconds) { now_ = seconds; }
  double time() const { return now_; }
  // Closes both ends, as a relay that goes away does.
  void close(const std::string& reason);
  // One side stops answering for a while (its messages are held back, then delivered).
  void holdSide(int side, bool held);
  PeerLink& end(int side);
  std::uint64_t sent() const { return sent_; }
  std::uint64_t lost() const { return lost_; }

 private:
  class End;
  struct InFlight {
    double arrives;
    std::string text;
  };
  Conditions conditions_;
  rb::Random random_;
  double now_ = 0.0;
  bool closed_ = false;
  std::string reason_;
  bool held_[2] = {false, false};
  std::deque<InFlight> toward_[2];
  double lastArrival_[2] = {0.0, 0.0};
  std::unique_ptr<End> ends_[2];
  std::uint64_t sent_ = 0;
  std::uint64_t lost_ = 0;
};

}  // namespace ragbox::match
