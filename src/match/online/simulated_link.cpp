/*
 * Joins two PeerLink ends within one process, adding delay, jitter and loss. Sending queues a
 * message for the other side with an arrival time, and receiving takes out what is due by the
 * shared clock now_. Both ends refer to the network's own state, so they must not outlive it.
 */
#include "match/online/simulated_link.h"

#include <algorithm>

namespace ragbox::match {

class SimulatedNetwork::End : public PeerLink {
 public:
  End(SimulatedNetwork& network, int side) : network_(network), side_(side) {}
  bool send(const std::string& message) override {
    SimulatedNetwork& n = network_;
    if (n.closed_ || message.size() > 4096) return false;
    ++n.sent_;
    const int to = 1 - side_;
    if (n.conditions_.loss > 0.0 && n.random_.unit() < n.conditions_.loss) {
      // The sender is still told true, so a loss shows only as a missing acknowledgement.
      ++n.lost_;
      return true;
    }
    double arrives = n.now_ + n.conditions_.roundTripSeconds * 0.5 +
                     n.conditions_.jitterSeconds * n.random_.unit();
    // Jitter delays a message but never lets it pass the one before.
    arrives = std::max(arrives, n.lastArrival_[to]);
    // Keeps arrival times rising: a message due at 2.05 behind one due at 2.08 also gets 2.08.
    n.lastArrival_[to] = arrives;
    n.toward_[to].push_back({arrives, message});
    return true;
  }
  std::vector<std::string> receive() override {
    SimulatedNetwork& n = network_;
    std::vector<std::string> out;
    // A held side neither hears nor is heard until it is let go.
    if (n.held_[side_]) return out;
    auto& queue = n.toward_[side_];
    // Messages from a held sender stay queued and come out together after release.
    while (!queue.empty() && queue.front().arrives <= n.now_ &&
           !n.held_[1 - side_]) {
      out.push_back(std::move(queue.front().text));
      queue.pop_front();
    }
    return out;
  }
  State state() const override {
    if (network_.closed_) return State::Closed;
    return State::Open;
  }
  std::string reason() const override { return network_.reason_; }

 private:
  SimulatedNetwork& network_;
  int side_;
};

SimulatedNetwork::SimulatedNetwork(Conditions conditions)
    : conditions_(conditions), random_(conditions.seed) {
  ends_[0] = std::make_unique<End>(*this, 0);
  ends_[1] = std::make_unique<End>(*this, 1);
}

// Defined here because unique_ptr needs End complete to delete it.
SimulatedNetwork::~SimulatedNetwork() = default;

void SimulatedNetwork::close(const std::string& reason) {
  closed_ = true;
  reason_ = reason;
}

void SimulatedNetwork::holdSide(int side, bool held) {
  held_[side & 1] = held;
}

PeerLink& SimulatedNetwork::end(int side) {
  return *ends_[side & 1];
}

}  // namespace ragbox::match
