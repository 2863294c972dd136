/*
 * Checks the data that rendering is built on, without drawing anything: generated meshes, material
 * files and PNG images. Meshes are measured geometrically from their vertices and indices.
 * Material texts go through one shared library, so a refused load can be seen to leave it
 * unchanged. Images are written, read back and collected from a folder into a store, with failures
 * returned as messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/render/mesh.h"
#include "platform/render/render_images.h"
#include "platform/render/render_materials.h"
#include "support/test_support.h"

namespace {

// Every primitive fills exactly the extents it is given, and its normals face outward, so the
// light falls on the outside of a body part and back faces are culled correctly.
TEST(Mesh, ShapesFillTheirSizeWithOutwardNormalsAndOutwardWinding) {
  struct Case {
    rb::MeshShape shape;
    rb::Vec3 size;
    rb::MeshAxis axis;
    rb::Vec3 extents;
  };
  // The size is given before the shape is turned along its axis, and the extents after. A capsule
  // of 0.1 by 0.4 by 0.1 along X must therefore measure 0.4 in x and 0.1 in y.
  const Case cases[] = {
      {rb::MeshShape::Box, {0.4f, 0.2f, 0.3f}, rb::MeshAxis::Y, {0.4f, 0.2f, 0.3f}},
      {rb::MeshShape::Sphere, {0.2f, 0.3f, 0.25f}, rb::MeshAxis::Y, {0.2f, 0.3f, 0.25f}},
      {rb::MeshShape::Capsule, {0.1f, 0.4f, 0.1f}, rb::MeshAxis::Y, {0.1f, 0.4f, 0.1f}},
      {rb::MeshShape::Capsule, {0.1f, 0.4f, 0.1f}, rb::MeshAxis::X, {0.4f, 0.1f, 0.1f}},
      {rb::MeshShape::Cylinder, {0.05f, 2.0f, 0.05f}, rb::MeshAxis::Z, {0.05f, 0.05f, 2.0f}},
  };
  for (const Case& c : cases) {
    rb::MeshKey key;
    key.shape = c.shape;
    key.size = c.size;
    key.axis = c.axis;
    const rb::MeshData mesh = rb::buildMesh(key);
    const std::string what = key.describe();
    ASSERT_GT(mesh.triangleCount(), 0u) << what;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(mesh.boundsMax[i] - mesh.boundsMin[i], c.extents[i], 0.01f)
          << what << " axis " << i;
      // Opposite bounds that cancel out mean the mesh is centred on the origin, which the
      // direction checks below rely on.
      EXPECT_NEAR(mesh.boundsMax[i] + mesh.boundsMin[i], 0.0f, 1e-4f) << what;
    }
    // For a convex shape around the origin, an outward normal never points against the vertex
    // position. The small negative margin absorbs rounding.
    for (const rb::MeshVertex& v : mesh.vertices)
      EXPECT_GE(glm::dot(v.normal, v.position), -1e-5f) << what;
    // Counter-clockwise seen from outside: each face's winding normal points away from the
    // centre (degenerate triangles at the poles have none).
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
      const rb::Vec3& a = mesh.vertices[mesh.indices[t]].position;
      const rb::Vec3& b = mesh.vertices[mesh.indices[t + 1]].position;
      const rb::Vec3& d = mesh.vertices[mesh.indices[t + 2]].position;
      // The cross product of two edges follows the winding order. Comparing it with the triangle's
      // centroid shows whether the face looks away from the origin.
      const rb::Vec3 n = glm::cross(b - a, d - a);
      if (glm::length(n) < 1e-9f) continue;
      EXPECT_GT(glm::dot(n, (a + b + d) / 3.0f), 0.0f) << what << " triangle " << t / 3;
    }
  }
}

TEST(RenderData, MaterialFilesAreCheckedWholeBeforeAnythingChanges) {
  rb::MaterialLibrary library;
  std::string error;
  ASSERT_TRUE(library.loadText(
      R"({"materials": {"skin": {"color": [1, 0.8, 0.7], "texture": "tex/skin"}}})", "m.json",
      error))
      << error;
  ASSERT_NE(library.find("skin"), nullptr);
  EXPECT_EQ(library.find("skin")->texture("_MainTex"), "tex/skin");
  EXPECT_TRUE(library.find("skin")->setTexture("_MainTex", "tex/other"));
  // A property name the material does not have is refused, and the main texture set just before is
  // kept.
  EXPECT_FALSE(library.find("skin")->setTexture("_BumpMap", "x"));
  EXPECT_EQ(library.find("skin")->mainTexture(), "tex/other");

  struct Case {
    const char* text;
    const char* error;  // the start of the message after the file name
  };
  // All of these go to the library that already holds "skin". The messages name the full path of
  // the field, and near misses such as "colour" also get a suggestion.
  const Case bad[] = {
      {R"({"materials": {"a": {"color": [1, 1]}}})", "materials.a.color: expected 3 or 4 numbers"},
      {R"({"materials": {"a": {"color": [1, 1, "1"]}}})", "materials.a.color: expected 3 or 4"},
      {R"({"materials": {"a": {"tiling": [0, 1]}}})", "materials.a.tiling: expected 2 positive"},
      {R"({"materials": {"a": {"shininess": 1.5}}})",
       "materials.a.shininess: expected a number from 0 to 1, found 1.5"},
      {R"({"materials": {"a": {"texture": 3}}})", "materials.a.texture: expected a string"},
      {R"({"materials": {"a": {"colour": [1, 1, 1]}}})",
       "materials.a.colour: unknown field (did you mean color?)"},
      {R"({"materials": {"a": {"glow": 1}}})", "materials.a.glow: unknown field; expected one of"},
      {R"({"materials": {"a": []}})", "materials.a: expected an object"},
      {R"({"materials": []})", "materials: expected an object of materials by name"},
      {R"({"materials": {}, "material": {}})", "material: unknown field (did you mean materials?)"},
      {R"({})", "materials: missing; expected an object of materials by name"},
      {R"(not json)", "not valid JSON"},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(library.loadText(c.text, "bad.json", error)) << c.text;
    // Searching backwards from position 0 can match at the very start alone, so this tests for a
    // prefix.
    EXPECT_EQ(error.rfind(std::string("bad.json: ") + c.error, 0), 0u) << error;
  }
  // A file with one bad material adds none of its good ones.
  EXPECT_FALSE(library.loadText(R"({"materials": {"good": {}, "worse": {"shininess": 3}}})",
                                "bad.json", error));
  EXPECT_NE(error.find("materials.worse.shininess"), std::string::npos) << error;
  EXPECT_EQ(library.find("good"), nullptr);
}

TEST(RenderData, PngRoundTripAndUnreadableFilesAreReported) {
  ragbox::test::TempDir dir;
  rb::Image image;
  image.width = 3;
  image.height = 2;
  // Six RGBA pixels, three of them with partial alpha (40, 80 and 120). Exact equality after
  // reading shows that colours are not altered by their alpha.
  image.rgba = {255, 0,  0,  255, 0,  255, 0,  255, 0,  0,   255, 255,
                10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 120};
  std::string error;
  ASSERT_TRUE(rb::writePng(image, dir / "pic.png", error)) << error;
  // No file with the ".part" suffix may remain beside a finished picture.
  EXPECT_FALSE(std::filesystem::exists(dir / "pic.png.part"));
  rb::Image back;
  ASSERT_TRUE(rb::readPng(dir / "pic.png", back, error)) << error;
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.rgba, image.rgba);

  std::filesystem::create_directories(dir / "art" / "ui");
  ASSERT_TRUE(rb::writePng(image, dir / "art" / "ui" / "button.png", error));
  ragbox::test::writeFile(dir / "art" / "broken.png", "not a picture");
  rb::ImageStore store;
  std::vector<std::string> errors;
  // The count covers pictures that loaded. The broken file adds an error without stopping the
  // rest, and the good one is stored under its path relative to the folder, without the extension.
  EXPECT_EQ(rb::loadImageFolder(store, dir / "art", errors), 1);
  EXPECT_TRUE(store.has("ui/button"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("broken.png"), std::string::npos);
  // An image without pixels is refused before any file appears at the target path.
  EXPECT_FALSE(rb::writePng(rb::Image{}, dir / "empty.png", error));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.png"));
}

}  // namespace
