#include "match/sumo.h"

#include "game_state/global_values.h"
#include "platform/render/animation.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"

void Sumo::load(rb::FieldReader& fields) {
  // A template may wire its own controller; the match set-up overwrites both links anyway.
  fields.readComponent("player1", player1);
  fields.readComponent("player2", player2);
}

void Sumo::onCreate() {
  registerOperation("down1", [this] { down1(); });
}

void Sumo::down1() {
  // Either twin's "Down" will do, as the match has always behaved: the callback only fires at
  // the end of a crouch, so in practice it is this twin's own parameter that is set.
  const bool anyDown =
      (player1 && player1->getBool("Down")) || (player2 && player2->getBool("Down"));
  if (!anyDown) return;
  if (object().name() == "Sumo1") {
    GlobalValues::Player1Down = true;
  } else {
    GlobalValues::Player2Down = true;
  }
}

void Sumo::dumpState(rb::Json& out) const {
  out["sumo"] = {{"linked", player1 != nullptr && player2 != nullptr}};
}
