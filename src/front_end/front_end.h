#pragma once

#include "platform/core/templates.h"

namespace ragbox::front_end {

// Registers the front end's behaviours for data files: SoundManager, Toast, UiGallery.
void registerComponents(rb::ComponentRegistry& registry);

}  // namespace ragbox::front_end
