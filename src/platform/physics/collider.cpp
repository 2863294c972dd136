/*
 * Connects collision shapes on scene objects to the physics world and turns them into Bullet
 * shapes. Attaching registers a collider with the engine's world, and detaching or destroying it
 * takes it out again. Setters store the new value and, once the collider has a record, only mark
 * work for later: the body it is part of gets a dirty shape, while a standalone collider is
 * dropped and queued to be resolved again. makeShape is the step that applies the object's scale
 * to the stored sizes.
 */
#include "platform/physics/collider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/physics/detail/physics_internal.h"
#include "platform/core/templates.h"

namespace rb {

// Keeps the world from holding a pointer to a dead collider. The derived shape is already gone at
// this point, so remove() must not call shape() or localExtents() on it.
Collider::~Collider() {
  if (world_) world_->remove(*this);
}

void Collider::loadCommon(FieldReader& fields) {
  fields.read("isTrigger", trigger_);
  fields.read("center", center_);
  // Without these fields the value stays at -1, which stands for the world's default. A negative
  // number in the data is reported instead of being taken as that marker.
  if (fields.has("friction")) {
    fields.read("friction", friction_);
    if (friction_ < 0.0f) fields.fail("friction", "expected a friction of 0 or more");
  }
  if (fields.has("bounciness")) {
    fields.read("bounciness", bounciness_);
    if (bounciness_ < 0.0f || bounciness_ > 1.0f)
      fields.fail("bounciness", "expected a number from 0 to 1");
  }
}

void Collider::dumpState(Json& out) const {
  const Bounds b = bounds();
  // Several colliders may share an object; each adds its entry to the list.
  Json& list = out["colliders"];
  list.push_back({{"trigger", trigger_},
                  {"bounds", {{b.min.x, b.min.y, b.min.z}, {b.max.x, b.max.y, b.max.z}}}});
}

void Collider::onAttached() {
  // Without a physics world the collider stays unregistered, and its setters then do no more than
  // store values.
  if (PhysicsWorld* world = engine().subsystem<PhysicsWorld>()) world->add(*this);
}

void Collider::onDetached() {
  if (world_) world_->remove(*this);
}

void Collider::shapeChanged() {
  // With no record there is nothing built to replace.
  if (!record_) return;
  detail::WorldImpl& w = world_->impl();
  // The record stays with its body, as only the body's combined shape has to be built again.
  if (record_->body) {
    record_->body->shapeDirty = true;
    return;
  }
  // A standalone collider is made again from scratch, and may now belong to a body.
  w.dropStandalone(*record_);
  record_->resolved = false;
  w.collidersPending = true;
}

// Unlike shapeChanged(), this resolves the collider again even when it is on a body, because the
// switch changes what kind of Bullet object it needs.
void Collider::setTrigger(bool trigger) {
  if (trigger == trigger_) return;
  trigger_ = trigger;
  if (!record_) return;
  // A trigger is its own collision object; a solid collider on a body is part of its shape.
  detail::WorldImpl& w = world_->impl();
  if (record_->body) {
    auto& list = record_->body->colliders;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The body must be marked before the pointer to it is cleared, so that its shape is rebuilt
    // without this collider.
    record_->body->shapeDirty = true;
    record_->body = nullptr;
  }
  w.dropStandalone(*record_);
  record_->resolved = false;
  w.collidersPending = true;
}

void Collider::setCenter(const Vec3& center) {
  center_ = center;
  shapeChanged();
}

void Collider::setFriction(float friction) {
  // NaN or infinity brings back the world's default, as does a negative number, which is stored as
  // it is.
  friction_ = std::isfinite(friction) ? friction : -1.0f;
  shapeChanged();
}

void Collider::setBounciness(float bounciness) {
  // A finite value is clamped, so -0.5 becomes 0 and not the world's default; only NaN or infinity
  // restores that.
  bounciness_ = std::isfinite(bounciness) ? std::clamp(bounciness, 0.0f, 1.0f) : -1.0f;
  shapeChanged();
}

void BoxCollider::setSize(const Vec3& size) {
  // The test is negated so that NaN, which fails every comparison, is refused too. A refused size
  // leaves the old one in place and triggers no rebuild.
  if (!(size.x > 0.0f && size.y > 0.0f && size.z > 0.0f)) return;
  size_ = size;
  shapeChanged();
}

void SphereCollider::setRadius(float radius) {
  if (!(radius > 0.0f)) return;
  radius_ = radius;
  shapeChanged();
}

void CapsuleCollider::setRadius(float radius) {
  if (!(radius > 0.0f)) return;
  radius_ = radius;
  shapeChanged();
}

void CapsuleCollider::setHeight(float height) {
  // Zero is allowed: makeShape() then leaves no straight part, and the capsule is a sphere.
  if (!(height >= 0.0f)) return;
  height_ = height;
  shapeChanged();
}

void CapsuleCollider::setDirection(int direction) {
  if (direction < 0 || direction > 2) return;
  direction_ = direction;
  shapeChanged();
}

RigidBody* Collider::attachedRigidBody() const {
  // Searches the tree on each call instead of reading the record, so it also answers for a
  // collider that is not registered.
  return object().getComponentInParent<RigidBody>();
}

Bounds Collider::bounds() const {
  const Mat4 m = object().worldMatrix();
  const Vec3 e = localExtents();
  // Starts inside out, so the first corner sets both ends.
  Bounds out{Vec3(std::numeric_limits<float>::max()), Vec3(-std::numeric_limits<float>::max())};
  for (int i = 0; i < 8; ++i) {
    // The low three bits of i choose the signs: i = 5 is binary 101 and gives +x, -y, +z. It is
    // the local box that gets turned, so a sphere of radius 0.5 turned 45 degrees about y reaches
    // about 0.71 along x and z.
    const Vec3 corner =
        center_ + Vec3((i & 1) ? e.x : -e.x, (i & 2) ? e.y : -e.y, (i & 4) ? e.z : -e.z);
    const Vec3 w = Vec3(m * Vec4(corner, 1.0f));
    out.min = glm::min(out.min, w);
    out.max = glm::max(out.max, w);
  }
  return out;
}

void BoxCollider::load(FieldReader& fields) {
  loadCommon(fields);
  fields.read("size", size_);
  if (!(size_.x > 0.0f && size_.y > 0.0f && size_.z > 0.0f))
    fields.fail("size", "expected three sizes above 0");
}

void SphereCollider::load(FieldReader& fields) {
  loadCommon(fields);
  fields.read("radius", radius_);
  if (!(radius_ > 0.0f)) fields.fail("radius", "expected a radius above 0");
}

void CapsuleCollider::load(FieldReader& fields) {
  loadCommon(fields);
  fields.read("radius", radius_);
  fields.read("height", height_);
  fields.read("direction", direction_);
  if (!(radius_ > 0.0f)) fields.fail("radius", "expected a radius above 0");
  if (!(height_ >= 0.0f)) fields.fail("height", "expected a height of 0 or more");
  if (direction_ < 0 || direction_ > 2) fields.fail("direction", "expected 0 (x), 1 (y) or 2 (z)");
}

Vec3 CapsuleCollider::localExtents() const {
  Vec3 e(radius_);
  // The caps alone reach one radius, so a height of 0.6 with a radius of 0.5 gives 0.5 here and
  // not 0.3.
  e[direction_] = std::max(height_ * 0.5f, radius_);
  return e;
}

namespace detail {

// The caller owns the result and has to place it at the collider's center, which is not part of
// the shape.
std::unique_ptr<btCollisionShape> makeShape(const Collider& collider, const Vec3& scale) {
  // A mirrored object has a negative scale, which would otherwise give negative sizes.
  const Vec3 s = glm::abs(scale);
  switch (collider.shape()) {
    case Collider::Shape::Box: {
      const auto& box = static_cast<const BoxCollider&>(collider);
      return std::make_unique<btBoxShape>(toBt(box.size() * 0.5f * s));
    }
    case Collider::Shape::Sphere: {
      const auto& sphere = static_cast<const SphereCollider&>(collider);
      // A Bullet sphere cannot be stretched, so the largest scale counts: radius 0.5 with scale
      // (1, 2, 1) gives 1.
      return std::make_unique<btSphereShape>(sphere.radius() * std::max({s.x, s.y, s.z}));
    }
    case Collider::Shape::Capsule: {
      const auto& capsule = static_cast<const CapsuleCollider&>(collider);
      const int d = capsule.direction();
      // Picks the two axes across the capsule: for d = 1 they are 2 and 0. The larger scale is
      // used, as the caps must stay round.
      const float across = std::max(s[(d + 1) % 3], s[(d + 2) % 3]);
      const float radius = capsule.radius() * across;
      // Our height runs cap to cap; Bullet's counts only the straight part between the caps.
      const float straight = std::max(capsule.height() * s[d] - 2.0f * radius, 0.0f);
      // Bullet has a separate class for each axis; the plain one runs along y.
      if (d == 0) return std::make_unique<btCapsuleShapeX>(radius, straight);
      if (d == 2) return std::make_unique<btCapsuleShapeZ>(radius, straight);
      return std::make_unique<btCapsuleShape>(radius, straight);
    }
  }
  return std::make_unique<btEmptyShape>();
}

}  // namespace detail

}  // namespace rb
