/*
 * Ties the match's behaviour classes to the text names under which data files ask for them, so
 * that a component can be built from its name alone.
 */
#include "match/match_components.h"

#include "match/ai.h"
#include "match/arena_volume.h"
#include "match/arm_drive.h"
#include "match/balance.h"
#include "match/camera_script.h"
#include "match/controls.h"
#include "match/environment_initializer.h"
#include "match/game_play.h"
#include "match/ground_check.h"
#include "match/lookat.h"
#include "match/main_char_controller.h"
#include "match/match_keys.h"
#include "match/move_towards.h"
#include "match/punch.h"
#include "match/sumo.h"

namespace ragbox::match {

// The string, not the class name, is what a data file refers to. Renaming a class needs no change
// to the data, but changing a string here breaks the files that use it.
void registerComponents(rb::ComponentRegistry& registry) {
  registry.add<Balance>("Balance");
  registry.add<GroundCheck>("GroundCheck");
  registry.add<Lookat>("Lookat");
  registry.add<moveTowards>("moveTowards");
  registry.add<LeftPlayer>("LeftPlayer");
  registry.add<RightPlayer>("RightPlayer");
  registry.add<Sumo>("Sumo");
  registry.add<Controls>("Controls");
  registry.add<AI>("AI");
  registry.add<MainCharController>("MainCharController");
  registry.add<CheckDead>("CheckDead");
  registry.add<dead>("dead");
  registry.add<Punch>("Punch");
  registry.add<EnvironmentInitializer>("EnvironmentInitializer");
  registry.add<GamePlay>("GamePlay");
  registry.add<CameraScript>("CameraScript");
  registry.add<MatchKeys>("MatchKeys");
  registry.add<ArenaVolume>("ArenaVolume");
}

}  // namespace ragbox::match
