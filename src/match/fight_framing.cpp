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

// The fighters' corners are gathered twice a frame from a few dozen transforms, so the products
// here are written out on the matrices' sixteen floats (glm keeps them column by column): the
// sanitizer build leaves glm's matrix product a call with checked temporaries, which made it
// nearly half of the camera tests' time. Every sum is taken in the order glm's product takes
// it; the terms left out are products with the zeros of an affine transform's bottom row, so at
// most the sign of an exact zero differs, which no corner shows.
const float* floatsOf(const rb::Mat4& m) {
  return reinterpret_cast<const float*>(&m);
}
float* floatsOf(rb::Mat4& m) {
  return reinterpret_cast<float*>(&m);
}

// a * b for two affine transforms (bottom row 0 0 0 1).
rb::Mat4 affineProduct(const rb::Mat4& am, const rb::Mat4& bm) {
  const float* a = floatsOf(am);
  const float* b = floatsOf(bm);
  rb::Mat4 out(1.0f);
  float* r = floatsOf(out);
  for (int j = 0; j < 4; ++j) {
    const float* column = b + 4 * j;
    for (int i = 0; i < 3; ++i) {
      float v = a[i] * column[0] + a[4 + i] * column[1];
      v = v + a[8 + i] * column[2];
      if (j == 3) v = v + a[12 + i];
      r[4 * j + i] = v;
    }
  }
  return out;
}

// The local transform that SceneObject::worldMatrix composes (translation, rotation, scale),
// built directly rather than as the product of three matrices.
rb::Mat4 localMatrixOf(const rb::SceneObject& o) {
  const glm::mat3 r = glm::mat3_cast(o.localRotation());
  const rb::Vec3 s = o.localScale();
  return rb::Mat4(rb::Vec4(r[0] * s.x, 0.0f), rb::Vec4(r[1] * s.y, 0.0f),
                  rb::Vec4(r[2] * s.z, 0.0f), rb::Vec4(o.localPosition(), 1.0f));
}

void appendBoxCorners(const rb::Mat4& world, const rb::MeshRenderer& renderer,
                      std::vector<rb::Vec3>& out) {
  const rb::MeshData& mesh = meshOf(renderer.mesh());
  const rb::Mat4 mm = affineProduct(world, renderer.localMatrix());
  const float* m = floatsOf(mm);
  // Each corner is m * (x, y, z, 1) with x, y and z each at one end of the bounds: the column
  // products are made once, and each corner sums them as the full product would,
  // (x + y) + (z + translation).
  const float lo[3] = {mesh.boundsMin.x, mesh.boundsMin.y, mesh.boundsMin.z};
  const float hi[3] = {mesh.boundsMax.x, mesh.boundsMax.y, mesh.boundsMax.z};
  float ends[3][2][3];
  for (int axis = 0; axis < 3; ++axis)
    for (int row = 0; row < 3; ++row) {
      ends[axis][0][row] = m[4 * axis + row] * lo[axis];
      ends[axis][1][row] = m[4 * axis + row] * hi[axis];
    }
  for (int i = 0; i < 8; ++i) {
    const float* x = ends[0][i & 1];
    const float* y = ends[1][(i >> 1) & 1];
    const float* z = ends[2][(i >> 2) & 1];
    out.emplace_back((x[0] + y[0]) + (z[0] + m[12]), (x[1] + y[1]) + (z[1] + m[13]),
                     (x[2] + y[2]) + (z[2] + m[14]));
  }
}

// Depth first over the active objects, in the order SceneObject::visit takes, with each
// object's world matrix made once from its parent's: asking every object for its world matrix
// walked up its whole chain again.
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
    if (child.activeInHierarchy())
      collectCornersUnder(child, affineProduct(world, localMatrixOf(child)), out);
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
