#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace rb {

// The primitive shapes that templates draw with. Each matches a collider shape of the physics
// layer, so a body part looks exactly as big as it collides.
enum class MeshShape { Box, Sphere, Capsule, Cylinder, Plane };

std::optional<MeshShape> meshShapeFromName(std::string_view name);
const char* meshShapeName(MeshShape shape);

// The long axis of a capsule or cylinder in the object's own frame.
enum class MeshAxis { X, Y, Z };
std::optional<MeshAxis> meshAxisFromName(std::string_view name);

// One vertex as the renderer uploads it: position, normal and texture coordinate.
struct MeshVertex {
  Vec3 position;
  Vec3 normal;
  Vec2 uv;
};

// Triangles on the CPU. Built once per distinct shape and size and shared by every renderer
// that uses them; the GL side uploads it once.
struct MeshData {
  std::vector<MeshVertex> vertices;
  std::vector<std::uint32_t> indices;
  // Axis-aligned bounds of the positions, for shadow fitting and culling.
  Vec3 boundsMin{0.0f};
  Vec3 boundsMax{0.0f};
  std::size_t triangleCount() const { return indices.size() / 3; }
};

// What one mesh is: a shape, its full extents and, for round shapes, how finely it is cut.
// Sizes are full extents in scene units: a box's edges; a sphere's three diameters (so a
// squashed sphere is an ellipsoid, which is how gloves and heads are drawn); a capsule's or
// cylinder's diameter across and total length along the axis, written [across, along, across];
// a plane's x and z extents (its y is ignored; the plane faces +y).
struct MeshKey {
  MeshShape shape = MeshShape::Box;
  Vec3 size{1.0f};
  MeshAxis axis = MeshAxis::Y;
  // Segments around a round shape; rings follow from it. Lower detail is for low quality.
  int segments = 20;
  bool operator==(const MeshKey& other) const;
  std::string describe() const;
};

struct MeshKeyHash {
  std::size_t operator()(const MeshKey& key) const;
};

// Builds the triangles of a shape. Counter-clockwise front faces, outward normals.
MeshData buildMesh(const MeshKey& key);

}  // namespace rb
