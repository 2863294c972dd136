#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rb {

class PhysicsWorld;
class RigidBody;
namespace detail {
struct WorldImpl;
struct ColliderRecord;
}  // namespace detail

struct Bounds {
  Vec3 min{0.0f};
  Vec3 max{0.0f};
};

// A collision shape on a scene object, offset by `center` in the object's frame and scaled
// with it. A collider belongs to the nearest rigid body on its object or its ancestors; one
// without a body is static. A trigger reports objects entering it and pushes nothing.
class Collider : public Component {
 public:
  enum class Shape { Box, Sphere, Capsule };

  ~Collider() override;

  void dumpState(Json& out) const override;
  void onAttached() override;
  void onDetached() override;

  virtual Shape shape() const = 0;
  bool isTrigger() const { return trigger_; }
  const Vec3& center() const { return center_; }
  // Negative means the world's default.
  float friction() const { return friction_; }
  float bounciness() const { return bounciness_; }
  // Changes take effect at the next physics step.
  void setTrigger(bool trigger);
  void setCenter(const Vec3& center);
  void setFriction(float friction);
  void setBounciness(float bounciness);

  // The rigid body this collider is part of, if any.
  RigidBody* attachedRigidBody() const;
  // World-space box around the collider, from its object's current pose.
  Bounds bounds() const;
  // Registration order with the world: the stable key of contact pairs.
  std::uint64_t serial() const { return serial_; }

  // The collider's half size along its object's axes, before the object's scale.
  virtual Vec3 localExtents() const = 0;

 protected:
  // Reads the fields every collider has; shapes read their own on top.
  void loadCommon(FieldReader& fields);
  // Tells the world that the shape must be built again.
  void shapeChanged();

 private:
  friend class PhysicsWorld;
  friend struct detail::WorldImpl;
  bool trigger_ = false;
  Vec3 center_{0.0f};
  float friction_ = -1.0f;
  float bounciness_ = -1.0f;
  PhysicsWorld* world_ = nullptr;
  std::uint64_t serial_ = 0;
  detail::ColliderRecord* record_ = nullptr;
};

class BoxCollider : public Collider {
 public:
  void load(FieldReader& fields) override;
  Shape shape() const override { return Shape::Box; }
  const Vec3& size() const { return size_; }
  void setSize(const Vec3& size);
  Vec3 localExtents() const override { return size_ * 0.5f; }

 private:
  Vec3 size_{1.0f};
};

class SphereCollider : public Collider {
 public:
  void load(FieldReader& fields) override;
  Shape shape() const override { return Shape::Sphere; }
  float radius() const { return radius_; }
  void setRadius(float radius);
  Vec3 localExtents() const override { return Vec3(radius_); }

 private:
  float radius_ = 0.5f;
};

// A capsule along one axis of its object (0 x, 1 y, 2 z); `height` is the full length from
// cap to cap.
class CapsuleCollider : public Collider {
 public:
  void load(FieldReader& fields) override;
  Shape shape() const override { return Shape::Capsule; }
  float radius() const { return radius_; }
  float height() const { return height_; }
  int direction() const { return direction_; }
  void setRadius(float radius);
  void setHeight(float height);
  void setDirection(int direction);
  Vec3 localExtents() const override;

 private:
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

}  // namespace rb
