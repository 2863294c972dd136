#pragma once

#include "app/lab.h"

namespace ragbox::app {

// `ragbox lab match`: a headless single-player match in which player 1 only holds the crouch
// key, timed in game and in real seconds.
LabTool labMatchTool();

}  // namespace ragbox::app
