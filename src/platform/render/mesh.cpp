/*
 * Generates the triangles of the primitive shapes from a MeshKey, and converts shapes and axes
 * from names. buildMesh limits the key's inputs, hands an empty mesh to the builder of the shape
 * and measures the bounds last. The helpers append vertices and offset their indices by the count
 * already there, so several parts can be stacked in one mesh. Capsules and cylinders are built
 * along y and turned afterwards.
 */
#include "platform/render/mesh.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace rb {
namespace {

constexpr float kPi = 3.14159265358979f;

// Appends four corners and two triangles that are counter-clockwise seen from the side cross(du,
// dv) points to. The normal is stored as given, so the caller must pass one on that same side.
void addQuad(MeshData& mesh, const Vec3& origin, const Vec3& du, const Vec3& dv,
             const Vec3& normal) {
  // Taken before the pushes, so the indices reach this quad's own corners: for the second face of
  // a box it is 4, giving 4, 5, 6, 4, 6, 7.
  const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  mesh.vertices.push_back({origin, normal, {0.0f, 1.0f}});
  mesh.vertices.push_back({origin + du, normal, {1.0f, 1.0f}});
  mesh.vertices.push_back({origin + du + dv, normal, {1.0f, 0.0f}});
  mesh.vertices.push_back({origin + dv, normal, {0.0f, 0.0f}});
  for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + i);
}

// The six faces share no vertices, 24 instead of 8, because a corner needs a different normal on
// each of its three faces.
void buildBox(MeshData& mesh, const Vec3& size) {
  const Vec3 h = size * 0.5f;
  // Each face is spanned by two edges whose cross product points outward.
  addQuad(mesh, {-h.x, -h.y, h.z}, {size.x, 0, 0}, {0, size.y, 0}, {0, 0, 1});
  addQuad(mesh, {h.x, -h.y, -h.z}, {-size.x, 0, 0}, {0, size.y, 0}, {0, 0, -1});
  addQuad(mesh, {h.x, -h.y, h.z}, {0, 0, -size.z}, {0, size.y, 0}, {1, 0, 0});
  addQuad(mesh, {-h.x, -h.y, -h.z}, {0, 0, size.z}, {0, size.y, 0}, {-1, 0, 0});
  addQuad(mesh, {-h.x, h.y, h.z}, {size.x, 0, 0}, {0, 0, -size.z}, {0, 1, 0});
  addQuad(mesh, {-h.x, -h.y, -h.z}, {size.x, 0, 0}, {0, 0, size.z}, {0, -1, 0});
}

// The plane lies at y = 0, centred on the origin. The x edge crossed with the -z edge points to
// +y, so the front looks up.
void buildPlane(MeshData& mesh, const Vec3& size) {
  addQuad(mesh, {-size.x * 0.5f, 0, size.z * 0.5f}, {size.x, 0, 0}, {0, 0, -size.z}, {0, 1, 0});
}

// Rings of a surface of revolution around y: each ring is a height, a radius and the normal's
// y and radial parts. Rings are joined by quads; the seam repeats its first vertex so that
// texture coordinates wrap cleanly.
struct Ring {
  float y;
  float radius;
  // The two normal parts are (1, 0) on a cylinder's wall and (0, 1) at the top pole of a sphere.
  // buildRevolution normalises them, so they need not have unit length.
  float normalRadial;
  float normalY;
  float v;
};

// Angle 0 lies on +z and grows toward +x. Each ring gets segments + 1 vertices, so two rings of 20
// segments make 42 vertices and one band of 120 indices. Segments must be above 0, as u divides by
// it.
void buildRevolution(MeshData& mesh, const std::vector<Ring>& rings, int segments) {
  const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  for (const Ring& ring : rings) {
    for (int s = 0; s <= segments; ++s) {
      const float u = static_cast<float>(s) / static_cast<float>(segments);
      const float a = u * 2.0f * kPi;
      const float c = std::cos(a), sn = std::sin(a);
      mesh.vertices.push_back(
          {{ring.radius * sn, ring.y, ring.radius * c},
           glm::normalize(Vec3(ring.normalRadial * sn, ring.normalY, ring.normalRadial * c)),
           {u, ring.v}});
    }
  }
  const auto stride = static_cast<std::uint32_t>(segments + 1);
  // Written as r + 1 < size because size - 1 would wrap around for an empty ring list.
  for (std::uint32_t r = 0; r + 1 < rings.size(); ++r) {
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
      // a is on the upper ring and b is the same column one ring lower. With 20 segments the
      // stride is 21, so column 3 of ring 1 is base + 24.
      const std::uint32_t a = base + r * stride + s;
      const std::uint32_t b = a + stride;
      // Rings go from top to bottom, so this winding faces outward.
      for (std::uint32_t i : {a, b, a + 1, a + 1, b, b + 1}) mesh.indices.push_back(i);
    }
  }
}

// The disc brings its own rim vertices, because a cylinder's wall has the same positions with
// sideways normals and sharing them would smooth the edge.
void addDisc(MeshData& mesh, float y, float radius, bool up, int segments) {
  const auto centre = static_cast<std::uint32_t>(mesh.vertices.size());
  const Vec3 n(0, up ? 1.0f : -1.0f, 0);
  mesh.vertices.push_back({{0, y, 0}, n, {0.5f, 0.5f}});
  for (int s = 0; s <= segments; ++s) {
    const float a = static_cast<float>(s) / static_cast<float>(segments) * 2.0f * kPi;
    mesh.vertices.push_back({{radius * std::sin(a), y, radius * std::cos(a)},
                             n,
                             {0.5f + 0.5f * std::sin(a), 0.5f + 0.5f * std::cos(a)}});
  }
  for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
    const std::uint32_t a = centre + 1 + s, b = a + 1;
    // The rim runs from +z toward +x, counter-clockwise seen from above, so the lower disc swaps a
    // and b to face down.
    if (up) {
      for (std::uint32_t i : {centre, a, b}) mesh.indices.push_back(i);
    } else {
      for (std::uint32_t i : {centre, b, a}) mesh.indices.push_back(i);
    }
  }
}

void buildEllipsoid(MeshData& mesh, const Vec3& size, int segments) {
  // 20 segments give 10 bands from pole to pole; 6 segments would give 3 and are raised to 4.
  const int ringCount = std::max(4, segments / 2);
  std::vector<Ring> rings;
  for (int r = 0; r <= ringCount; ++r) {
    const float t = static_cast<float>(r) / static_cast<float>(ringCount);
    const float polar = t * kPi;
    // On the unit sphere a point equals its own normal, so the same sine and cosine fill both.
    rings.push_back({std::cos(polar), std::sin(polar), std::sin(polar), std::cos(polar), t});
  }
  const auto first = mesh.vertices.size();
  buildRevolution(mesh, rings, segments);
  // The unit sphere is stretched to the three radii; its normals take the inverse stretch.
  const Vec3 radii = size * 0.5f;
  // Starts at first so that vertices already in the mesh are not stretched.
  for (std::size_t i = first; i < mesh.vertices.size(); ++i) {
    MeshVertex& v = mesh.vertices[i];
    v.position *= radii;
    // With radii (2, 1, 1) a normal (0.7, 0.7, 0) becomes (0.35, 0.7, 0) before it is normalised.
    // The lower limit keeps a zero extent from dividing by zero.
    v.normal = glm::normalize(v.normal / glm::max(radii, Vec3(1e-6f)));
  }
}

void buildCapsuleY(MeshData& mesh, float radius, float length, int segments) {
  // Half the straight part, since the length includes both caps: radius 0.5 and length 2 give 0.5,
  // so the caps are centred at y = 0.5 and -0.5 and the tips lie at 1 and -1.
  const float half = std::max(0.0f, length * 0.5f - radius);
  const int capRings = std::max(2, segments / 4);
  std::vector<Ring> rings;
  const float total = 2.0f * half + kPi * radius;
  // v follows height, not distance along the surface: 0 at the top tip, 1 at the bottom tip. The
  // test on total avoids 0 / 0 for a capsule of no size.
  auto vAt = [&](float y) {
    return total > 0 ? (half + radius - y) / (2.0f * (half + radius)) : 0;
  };
  for (int r = 0; r <= capRings; ++r) {
    const float a = static_cast<float>(r) / static_cast<float>(capRings) * kPi * 0.5f;
    const float y = half + radius * std::cos(a);
    rings.push_back({y, radius * std::sin(a), std::sin(a), std::cos(a), vAt(y)});
  }
  // Both caps include their equator ring, and the band that joins the two equators is the straight
  // wall. When half is 0 they coincide and that band has no area.
  for (int r = 0; r <= capRings; ++r) {
    const float a = kPi * 0.5f + static_cast<float>(r) / static_cast<float>(capRings) * kPi * 0.5f;
    const float y = -half + radius * std::cos(a);
    rings.push_back({y, radius * std::sin(a), std::sin(a), std::cos(a), vAt(y)});
  }
  buildRevolution(mesh, rings, segments);
}

void buildCylinderY(MeshData& mesh, float radius, float length, int segments) {
  const float h = length * 0.5f;
  buildRevolution(mesh, {{h, radius, 1, 0, 0}, {-h, radius, 1, 0, 1}}, segments);
  addDisc(mesh, h, radius, true, segments);
  addDisc(mesh, -h, radius, false, segments);
}

// Turns a shape built along y onto the requested axis.
void orient(MeshData& mesh, MeshAxis axis) {
  // The builders' top point (0, 1, 0) lands on (1, 0, 0) for X and on (0, 0, 1) for Z.
  if (axis == MeshAxis::Y) return;
  for (MeshVertex& v : mesh.vertices) {
    auto swap = [axis](Vec3 p) {
      // y -> x: (x, y, z) becomes (y, -x, z); y -> z: (x, y, z) becomes (x, -z, y). Both are
      // rotations, so the winding stays outward.
      return axis == MeshAxis::X ? Vec3(p.y, -p.x, p.z) : Vec3(p.x, -p.z, p.y);
    };
    v.position = swap(v.position);
    v.normal = swap(v.normal);
  }
}

}  // namespace

std::optional<MeshShape> meshShapeFromName(std::string_view name) {
  if (name == "box") return MeshShape::Box;
  if (name == "sphere") return MeshShape::Sphere;
  if (name == "capsule") return MeshShape::Capsule;
  if (name == "cylinder") return MeshShape::Cylinder;
  if (name == "plane") return MeshShape::Plane;
  return std::nullopt;
}

const char* meshShapeName(MeshShape shape) {
  switch (shape) {
    case MeshShape::Box:
      return "box";
    case MeshShape::Sphere:
      return "sphere";
    case MeshShape::Capsule:
      return "capsule";
    case MeshShape::Cylinder:
      return "cylinder";
    case MeshShape::Plane:
      return "plane";
  }
  // Reached only by a value that is none of the enumerators.
  return "box";
}

std::optional<MeshAxis> meshAxisFromName(std::string_view name) {
  if (name == "x") return MeshAxis::X;
  if (name == "y") return MeshAxis::Y;
  if (name == "z") return MeshAxis::Z;
  return std::nullopt;
}

// Compares the key as given, before buildMesh limits it: 64 and 100 segments are different keys
// though both build the same mesh.
bool MeshKey::operator==(const MeshKey& other) const {
  return shape == other.shape && size == other.size && axis == other.axis &&
         segments == other.segments;
}

std::string MeshKey::describe() const {
  // Axis and segments are left out, so different keys can share one text.
  return fmt::format("{} {}x{}x{}", meshShapeName(shape), size.x, size.y, size.z);
}

// Must cover no field that equality ignores, or equal keys could hash apart.
std::size_t MeshKeyHash::operator()(const MeshKey& key) const {
  std::size_t h = std::hash<int>()(static_cast<int>(key.shape));
  // Shifting the running hash into each step makes order count, so sizes 1x2x3 and 3x2x1 do not
  // collapse to one value as with a plain xor.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  for (int i = 0; i < 3; ++i) mix(std::hash<float>()(key.size[i]));
  mix(std::hash<int>()(static_cast<int>(key.axis)));
  mix(std::hash<int>()(key.segments));
  return h;
}

MeshData buildMesh(const MeshKey& key) {
  MeshData mesh;
  // Zero or negative segments become 6, which also keeps the builders from dividing by zero.
  const int segments = std::clamp(key.segments, 6, 64);
  // A negative extent becomes 0, giving a flat shape instead of one turned inside out.
  const Vec3 size = glm::max(key.size, Vec3(0.0f));
  switch (key.shape) {
    case MeshShape::Box:
      buildBox(mesh, size);
      break;
    case MeshShape::Plane:
      buildPlane(mesh, size);
      break;
    case MeshShape::Sphere:
      buildEllipsoid(mesh, size, segments);
      break;
    case MeshShape::Capsule:
    case MeshShape::Cylinder: {
      // Written [across, along, across] whatever the axis; the across extent is the diameter.
      const float radius = size.x * 0.5f;
      const float length = size.y;
      if (key.shape == MeshShape::Capsule) {
        // A capsule cannot be shorter than its diameter: across 1 and along 0.5 builds a sphere of
        // diameter 1.
        buildCapsuleY(mesh, radius, std::max(length, 2.0f * radius), segments);
      } else {
        buildCylinderY(mesh, radius, length, segments);
      }
      orient(mesh, key.axis);
      break;
    }
  }
  // Measured after orient so that the bounds fit the turned shape. They start from a real vertex,
  // since starting from zero would pull the origin into the box.
  if (!mesh.vertices.empty()) {
    mesh.boundsMin = mesh.boundsMax = mesh.vertices.front().position;
    for (const MeshVertex& v : mesh.vertices) {
      mesh.boundsMin = glm::min(mesh.boundsMin, v.position);
      mesh.boundsMax = glm::max(mesh.boundsMax, v.position);
    }
  }
  return mesh;
}

}  // namespace rb
