#include "match/balance.h"
#include "platform/core/state_buffer.h"

#include <algorithm>
#include <cmath>

#include "game_state/global_values.h"
#include "platform/physics/constant_force.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"

bool Balance::isGameOver = false;

void Balance::load(rb::FieldReader& fields) {
  fields.readComponents("Forced", Forced);
  if (const rb::Json* v = fields.raw("Forces")) {
    if (!v->is_array()) fields.fail("Forces", "expected an array of [x, y, z] forces");
    Forces.clear();
    for (const rb::Json& f : *v) {
      if (!f.is_array() || f.size() != 3 || !f[0].is_number() || !f[1].is_number() ||
          !f[2].is_number())
        fields.fail("Forces", "expected an array of [x, y, z] forces");
      Forces.emplace_back(f[0].get<float>(), f[1].get<float>(), f[2].get<float>());
    }
  }
  fields.read("IsStanding", IsStanding);
  fields.read("playerHealth", playerHealth);
}

void Balance::dumpState(rb::Json& out) const {
  out["Balance"] = {
      {"playerHealth", playerHealth}, {"IsStanding", IsStanding}, {"IsHitting", IsHitting},
      {"IsFlying", IsFlying},         {"isDead", isDead},         {"isGameOver", isGameOver}};
}

const std::vector<rb::CharacterJoint*>& Balance::joints() {
  bool valid = jointsGathered_;
  // Checked by id, so a joint whose object has been destroyed is never touched.
  for (const auto& [id, owner] : jointOwners_)
    if (valid && engine().objectById(id) != owner) valid = false;
  if (!valid) {
    joints_ = object().getComponentsInChildren<rb::CharacterJoint>(true);
    jointOwners_.clear();
    for (const rb::CharacterJoint* j : joints_)
      jointOwners_.emplace_back(j->object().id(), &j->object());
    jointsGathered_ = true;
  }
  return joints_;
}

void Balance::onStart() {
  isGameOver = false;
  initialLimits.clear();
  for (const rb::CharacterJoint* j : joints())
    initialLimits.push_back(
        {j->highTwistLimit(), j->lowTwistLimit(), j->swing1Limit(), j->swing2Limit()});
}

void Balance::restoreJoints() {
  const std::vector<rb::CharacterJoint*>& list = joints();
  // Matched by position: the hierarchy does not change within a round.
  const std::size_t count = std::min(list.size(), initialLimits.size());
  for (std::size_t k = 0; k < count; ++k) {
    list[k]->setHighTwistLimit(initialLimits[k][0]);
    list[k]->setLowTwistLimit(initialLimits[k][1]);
    list[k]->setSwing1Limit(initialLimits[k][2]);
    list[k]->setSwing2Limit(initialLimits[k][3]);
  }
}

void Balance::stiffenJoints() {
  for (rb::CharacterJoint* j : joints()) {
    j->setHighTwistLimit(sl);
    j->setLowTwistLimit(sl);
    j->setSwing1Limit(sl);
    j->setSwing2Limit(sl);
  }
}

void Balance::onPhysicsStep() {
  sl.limit = 5.0f;
  if (isGameOver) return;
  if (isDead) {
    GlobalValues::PlayerDownName = object().name() == "Player1" ? "p1" : "p2";
    rb::log::info("GameOver");
    isGameOver = true;
    GlobalValues::ISGameOver = true;
    rb::log::info("Dead {}", object().name());
    for (rb::ConstantForce* f : Forced)
      if (f) f->setForce(rb::Vec3(0.0f));
    restoreJoints();
    return;
  }
  if (IsFlying) {
    restoreJoints();
    return;
  }
  if (IsHitting) {
    // Health scales the forces while the fighter punches too: keeping the old forces for as
    // long as a punch was held made a fighter at health 0 stand for good.
    if (IsStanding) refreshForces();
    stiffenJoints();
    return;
  }
  if (!IsStanding) return;
  if (refreshForces()) restoreJoints();
}

bool Balance::refreshForces() {
  for (std::size_t i = 0; i < Forced.size(); ++i) {
    if (i >= Forces.size()) {
      // A template with fewer Forces than Forced is refused at load; one built in code stops
      // here, with the forces it has, and leaves its joints as they are.
      if (!reportedShortForces_) {
        reportedShortForces_ = true;
        rb::log::error("Balance on '{}' has {} Forces for {} Forced", object().path(),
                       Forces.size(), Forced.size());
      }
      return false;
    }
    if (Forced[i]) Forced[i]->setForce(Forces[i] * playerHealth / 100.0f);
  }
  return true;
}

void Balance::ReduceHealth(float h) {
  // A NaN would reach the balancing forces and from there every body of the fighter.
  if (std::isnan(h)) {
    rb::log::error("ReduceHealth on '{}' ignored a NaN", object().path());
    return;
  }
  float v = playerHealth - h;
  if (v < 90.0f) v = 0.0f;
  playerHealth = std::min(v, 130.0f);
}

void Balance::saveState(rb::StateWriter& out) const { out.putAll(IsStanding, IsHitting, IsFlying, isDead, playerHealth, sl, reportedShortForces_); }
void Balance::restoreState(rb::StateReader& in) { in.getAll(IsStanding, IsHitting, IsFlying, isDead, playerHealth, sl, reportedShortForces_); }
