#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/templates.h"

namespace ragbox::match {

// The height of the floor the fighters stand on, and where their feet are put (x = -/+ this,
// z below), as the match places them.
inline constexpr float kFloorY = -157.82f;
inline constexpr float kFighterX = 3.14f;
inline constexpr float kFighterZ = 1.23f;

// The structure a fighter template must have for the match to use it: on the root Controls,
// Balance, moveTowards and a switched-off AI; the body at child 0 with the looking part at its
// child 7 and the chest at its child 10; as many base forces as balancing forces; a ground
// sensor on each leg; two motorised arms whose parts are named with "Arm"; and a tag with
// "Dead" on every body part. Returns what is wrong, naming the object path, or nothing.
std::optional<std::string> checkFighter(const rb::SceneObject& root);
// An arena needs a floor tagged "Ground" under both fighters' feet, at least one trigger zone
// tagged "MustGameOver", and an object named "CenterObject".
std::optional<std::string> checkArena(const rb::SceneObject& root);

// The templates named Fighter0 to Fighter8 must pass checkFighter, Arena0 to Arena3 checkArena.
void addTemplateRules(rb::TemplateLibrary& library);
// Their names: Fighter0..Fighter8, then Arena0..Arena3.
std::vector<std::string> fighterAndArenaTemplates();

}  // namespace ragbox::match
