#pragma once

#include "platform/core/component.h"

namespace ragbox::app {

// The buttons of the player's game that open the replay screen: "Replay" on the end-of-match
// panel (the whole match) and on the score panel (the round just played), and "Watch" on the
// home screen (the exhibition); "Replays" on the home screen opens the list of saved replays. They only ask; the replay screen opens after the frame. In a
// game without a replay screen (a replay being watched, a lab tool) they do nothing.
class ReplayLauncher : public rb::Behaviour {
 public:
  void onCreate() override;
};

}  // namespace ragbox::app
