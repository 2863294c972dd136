#include "match/match_components.h"

#include "match/ai.h"
#include "match/arm_drive.h"
#include "match/balance.h"
#include "match/controls.h"
#include "match/ground_check.h"
#include "match/lookat.h"
#include "match/main_char_controller.h"
#include "match/move_towards.h"
#include "match/sumo.h"

namespace ragbox::match {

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
}

}  // namespace ragbox::match
