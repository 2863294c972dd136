#pragma once

#include "platform/core/templates.h"

namespace ragbox::match {

// Registers the match's component types that data files may name.
void registerComponents(rb::ComponentRegistry& registry);

}  // namespace ragbox::match
