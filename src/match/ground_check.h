#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/component.h"

// A notification with no arguments and no result. Subscribers can be added and removed at any
// time; raising it calls every subscriber once, in the order in which they subscribed.
class GroundChanged {
 public:
  using Handler = std::function<void()>;

  // `owner` identifies the subscription for remove; one owner may subscribe more than once.
  void add(const void* owner, Handler handler);
  // Removes the owner's latest subscription, as unsubscribing one handler does.
  void remove(const void* owner);
  bool empty() const { return subscribers_.empty(); }
  std::size_t size() const { return subscribers_.size(); }
  // Calls the subscribers as they stood when it was raised, so a handler that subscribes or
  // unsubscribes changes only the next raise.
  void raise() const;

 private:
  struct Subscriber {
    const void* owner;
    Handler handler;
  };
  std::vector<Subscriber> subscribers_;
};

// On each leg of a fighter: whether that leg touches the ground, with a notification when
// that changes.
class GroundCheck : public rb::Behaviour {
 public:
  void saveState(rb::StateWriter& out) const override;
  void restoreState(rb::StateReader& in) override;
  void load(rb::FieldReader& fields) override;
  void dumpState(rb::Json& out) const override;
  void onContactBegin(const rb::Contact& contact) override;
  void onContactEnd(const rb::Contact& contact) override;

  std::string groundTag = "Ground";
  // True while this leg touches no ground collider. It starts true: until the physics world
  // reports a contact, nothing says the leg stands on anything (a leg that spawns in the air
  // and never lands must not count as standing).
  bool isFlying = true;
  GroundChanged groundEvent;
  // How many ground colliders this leg touches now.
  std::size_t groundContacts() const { return touching_.size(); }

 private:
  void groundContact(const rb::Contact& contact, bool begins);
  // The ground colliders in contact, by their serial: the end of one contact leaves the leg
  // on the ground while another goes on.
  std::vector<std::uint64_t> touching_;
};
