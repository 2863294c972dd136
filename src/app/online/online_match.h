#pragma once

#include <cstdint>
#include <memory>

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
  std::unique_ptr<match::PeerLink> link;
};

// The one place the lobby hands a ready online match over to the match itself: the rollback
// match of online play is connected here, and nowhere else needs to change for it. Until it
// is, the player is told that online matches are not available in this build (rather than
// being shown a match that is not one), the link is closed, and false is returned; true once
// the match has taken the setup.
bool startOnlineMatch(rb::Engine& engine, OnlineMatchSetup setup);

// The words shown when this build cannot play online matches.
inline constexpr const char* kOnlineNotAvailable = "Online matches are not available in this build";

}  // namespace ragbox::app
