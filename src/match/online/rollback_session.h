#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "match/online/peer_link.h"

namespace ragbox::match {

// One fighter's controls at one physics step: the four actions of a pad, bit PadAction.
using StepInput = std::uint8_t;

// What an online match steps: a game that can save the state it is in, go back to a saved
// state, and take one physics step with both players' controls.
class RollbackGame {
 public:
  virtual ~RollbackGame() = default;
  virtual bool save(std::vector<std::uint8_t>& out, std::string& error) = 0;
  virtual bool restore(const std::vector<std::uint8_t>& in, std::string& error) = 0;
  virtual void step(StepInput player1, StepInput player2) = 0;
  virtual std::uint64_t stateHash() const = 0;
  // A step that cannot be taken back is due next (a new round's scene load): the session runs
  // no further step until every input so far is certain, then lets it pass.
  virtual bool barrierPending() const { return false; }
  virtual bool passBarrier(std::string& error) {
    (void)error;
    return true;
  }
};

// Plays one side of an online match over a PeerLink. Each local input is stamped with the
// step it is for, a few steps ahead (the input delay, chosen from the measured round trip), and
// sent with every input the other side has not acknowledged, so a lost message costs nothing
// but time. The remote player's input for a step that has to run before it arrives is guessed
// as their last known one; when the real one differs, the game goes back to the step's
// snapshot and runs the steps since again. The game waits (and says so) rather than run more
// than the window ahead of the last step it knows both inputs of. Both sides compare state
// hashes once a second of play; a difference ends the match on both.
class RollbackSession {
 public:
  struct Config {
    // 0: the host, player 1; 1: player 2.
    int seat = 0;
    double stepSeconds = 0.02;
    // Steps the game may run past the last step whose remote input it knows.
    int window = 12;
    int minDelay = 1;
    int maxDelay = 6;
    // Round trips measured before the first step.
    int pingsBeforeStart = 4;
    // Steps between two compared state hashes.
    int hashEvery = 50;
  };
  enum class State { Connecting, Running, Waiting, Desynced, Ended };

  RollbackSession(RollbackGame& game, PeerLink& link, Config config);

  // Once a frame with the time (seconds, any steady origin) and the local player's controls:
  // reads the link, rolls back when a guess was wrong, and runs the steps that are due.
  void tick(double now, StepInput local);
  // The local player gives up or leaves: the other side is told.
  void leave();

  State state() const { return state_; }
  // What the player is told while waiting or after the end ("waiting for opponent", a desync).
  const std::string& message() const { return message_; }
  // The next step to run; steps before it have been run (perhaps on a guess).
  std::int64_t currentStep() const { return current_; }
  // The last step both inputs of which are known here.
  std::int64_t confirmedStep() const;
  // The last step run on both players' real inputs: it and every step before it are final,
  // as no late input can take them back (a replay of the match ends there).
  std::int64_t settledStep() const;
  int inputDelay() const { return delay_; }
  double roundTripSeconds() const { return rtt_; }
  // The inputs each player had at a step, as finally known (for the replay and the tests).
  StepInput inputAt(int player, std::int64_t step) const;

  struct Stats {
    std::uint64_t rollbacks = 0;
    int longestRollback = 0;
    std::uint64_t stepsRun = 0;
    std::uint64_t stepsResimulated = 0;
    std::uint64_t hashesCompared = 0;
    std::uint64_t badMessages = 0;
    std::uint64_t waitedTicks = 0;
    std::uint64_t barriers = 0;
    // Seconds spent restoring and re-running, one entry per frame that rolled back.
    std::vector<double> resimulationSeconds;
    std::size_t snapshotBytes = 0;
    double saveSeconds = 0.0;
    double restoreSeconds = 0.0;
    std::uint64_t saves = 0;
    std::uint64_t restores = 0;
  };
  const Stats& stats() const { return stats_; }

 private:
  void read(double now);
  void handle(const std::string& message, double now);
  void rollBack();
  void runStep();
  void sendInputs();
  void checkHashes();
  void fail(State state, const std::string& message);
  StepInput remoteFor(std::int64_t step) const;
  std::int64_t remoteKnownThrough() const { return remoteKnown_; }

  RollbackGame& game_;
  PeerLink& link_;
  Config config_;
  State state_ = State::Connecting;
  std::string message_;
  int local_ = 0;
  int remote_ = 1;
  // Inputs by step, for both players; the remote's only as they arrive.
  std::vector<StepInput> localInputs_;
  std::vector<StepInput> remoteInputs_;
  // What each run step was given for the remote player.
  std::vector<StepInput> usedRemote_;
  std::int64_t remoteKnown_ = -1;
  std::int64_t remoteAckedOurs_ = -1;
  std::int64_t current_ = 0;
  std::int64_t rollbackFrom_ = -1;
  std::int64_t remoteStep_ = 0;
  int delay_ = 2;
  double rtt_ = 0.0;
  int pongs_ = 0;
  int nextPing_ = 0;
  double lastPing_ = -1.0;
  std::map<int, double> pingSent_;
  double startTime_ = 0.0;
  double clockShift_ = 0.0;
  // Snapshots of the state before each step of the window, by step modulo the ring.
  struct Snapshot {
    std::int64_t step = -1;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Snapshot> ring_;
  std::map<std::int64_t, std::uint64_t> localHashes_;
  std::map<std::int64_t, std::uint64_t> remoteHashes_;
  std::int64_t hashSentThrough_ = -1;
  Stats stats_;
};

}  // namespace ragbox::match
