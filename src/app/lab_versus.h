#pragma once

#include "app/lab.h"

namespace ragbox::app {

// `ragbox lab versus`: whole single-player matches against the computer at one level, with
// player 1 played by a script of a plain human (walk forward, punch every 0.3 s), each match
// in a worker process; reports the human's share of wins per arena.
LabTool labVersusTool();

}  // namespace ragbox::app
