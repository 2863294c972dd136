#include "match/fight_framing.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <unordered_map>

#include "platform/core/scene_object.h"
#include "platform/render/mesh.h"
#include "platform/render/render_components.h"

namespace {

// Mesh bounds by shape: building a mesh only to read its bounds is not free, and a match has a
// few dozen distinct shapes.
const rb::MeshData& meshOf(const rb::MeshKey& key) {
  static std::unordered_map<rb::MeshKey, rb::MeshData, rb::MeshKeyHash> cache;
  auto it = cache.find(key);
  if (it == cache.end()) {
    rb::MeshData data = rb::buildMesh(key);
    // Only the bounds are read; the triangles would only take memory.
    data.vertices.clear();
    data.indices.clear();
    it = cache.emplace(key, std::move(data)).first;
  }
  return it->second;
}

}  // namespace

namespace {

// The local transform exactly as SceneObject::worldMatrix composes it, so that a world matrix
// carried down the walk equals, bit for bit, the one each object would compute on its own.
rb::Mat4 localMatrixOf(const rb::SceneObject& o) {
  return glm::translate(rb::Mat4(1.0f), o.localPosition()) * glm::mat4_cast(o.localRotation()) *
         glm::scale(rb::Mat4(1.0f), o.localScale());
}

void appendBoxCorners(const rb::Mat4& world, const rb::MeshRenderer& renderer,
                      std::vector<rb::Vec3>& out) {
  const rb::MeshData& mesh = meshOf(renderer.mesh());
  const rb::Mat4 m = world * renderer.localMatrix();
  for (int i = 0; i < 8; ++i) {
    const rb::Vec3 local((i & 1) ? mesh.boundsMax.x : mesh.boundsMin.x,
                         (i & 2) ? mesh.boundsMax.y : mesh.boundsMin.y,
                         (i & 4) ? mesh.boundsMax.z : mesh.boundsMin.z);
    out.push_back(rb::Vec3(m * rb::Vec4(local, 1.0f)));
  }
}

// Depth first over the active objects, in the order SceneObject::visit takes, with each
// object's world matrix made once from its parent's: the camera gathers the fighters' corners
// twice a frame, and asking every object for its world matrix walked up its whole chain again.
void collectCornersUnder(const rb::SceneObject& o, const rb::Mat4& world,
                         std::vector<rb::Vec3>& out) {
  if (!o.activeInHierarchy()) return;
  // The exact type is asked, not a cast: nothing derives from MeshRenderer, and a fighter's
  // parts carry many components (bodies, colliders, joints, forces, behaviours) to pass over.
  for (const auto& c : o.components()) {
    const rb::Component& component = *c;
    if (typeid(component) == typeid(rb::MeshRenderer)) {
      const auto& r = static_cast<const rb::MeshRenderer&>(component);
      if (r.visible()) appendBoxCorners(world, r, out);
    }
  }
  for (std::size_t i = 0, n = o.childCount(); i < n; ++i) {
    const rb::SceneObject& child = *o.child(i);
    if (child.activeInHierarchy()) collectCornersUnder(child, world * localMatrixOf(child), out);
  }
}

}  // namespace

void FightFraming::collectCorners(const rb::SceneObject& root, std::vector<rb::Vec3>& out) {
  if (!root.activeInHierarchy()) return;
  collectCornersUnder(root, root.worldMatrix(), out);
}

void FightFraming::collectShapeCorners(const rb::SceneObject& object,
                                       const rb::MeshRenderer& renderer,
                                       std::vector<rb::Vec3>& out) {
  appendBoxCorners(object.worldMatrix(), renderer, out);
}

float FightFraming::requiredDistance(const std::vector<rb::Vec3>& points, const rb::Vec3& target,
                                     const rb::Quat& rotation, float fieldOfView, float aspect,
                                     float nearClip, float margin) {
  const rb::Vec3 forward = rotation * rb::Vec3(0.0f, 0.0f, 1.0f);
  const rb::Vec3 up = rotation * rb::Vec3(0.0f, 1.0f, 0.0f);
  const rb::Vec3 right = glm::cross(forward, up);
  const float halfV = glm::radians(std::clamp(fieldOfView, 1.0f, 179.0f)) * 0.5f;
  const float halfH = std::atan(std::tan(halfV) * std::max(aspect, 0.01f));
  // The same four values for every point, worked out once (the camera asks this for a few
  // hundred points several times a frame).
  const float cosH = std::cos(halfH), sinH = std::sin(halfH);
  const float cosV = std::cos(halfV), sinV = std::sin(halfV);
  float needed = 0.0f;
  // A point counts as a sphere of radius `margin`: it is inside a side plane of the frustum
  // when its distance to the plane is at least the radius. Each plane gives a lower bound on
  // how far back the eye must be.
  for (const rb::Vec3& p : points) {
    const rb::Vec3 d = p - target;
    const float x = std::fabs(glm::dot(d, right));
    const float y = std::fabs(glm::dot(d, up));
    const float z = glm::dot(d, forward);
    needed = std::max(needed, (margin + x * cosH) / sinH - z);
    needed = std::max(needed, (margin + y * cosV) / sinV - z);
    needed = std::max(needed, nearClip + margin - z);
  }
  return needed;
}

bool FightFraming::inView(const View& view, const rb::Vec3& point) {
  const rb::Vec3 forward = view.rotation * rb::Vec3(0.0f, 0.0f, 1.0f);
  const rb::Vec3 up = view.rotation * rb::Vec3(0.0f, 1.0f, 0.0f);
  const rb::Vec3 right = glm::cross(forward, up);
  const rb::Vec3 d = point - view.eye;
  const float depth = glm::dot(d, forward);
  if (depth < view.nearClip) return false;
  const float t = std::tan(glm::radians(view.fieldOfView) * 0.5f);
  return std::fabs(glm::dot(d, up)) <= depth * t &&
         std::fabs(glm::dot(d, right)) <= depth * t * view.aspect;
}
