#include "match/ground_check.h"

#include <algorithm>

#include "platform/physics/contact.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"

void GroundChanged::add(const void* owner, Handler handler) {
  if (handler) subscribers_.push_back({owner, std::move(handler)});
}

void GroundChanged::remove(const void* owner) {
  auto it = std::find_if(subscribers_.rbegin(), subscribers_.rend(),
                         [owner](const Subscriber& s) { return s.owner == owner; });
  if (it != subscribers_.rend()) subscribers_.erase(std::next(it).base());
}

void GroundChanged::raise() const {
  const std::vector<Subscriber> now = subscribers_;
  for (const Subscriber& s : now) s.handler();
}

void GroundCheck::load(rb::FieldReader& fields) {
  fields.read("groundTag", groundTag);
}

void GroundCheck::dumpState(rb::Json& out) const {
  out["GroundCheck"] = {{"isFlying", isFlying}, {"groundTag", groundTag}};
}

void GroundCheck::onContactBegin(const rb::Contact& contact) {
  groundContact(contact, false);
}

void GroundCheck::onContactEnd(const rb::Contact& contact) {
  groundContact(contact, true);
}

void GroundCheck::groundContact(const rb::Contact& contact, bool flying) {
  if (!contact.otherObject || contact.otherObject->tag() != groundTag) return;
  // Contacts are not counted: the end of any ground contact lifts the leg, even while another
  // one goes on.
  isFlying = flying;
  if (!groundEvent.empty()) groundEvent.raise();
}
