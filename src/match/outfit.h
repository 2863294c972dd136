#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

// A fighter's second outfit: other gloves and shorts that tell the two corners apart when both
// sides chose the same fighter, and that the computer's fighter always wears. It is on the root
// of every fighter and twin template; the match set-up puts it on by calling wear().
//
// Fields: "glove", "shorts" (colours, linear RGB). Every shape under the object drawn with the
// material "glove" or "shorts" takes the colour.
class Outfit : public rb::Behaviour {
 public:
  void load(rb::FieldReader& fields) override;
  void dumpState(rb::Json& out) const override;

  void wear();
  bool worn() const { return worn_; }

  rb::Vec3 glove{0.9f, 0.1f, 0.1f};
  rb::Vec3 shorts{0.1f, 0.3f, 0.9f};

 private:
  bool worn_ = false;
};
