#include "match/ground_check.h"
#include "platform/core/state_buffer.h"

#include <algorithm>

#include "platform/physics/collider.h"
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
  out["GroundCheck"] = {
      {"isFlying", isFlying}, {"groundTag", groundTag}, {"groundContacts", touching_.size()}};
}

void GroundCheck::onContactBegin(const rb::Contact& contact) {
  groundContact(contact, true);
}

void GroundCheck::onContactEnd(const rb::Contact& contact) {
  groundContact(contact, false);
}

void GroundCheck::groundContact(const rb::Contact& contact, bool begins) {
  if (!contact.otherObject || contact.otherObject->tag() != groundTag) return;
  // Contacts are counted per ground collider, so the leg is in the air only when it touches
  // no ground at all. Taking the last event alone once left a foot "on the ground" for good
  // and let the stepping forces lift a fighter that nothing marked airborne.
  const std::uint64_t key = contact.otherCollider ? contact.otherCollider->serial()
                                                  : contact.otherObject->id();
  const auto it = std::find(touching_.begin(), touching_.end(), key);
  if (begins && it == touching_.end()) touching_.push_back(key);
  if (!begins && it != touching_.end()) touching_.erase(it);
  isFlying = touching_.empty();
  if (!groundEvent.empty()) groundEvent.raise();
}

void GroundCheck::saveState(rb::StateWriter& out) const {
  out.put(isFlying);
  out.putVector(touching_);
}
void GroundCheck::restoreState(rb::StateReader& in) {
  in.get(isFlying);
  in.getVector(touching_);
}
