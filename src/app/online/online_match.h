#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "match/online/peer_link.h"

namespace rb {
class Engine;
}

namespace ragbox::app {

// Everything an online match needs once the lobby is done: which seat this copy of the game
// holds (0 hosts the room and plays on the left), both fighters, the host's arena, the seed
// both sides share, and the open link to the other player.
struct OnlineMatchSetup {
  int seat = 0;
  int myFighter = 0;
  int theirFighter = 0;
  int arena = 0;
  std::uint64_t seed = 0;
  // Rounds to win; the lobby's matches play the usual three.
  int roundsToWin = 3;
  std::unique_ptr<match::PeerLink> link;
};

// The one place the lobby hands a ready online match over to the match itself. The match
// begins at the next frame run through tickFrame() (a scene cannot be replaced inside the
// frame that asked for it). True once the match has taken the setup; false (the link closed
// and the player told) when the setup is unusable.
bool startOnlineMatch(rb::Engine& engine, OnlineMatchSetup setup);

// Runs one frame of the game on this engine. While an online match is on, the match runs the
// frame: the rollback session decides how many physics steps the frame takes (none while it
// waits for the other player, several when it goes back to mend a guess), so the frame loops
// of the desktop, the browser and headless runs all call this instead of Engine::tick.
void tickFrame(rb::Engine& engine, double realSeconds);

// What the players of an online match on this engine see and what the tests check.
struct OnlineMatchStatus {
  bool active = false;
  // The notice over the fight: waiting for the opponent, the seconds left to reconnect, the
  // end of the match. Empty while the fight simply runs.
  std::string notice;
  int blueScore = 0;
  int redScore = 0;
  std::uint64_t stateHash = 0;
  std::int64_t step = 0;
  // The match's end in words once it is over ("Player1 Won!", a forfeit, a desync).
  std::string ending;
  bool desynced = false;
  // A round's fight is on.
  bool fighting = false;
  // State hashes the two sides compared and found equal.
  std::uint64_t hashesCompared = 0;
  // Times this side went back to mend a wrong guess of the other player's input.
  std::uint64_t rollbacks = 0;
  // Where the match's replay was saved, once it is over; empty when it was not.
  std::string replayFile;
};
// Once the match is over, the last status it had (with active false) until the next one.
OnlineMatchStatus onlineMatchStatus(const rb::Engine& engine);

// The local player gives up: the other side is told and wins, and this side goes home.
void leaveOnlineMatch(rb::Engine& engine);

// The page or app the game runs in went out of sight (true), where it gets no frames, or came
// back (false). The match's link lets the relay go meanwhile, so the other player sees this one
// away, with the usual seconds to come back, rather than a fight that waits without end.
void onlineMatchHidden(rb::Engine& engine, bool hidden);

// The game on this engine is going: its match (if any) ends without a word to the screen.
void dropOnlineMatch(rb::Engine& engine);

// The clock the sessions step by, in seconds; tests of two games in one process may put one
// of their own in place.
using OnlineClock = double (*)();
void setOnlineClock(OnlineClock clock);

// How long the other player may be away before this side wins by forfeit.
inline constexpr double kReconnectSeconds = 10.0;
// How long the end of a match stays on screen before the home screen comes back.
inline constexpr double kEndingSeconds = 4.0;

// The words shown when this build cannot play online matches.
inline constexpr const char* kOnlineNotAvailable = "Online matches are not available in this build";

}  // namespace ragbox::app
