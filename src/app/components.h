#pragma once

#include "platform/core/templates.h"

namespace ragbox::app {

class Game;

// Registers every component type that data files may name, layer by layer.
void registerComponents(rb::ComponentRegistry& registry);

// Creates the engine subsystems every run has (physics, audio, UI, services) and hands them to
// the game. Windowed runs add the window and the renderer on top.
void addGameSubsystems(Game& game);

}  // namespace ragbox::app
