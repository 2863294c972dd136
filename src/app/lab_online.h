#pragma once

#include "app/lab.h"

namespace ragbox::app {

// `ragbox lab online`: whole online matches between two headless clients in one process, over
// a simulated network with the given round trip, jitter and loss, each client pressing its
// fighter's controls at random; the rollback figures and whether the matches finished.
LabTool labOnlineTool();

}  // namespace ragbox::app
