#include "app/online/online_match.h"

#include "front_end/toast.h"
#include "platform/core/log.h"

namespace ragbox::app {

bool startOnlineMatch(rb::Engine& engine, OnlineMatchSetup setup) {
  (void)engine;
  rb::log::info("online: match ready (seat {}, fighters {} and {}, arena {}, seed {}), but this "
                "build has no online match",
                setup.seat, setup.myFighter, setup.theirFighter, setup.arena, setup.seed);
  // Dropping the link closes it, so the other player's lobby hears this one leave.
  setup.link.reset();
  if (Toast::current) Toast::current->Show(kOnlineNotAvailable, 3.0f);
  return false;
}

}  // namespace ragbox::app
