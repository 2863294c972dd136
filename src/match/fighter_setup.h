#pragma once

#include <string>
#include <vector>

namespace rb {
class Engine;
class SceneObject;
}  // namespace rb

// The two fighters of a match, built, named, placed, linked, layered and tagged the way every
// match needs them. Used by the match set-up and by the lab's bouts.
struct FighterPair {
  rb::SceneObject* player1 = nullptr;
  rb::SceneObject* player2 = nullptr;
  bool ok() const { return player1 && player2; }
};

// Creates the fighters from two templates (they may be the same), names them "Player1" and
// "Player2", turns and places them at their corners, points each one's chest and looking part
// at the other's, puts them on layers 8 and 9 and tags player 2's parts for the knock-down
// rules. Null members (with an error logged) when a template does not build.
FighterPair createFighters(rb::Engine& engine, const std::string& player1Template,
                           const std::string& player2Template,
                           const std::vector<std::string>& deadNames);

// The chest (root, child 0, child 10) and the looking part (root, child 0, child 7).
rb::SceneObject* fighterChest(rb::SceneObject& fighter);
rb::SceneObject* fighterLookingPart(rb::SceneObject& fighter);

// Turns an object to a heading of yaw degrees about the world up axis, keeping the x and z
// parts of its rotation as the set-up's placement rule says.
void placeAt(rb::SceneObject& object, float x, float y, float z, float yawDegrees);

// Every object under a fighter, its root and inactive ones included, in hierarchy order.
std::vector<rb::SceneObject*> fighterParts(rb::SceneObject& fighter);
