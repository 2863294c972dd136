#include "app/components.h"

#include "app/game.h"

namespace ragbox::app {

void registerComponents(rb::ComponentRegistry& registry) {
  (void)registry;
}

void addGameSubsystems(Game& game) {
  (void)game;
}

}  // namespace ragbox::app
