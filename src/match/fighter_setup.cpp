/*
 * Builds the two fighters of a match, stands them face to face and links each to the other.
 * createFighters does the whole job, using the helpers to find body parts by their position in the
 * hierarchy and to place objects; the match set-up also calls fighterChest and placeAt itself.
 */
#include "match/fighter_setup.h"

#include <algorithm>

#include "match/ai.h"
#include "match/controls.h"
#include "match/lookat.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/scene_object.h"

// The chest is child 10 of the fighter's first child. The lookup goes by index, not name, so
// reordering a template's parts makes it return a different part.
rb::SceneObject* fighterChest(rb::SceneObject& fighter) {
  rb::SceneObject* body = fighter.child(0);
  return body ? body->child(10) : nullptr;
}

rb::SceneObject* fighterLookingPart(rb::SceneObject& fighter) {
  rb::SceneObject* body = fighter.child(0);
  return body ? body->child(7) : nullptr;
}

void placeAt(rb::SceneObject& object, float x, float y, float z, float yawDegrees) {
  // The x and z parts of the rotation quaternion just after creation are written back as
  // Euler angles, as the placement rule says; for an unrotated template both are 0.
  const rb::Quat q = object.localRotation();
  object.setLocalEulerAngles(rb::Vec3(q.x, yawDegrees, q.z));
  object.setPosition(rb::Vec3(x, y, z));
}

std::vector<rb::SceneObject*> fighterParts(rb::SceneObject& fighter) {
  std::vector<rb::SceneObject*> parts;
  // Parts are gathered first and changed by the caller afterwards. The cast only removes the const
  // added by the visitor, since the fighter itself was passed as non-const.
  fighter.visit(true, [&](const rb::SceneObject& o) {
    parts.push_back(const_cast<rb::SceneObject*>(&o));
    return true;
  });
  return parts;
}

FighterPair createFighters(rb::Engine& engine, const std::string& player1Template,
                           const std::string& player2Template,
                           const std::vector<std::string>& deadNames) {
  FighterPair pair;
  rb::SceneObject* p1 = engine.instantiate(player1Template);
  rb::SceneObject* p2 = engine.instantiate(player2Template);
  if (!p1 || !p2) {
    rb::log::error("the fighters '{}' and '{}' could not be built", player1Template,
                   player2Template);
    // Both or neither: a fighter built without its opponent is removed, and the pair goes back
    // unfilled.
    if (p1) engine.destroyImmediately(*p1);
    if (p2) engine.destroyImmediately(*p2);
    return pair;
  }
  p1->setName("Player1");
  p2->setName("Player2");
  placeAt(*p1, -3.14f, -157.82f, 1.23f, 90.0f);
  placeAt(*p2, 3.14f, -157.82f, 1.23f, -90.0f);

  rb::SceneObject* chest1 = fighterChest(*p1);
  rb::SceneObject* chest2 = fighterChest(*p2);
  auto* controls1 = p1->getComponent<Controls>();
  auto* controls2 = p2->getComponent<Controls>();
  // The links cross over: player 1's controls get player 2's chest, and the other way round.
  if (controls1 && chest2) controls1->OpponentChest = chest2->getComponent<rb::RigidBody>();
  if (controls2 && chest1) controls2->OpponentChest = chest1->getComponent<rb::RigidBody>();

  rb::SceneObject* look1 = fighterLookingPart(*p1);
  rb::SceneObject* look2 = fighterLookingPart(*p2);
  if (look1 && look2) {
    if (auto* l = look2->getComponent<Lookat>()) l->sphere = look1;
    if (auto* l = look1->getComponent<Lookat>()) l->sphere = look2;
  }

  // Separate layers, 8 and 9, tell the two fighters' parts apart. Only player 2's parts are
  // retagged; player 1's keep their template's tags.
  for (rb::SceneObject* part : fighterParts(*p1)) part->setLayer(8);
  for (rb::SceneObject* part : fighterParts(*p2)) {
    part->setLayer(9);
    // The part's name must match an entry of deadNames exactly.
    const bool vital =
        std::find(deadNames.begin(), deadNames.end(), part->name()) != deadNames.end();
    part->setTag(vital ? "PlayerDead" : "player2Dead");
  }
  pair.player1 = p1;
  pair.player2 = p2;
  return pair;
}
