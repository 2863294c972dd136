/*
 * Judges whether a fighter or arena template has the structure the match relies on, and registers
 * those judgements with the template library. Both checks walk the object tree from the root and
 * stop at the first problem, returning a sentence that names the object concerned; an empty result
 * means the template passes. They change nothing in the tree and keep no state between calls. The
 * helpers in the unnamed namespace word the object's place, flatten the tree and test joints and
 * arms, while the registration picks the check from the template's name.
 */
#include "match/template_rules.h"

#include <cmath>

#include "game_state/global_values.h"
#include "match/ai.h"
#include "match/arm_drive.h"
#include "match/balance.h"
#include "match/controls.h"
#include "match/ground_check.h"
#include "match/lookat.h"
#include "match/move_towards.h"
#include "platform/physics/collider.h"
#include "platform/physics/constant_force.h"
#include "platform/physics/joints.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/scene_object.h"

namespace ragbox::match {
namespace {

// How far a death zone must stay from a fighter's standing place: its arms and feet reach out
// about this far.
constexpr float kZoneClearance = 1.0f;

// Compares addresses, not names, so a child that shares the root's name is still reported by its
// path.
std::string where(const rb::SceneObject& object, const rb::SceneObject& root) {
  if (&object == &root) return "the root";
  return "object '" + object.pathFrom(root) + "'";
}

std::vector<const rb::SceneObject*> everyObject(const rb::SceneObject& root) {
  std::vector<const rb::SceneObject*> out;
  root.visit(true, [&](const rb::SceneObject& o) {
    out.push_back(&o);
    return true;
  });
  return out;
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The object holding the joint needs a RigidBody of its own, and the joint must name the other
// body it ties to. The kind is only wording for the message, so one helper serves both joint
// types.
std::optional<std::string> checkJoint(const rb::Joint& joint, const rb::SceneObject& root,
                                      const char* kind) {
  if (!joint.object().getComponent<rb::RigidBody>())
    return where(joint.object(), root) + ": " + kind + " without a RigidBody on its object";
  if (!joint.connectedBody())
    return where(joint.object(), root) + ": " + kind + " has no connectedBody";
  return std::nullopt;
}

// The steps build on each other: the arm must exist before its hinges are read, and both hinges
// must be set before the loop below follows them to their objects.
std::optional<std::string> checkArm(const ArmDrive* arm, const char* kind,
                                    const rb::SceneObject& root) {
  if (!arm) return std::string("no ") + kind + " arm drive in the fighter";
  if (!arm->shoulderHJ || !arm->handHJ)
    return where(arm->object(), root) + ": " + kind + " needs both shoulderHJ and handHJ";
  if (arm->shoulderHJ == arm->handHJ)
    return where(arm->object(), root) + ": " + kind + " drives one hinge as both joints";
  for (const rb::HingeJoint* hinge : {arm->shoulderHJ, arm->handHJ})
    if (!contains(hinge->object().name(), "Arm"))
      return where(hinge->object(), root) + ": an arm part's name must contain \"Arm\"";
  return std::nullopt;
}

}  // namespace

// Checks run from the root's own components, through the fixed child positions and the links
// between components, to a walk over the whole tree. Pointers found early are used later without
// another test, so a null check must stay ahead of the code that uses its pointer.
std::optional<std::string> checkFighter(const rb::SceneObject& root) {
  if (!root.getComponent<Controls>()) return where(root, root) + ": no Controls";
  const auto* balance = root.getComponent<Balance>();
  if (!balance) return where(root, root) + ": no Balance";
  const auto* ai = root.getComponent<AI>();
  if (!ai) return where(root, root) + ": no AI";
  // The match enables the computer's AI itself; a template that starts with it on would play
  // both fighters.
  if (ai->enabled()) return where(root, root) + ": the AI must start disabled";
  const auto* move = root.getComponent<moveTowards>();
  if (!move) return where(root, root) + ": no moveTowards";
  // Children are found by position, counted from 0, not by name. Inserting or reordering children
  // of the body therefore changes which objects are taken for the looking part and the chest.
  const rb::SceneObject* body = root.child(0);
  if (!body) return where(root, root) + ": no child 0 (the body)";
  const rb::SceneObject* looking = body->child(7);
  if (!looking) return where(*body, root) + ": no child 7 (the looking part)";
  if (!looking->getComponent<Lookat>())
    return where(*looking, root) + ": the looking part (child 7 of the body) has no Lookat";
  const rb::SceneObject* chest = body->child(10);
  if (!chest) return where(*body, root) + ": no child 10 (the chest)";
  if (!chest->getComponent<rb::RigidBody>())
    return where(*chest, root) + ": the chest (child 10 of the body) has no RigidBody";

  if (balance->Forced.empty()) return where(root, root) + ": Balance.Forced is empty";
  // Surplus Forces are accepted, a shortage is not: 3 Forced with 4 Forces pass, 3 Forced with 2
  // Forces are refused.
  if (balance->Forces.size() < balance->Forced.size())
    return where(root, root) + ": Balance has " + std::to_string(balance->Forces.size()) +
           " Forces for " + std::to_string(balance->Forced.size()) + " Forced";
  for (const rb::ConstantForce* f : balance->Forced)
    if (!f->object().getComponent<rb::RigidBody>())
      return where(f->object(), root) + ": a balancing force on an object without a RigidBody";

  if (!move->rbLeft || !move->rbRight || move->rbLeft == move->rbRight)
    return where(root, root) + ": moveTowards needs two different feet, rbLeft and rbRight";
  // This compares identity: a link to a Balance elsewhere in the tree is refused even if its
  // values are the same.
  if (move->BodyBalance != balance)
    return where(root, root) + ": moveTowards.BodyBalance must be the root's Balance";

  int groundChecks = 0;
  const ArmDrive* left = nullptr;
  const ArmDrive* right = nullptr;
  for (const rb::SceneObject* o : everyObject(root)) {
    // Either component alone makes an object a body part. Objects with neither, such as plain
    // grouping nodes, may carry whatever tag they like.
    const bool part = o->getComponent<rb::RigidBody>() || o->getComponent<rb::Collider>();
    if (part && !contains(o->tag(), "Dead"))
      return where(*o, root) + ": a body part's tag must contain \"Dead\" (it is '" + o->tag() +
             "')";
    for (const auto* joint : o->getComponents<rb::CharacterJoint>())
      if (auto problem = checkJoint(*joint, root, "CharacterJoint")) return problem;
    for (const auto* joint : o->getComponents<rb::HingeJoint>())
      if (auto problem = checkJoint(*joint, root, "HingeJoint")) return problem;
    if (const auto* ground = o->getComponent<GroundCheck>()) {
      if (ground->groundTag.empty()) return where(*o, root) + ": GroundCheck.groundTag is empty";
      if (!o->getComponent<rb::Collider>())
        return where(*o, root) + ": GroundCheck on an object without a collider";
      // Counts objects that hold a sensor, so two sensors on one object add only one. Nothing here
      // ties a sensor to a particular leg.
      ++groundChecks;
    }
    // The first drive met on the walk is kept for each side; later ones are ignored. They are
    // checked after the loop, so a fault in a body part is reported ahead of a missing arm.
    if (const auto* arm = o->getComponent<LeftPlayer>()) left = left ? left : arm;
    if (const auto* arm = o->getComponent<RightPlayer>()) right = right ? right : arm;
  }
  if (groundChecks < 2)
    return where(root, root) + ": needs a GroundCheck on each leg, found " +
           std::to_string(groundChecks);
  if (auto problem = checkArm(left, "LeftPlayer", root)) return problem;
  if (auto problem = checkArm(right, "RightPlayer", root)) return problem;
  return std::nullopt;
}

// One walk gathers the floors and the two flags, and the verdicts follow in a fixed order: floor,
// zone present, zone clearance, centre object.
std::optional<std::string> checkArena(const rb::SceneObject& root) {
  std::vector<const rb::Collider*> floors;
  bool zone = false;
  bool centre = false;
  for (const rb::SceneObject* o : everyObject(root)) {
    if (o->name() == "CenterObject") centre = true;
    for (const auto* c : o->getComponents<rb::Collider>()) {
      if (o->tag() == "Ground" && !c->isTrigger()) floors.push_back(c);
      if (o->tag() == "MustGameOver" && c->isTrigger()) zone = true;
    }
  }
  if (floors.empty()) return where(root, root) + ": no solid collider tagged \"Ground\"";
  // Each fighter needs a single floor collider that spans its x and z and has its top between
  // -157.87 and -157.815. The two may stand on different colliders. A top at -157.85 passes; one
  // at -157.80 is refused.
  for (const float x : {-kFighterX, kFighterX}) {
    bool under = false;
    for (const rb::Collider* c : floors) {
      const rb::Bounds b = c->bounds();
      // The fighters' feet are placed at the floor height; a floor a little lower is fine,
      // one above would bury the feet.
      if (x >= b.min.x && x <= b.max.x && kFighterZ >= b.min.z && kFighterZ <= b.max.z &&
          b.max.y <= kFloorY + 0.005f && b.max.y >= kFloorY - 0.05f)
        under = true;
    }
    if (!under)
      return where(root, root) +
             ": no floor tagged \"Ground\" with its top at y = " + std::to_string(kFloorY) +
             " under the fighter at x = " + std::to_string(x);
  }
  if (!zone) return where(root, root) + ": no trigger zone tagged \"MustGameOver\"";
  // A zone that reaches where a fighter stands would end every round at once.
  for (const rb::SceneObject* o : everyObject(root)) {
    if (o->tag() != "MustGameOver") continue;
    for (const auto* box : o->getComponents<rb::BoxCollider>()) {
      // Working in the zone object's own space lets a rotated box be measured as if it were
      // aligned with the axes.
      const rb::Mat4 toLocal = glm::inverse(o->worldMatrix());
      for (const float x : {-kFighterX, kFighterX}) {
        // The measured point is 1 above the floor at the fighter's x and z, made relative to the
        // box's centre.
        const rb::Vec3 local =
            rb::Vec3(toLocal * rb::Vec4(x, kFloorY + 1.0f, kFighterZ, 1.0f)) - box->center();
        // Per axis, this is how far the point lies beyond the box's face, or 0 within its extent,
        // scaled back to world size. With scale 1 and a box 2 wide, a point 1.8 from the centre
        // along x is 0.8 outside and refused; at 2.5 it is 1.5 outside and passes. A point inside
        // gives length 0.
        const rb::Vec3 outside =
            glm::max(glm::abs(local) - box->size() * 0.5f, rb::Vec3(0.0f)) * o->lossyScale();
        if (glm::length(outside) < kZoneClearance)
          return where(*o, root) + ": the zone reaches within " + std::to_string(kZoneClearance) +
                 " of where a fighter stands (x = " + std::to_string(x) + ")";
      }
    }
  }
  if (!centre) return where(root, root) + ": no object named \"CenterObject\"";
  return std::nullopt;
}

std::vector<std::string> fighterAndArenaTemplates() {
  std::vector<std::string> names;
  for (int i = 0; i < GlobalValues::fighterCount; ++i)
    names.push_back("Fighter" + std::to_string(i));
  for (int i = 0; i < GlobalValues::arenaCount; ++i) names.push_back("Arena" + std::to_string(i));
  return names;
}

void addTemplateRules(rb::TemplateLibrary& library) {
  // The prefix test at position 0 chooses the check: "Fighter3" gets checkFighter, and every other
  // name gets checkArena. A new kind of template in the list would need its own branch here.
  for (const std::string& name : fighterAndArenaTemplates())
    library.addRule(name, name.rfind("Fighter", 0) == 0 ? checkFighter : checkArena);
}

}  // namespace ragbox::match
