#include "match/online/rollback_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace ragbox::match {

namespace {

// Inputs travel as one hexadecimal digit per step.
char digitOf(StepInput input) {
  return "0123456789abcdef"[input & 15];
}

bool inputOf(char c, StepInput& out) {
  if (c >= '0' && c <= '9') {
    out = static_cast<StepInput>(c - '0');
  } else if (c >= 'a' && c <= 'f') {
    out = static_cast<StepInput>(c - 'a' + 10);
  } else {
    return false;
  }
  return true;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Most steps a frame may run to catch up, so a stall never turns into a long burst.
constexpr int kMaxStepsPerTick = 4;
// Inputs at most in one message: the window and the delay with room to spare, far below the
// link's 4 KB.
constexpr std::int64_t kMaxInputsPerMessage = 64;

}  // namespace

RollbackSession::RollbackSession(RollbackGame& game, PeerLink& link, Config config)
    : game_(game), link_(link), config_(config) {
  config_.window = std::max(config_.window, 1);
  config_.hashEvery = std::max(config_.hashEvery, 1);
  local_ = config_.seat == 0 ? 0 : 1;
  remote_ = 1 - local_;
  ring_.resize(static_cast<std::size_t>(config_.window + 2));
  message_ = "connecting";
}

std::int64_t RollbackSession::confirmedStep() const {
  return std::min(remoteKnown_, current_ - 1);
}

std::int64_t RollbackSession::settledStep() const {
  // A late input that showed a guess wrong takes back the steps from the guess on until the
  // session runs them again.
  const std::int64_t confirmed = confirmedStep();
  return rollbackFrom_ >= 0 ? std::min(confirmed, rollbackFrom_ - 1) : confirmed;
}

StepInput RollbackSession::inputAt(int player, std::int64_t step) const {
  if (step < 0) return 0;
  if (player == local_)
    return step < static_cast<std::int64_t>(localInputs_.size())
               ? localInputs_[static_cast<std::size_t>(step)]
               : 0;
  return remoteFor(step);
}

StepInput RollbackSession::remoteFor(std::int64_t step) const {
  // The remote player's input when known, else their last known one repeated.
  const std::int64_t known = std::min(step, remoteKnown_);
  return known < 0 ? 0 : remoteInputs_[static_cast<std::size_t>(known)];
}

void RollbackSession::fail(State state, const std::string& message) {
  state_ = state;
  message_ = message;
}

void RollbackSession::leave() {
  if (state_ == State::Desynced || state_ == State::Ended) return;
  link_.send("bye");
  fail(State::Ended, "you left the match");
}

void RollbackSession::tick(double now, StepInput local) {
  if (state_ == State::Desynced || state_ == State::Ended) return;
  switch (link_.state()) {
    case PeerLink::State::Closed:
      fail(State::Ended, link_.reason().empty() ? "the connection closed" : link_.reason());
      return;
    case PeerLink::State::Connecting:
      return;
    case PeerLink::State::PeerAway:
    case PeerLink::State::Open:
      break;
  }
  read(now);
  if (state_ == State::Desynced || state_ == State::Ended) return;

  if (state_ == State::Connecting) {
    // The round trip decides the input delay, so it is measured before the first step.
    if (lastPing_ < 0.0 || now - lastPing_ > 0.1) {
      pingSent_[nextPing_] = now;
      link_.send("ping " + std::to_string(nextPing_++));
      lastPing_ = now;
    }
    if (pongs_ < config_.pingsBeforeStart) return;
    // Half the round trip in steps: an input sent now is there about when its step runs.
    delay_ = std::clamp(static_cast<int>(std::ceil(rtt_ * 0.5 / config_.stepSeconds)),
                        config_.minDelay, config_.maxDelay);
    state_ = State::Running;
    message_.clear();
    startTime_ = now;
    // The steps before the first stamped input have no input: nothing pressed, known now.
    localInputs_.assign(static_cast<std::size_t>(delay_), 0);
  }

  if (rollbackFrom_ >= 0) rollBack();
  if (state_ == State::Desynced) return;
  checkHashes();
  if (state_ == State::Desynced) return;

  // Keep pinging now and then, for the clock sync's estimate of the other side's step.
  if (now - lastPing_ > 1.0) {
    pingSent_[nextPing_] = now;
    link_.send("ping " + std::to_string(nextPing_++));
    lastPing_ = now;
  }
  // Time sync: the side ahead of the other's estimated step slows down a little, so neither
  // keeps running on guesses.
  const double remoteNow = static_cast<double>(remoteStep_) + rtt_ * 0.5 / config_.stepSeconds;
  const double ahead = static_cast<double>(current_) - remoteNow;
  if (ahead > 1.0) clockShift_ -= std::min(ahead - 1.0, 1.0) * 0.25;

  const auto due = static_cast<std::int64_t>(
      std::floor((now - startTime_) / config_.stepSeconds + clockShift_));
  const bool peerAway = link_.state() == PeerLink::State::PeerAway;
  int ran = 0;
  bool barred = false;
  while (current_ < due && ran < kMaxStepsPerTick) {
    if (current_ > remoteKnown_ + config_.window || peerAway) break;
    if (game_.barrierPending()) {
      // A step that cannot be taken back runs only on certain inputs: its own and every one
      // before it.
      if (remoteKnown_ < current_ || rollbackFrom_ >= 0) {
        barred = true;
        break;
      }
      std::string error;
      if (!game_.passBarrier(error)) {
        fail(State::Desynced, "the match could not go on: " + error);
        return;
      }
      // Nothing before this step can change any more, and the snapshots from before it may
      // not fit the scene now.
      for (Snapshot& slot : ring_) slot.step = -1;
      ++stats_.barriers;
    }
    // An input once stamped is never changed: the other side may have it already. (Steps run
    // again after a rollback that ended at a round's end find theirs stamped.)
    const std::int64_t stamped = current_ + delay_;
    if (static_cast<std::int64_t>(localInputs_.size()) <= stamped) {
      localInputs_.resize(static_cast<std::size_t>(stamped + 1), local);
    }
    runStep();
    ++current_;
    ++ran;
  }
  if (barred) {
    // The clock does not run on while a certain input is awaited.
    clockShift_ -= static_cast<double>(std::max<std::int64_t>(due - current_, 0));
  } else if (current_ < due && (current_ > remoteKnown_ + config_.window || peerAway)) {
    state_ = State::Waiting;
    message_ = peerAway && !link_.reason().empty() ? "waiting for opponent: " + link_.reason()
                                                  : "waiting for opponent";
    ++stats_.waitedTicks;
    // Waiting does not build up steps to catch up with in a burst.
    clockShift_ -= static_cast<double>(due - current_);
  } else if (state_ == State::Waiting) {
    state_ = State::Running;
    message_.clear();
  }
  sendInputs();
}

void RollbackSession::runStep() {
  const std::int64_t s = current_;
  Snapshot& slot = ring_[static_cast<std::size_t>(s % static_cast<std::int64_t>(ring_.size()))];
  const auto started = std::chrono::steady_clock::now();
  std::string error;
  if (game_.save(slot.bytes, error)) {
    stats_.saveSeconds += secondsSince(started);
    ++stats_.saves;
    stats_.snapshotBytes = slot.bytes.size();
    slot.step = s;
  } else if (s <= remoteKnown_) {
    // A step on certain inputs is never gone back to (a new round's first step, whose
    // behaviours have yet to start, cannot be saved).
    slot.step = -1;
  } else {
    fail(State::Desynced, "the game could not save its state: " + error);
    return;
  }
  if (static_cast<std::int64_t>(localInputs_.size()) <= s)
    localInputs_.resize(static_cast<std::size_t>(s + 1), 0);
  if (static_cast<std::int64_t>(usedRemote_.size()) <= s)
    usedRemote_.resize(static_cast<std::size_t>(s + 1), 0);
  const StepInput mine = localInputs_[static_cast<std::size_t>(s)];
  const StepInput theirs = remoteFor(s);
  usedRemote_[static_cast<std::size_t>(s)] = theirs;
  if (local_ == 0)
    game_.step(mine, theirs);
  else
    game_.step(theirs, mine);
  ++stats_.stepsRun;
  if ((s + 1) % config_.hashEvery == 0) localHashes_[s] = game_.stateHash();
}

void RollbackSession::rollBack() {
  const std::int64_t from = rollbackFrom_;
  rollbackFrom_ = -1;
  if (from >= current_) return;
  const auto started = std::chrono::steady_clock::now();
  const Snapshot& slot =
      ring_[static_cast<std::size_t>(from % static_cast<std::int64_t>(ring_.size()))];
  std::string error;
  if (slot.step != from) {
    fail(State::Desynced, "a late input fell outside the rollback window");
    return;
  }
  const auto restoring = std::chrono::steady_clock::now();
  if (!game_.restore(slot.bytes, error)) {
    fail(State::Desynced, "the game could not go back to step " + std::to_string(from) + ": " +
                              error);
    return;
  }
  stats_.restoreSeconds += secondsSince(restoring);
  ++stats_.restores;
  std::int64_t end = current_;
  for (current_ = from; current_ < end && state_ != State::Desynced; ++current_) {
    runStep();
    if (game_.barrierPending()) {
      // The right inputs end the round sooner: the steps after it belong to the next round
      // and run again once it has begun.
      end = current_ + 1;
    }
  }
  stats_.stepsResimulated += static_cast<std::uint64_t>(end - from);
  // runStep counted the re-run steps as run; they are counted as re-run instead.
  stats_.stepsRun -= static_cast<std::uint64_t>(end - from);
  ++stats_.rollbacks;
  stats_.longestRollback = std::max(stats_.longestRollback, static_cast<int>(end - from));
  stats_.resimulationSeconds.push_back(secondsSince(started));
}

void RollbackSession::sendInputs() {
  if (state_ == State::Connecting) return;
  // Every local input the other side has not acknowledged, up to the newest stamped one.
  const std::int64_t first = remoteAckedOurs_ + 1;
  const std::int64_t last =
      std::min(static_cast<std::int64_t>(localInputs_.size()) - 1, first + kMaxInputsPerMessage - 1);
  std::string text = "in " + std::to_string(first) + " " + std::to_string(remoteKnown_) + " " +
                     std::to_string(current_) + " ";
  if (last < first) text += "-";
  for (std::int64_t s = first; s <= last; ++s)
    text.push_back(digitOf(localInputs_[static_cast<std::size_t>(s)]));
  link_.send(text);
}

void RollbackSession::checkHashes() {
  for (auto it = localHashes_.begin(); it != localHashes_.end();) {
    const std::int64_t s = it->first;
    // Final once every input up to the step is known here and any rollback has run.
    if (s > remoteKnown_ || s >= current_) break;
    if (s > hashSentThrough_) {
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(it->second));
      link_.send("hash " + std::to_string(s) + " " + hex);
      hashSentThrough_ = s;
    }
    auto theirs = remoteHashes_.find(s);
    if (theirs == remoteHashes_.end()) {
      ++it;
      continue;
    }
    ++stats_.hashesCompared;
    if (theirs->second != it->second) {
      link_.send("desync " + std::to_string(s));
      fail(State::Desynced, "the games went out of step at step " + std::to_string(s) +
                                "; the match is over");
      return;
    }
    remoteHashes_.erase(theirs);
    it = localHashes_.erase(it);
  }
}

void RollbackSession::read(double now) {
  for (const std::string& m : link_.receive()) {
    handle(m, now);
    if (state_ == State::Desynced || state_ == State::Ended) return;
  }
}

void RollbackSession::handle(const std::string& message, double now) {
  std::istringstream in(message);
  std::string verb;
  in >> verb;
  if (verb == "ping") {
    std::string id;
    if (in >> id) {
      link_.send("pong " + id);
      return;
    }
  } else if (verb == "pong") {
    int id = 0;
    if (in >> id) {
      auto sent = pingSent_.find(id);
      if (sent != pingSent_.end()) {
        const double sample = now - sent->second;
        // A smoothed round trip: one late answer does not swing the clock sync.
        rtt_ = pongs_ == 0 ? sample : rtt_ * 0.8 + sample * 0.2;
        ++pongs_;
        pingSent_.erase(pingSent_.begin(), ++sent);
      }
      return;
    }
  } else if (verb == "in") {
    std::int64_t first = 0, ack = 0, theirStep = 0;
    std::string digits;
    if (in >> first >> ack >> theirStep >> digits && first >= 0) {
      remoteAckedOurs_ = std::max(remoteAckedOurs_, std::min(ack, current_ + delay_));
      remoteStep_ = std::max(remoteStep_, theirStep);
      if (digits == "-") return;
      for (std::size_t i = 0; i < digits.size(); ++i) {
        StepInput value = 0;
        if (!inputOf(digits[i], value)) {
          ++stats_.badMessages;
          return;
        }
        const std::int64_t s = first + static_cast<std::int64_t>(i);
        // Inputs arrive in order; a step already known is a repeat, one past the next known
        // would leave a gap and cannot come before the gap is filled.
        if (s != remoteKnown_ + 1) continue;
        if (static_cast<std::int64_t>(remoteInputs_.size()) <= s)
          remoteInputs_.resize(static_cast<std::size_t>(s + 1), 0);
        remoteInputs_[static_cast<std::size_t>(s)] = value;
        remoteKnown_ = s;
        if (s < current_ && usedRemote_[static_cast<std::size_t>(s)] != value &&
            (rollbackFrom_ < 0 || s < rollbackFrom_))
          rollbackFrom_ = s;
      }
      return;
    }
  } else if (verb == "hash") {
    std::int64_t s = 0;
    std::string hex;
    if (in >> s >> hex && hex.size() == 16 &&
        hex.find_first_not_of("0123456789abcdef") == std::string::npos) {
      remoteHashes_[s] = std::strtoull(hex.c_str(), nullptr, 16);
      return;
    }
  } else if (verb == "desync") {
    std::int64_t s = 0;
    in >> s;
    fail(State::Desynced, "the games went out of step at step " + std::to_string(s) +
                              "; the match is over");
    return;
  } else if (verb == "bye") {
    fail(State::Ended, "your opponent left the match");
    return;
  }
  // A message this build does not understand is counted and otherwise ignored: a newer
  // opponent may send more than this side knows.
  ++stats_.badMessages;
}

}  // namespace ragbox::match
