#pragma once

#include <string>
#include <string_view>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/render/mesh.h"

namespace rb {

class ComponentRegistry;
class Engine;
class Material;

// Draws a primitive shape at its object's world transform. It is data only: headless runs
// build and keep it without any GL object, and the renderer of a windowed run finds every
// active one each frame.
//
// Fields: "shape" (box, sphere, capsule, cylinder, plane), "size" (see MeshKey), "axis" (x, y
// or z, for capsules and cylinders), "offset" and "rotation" (a local placement of the shape
// on its object, Euler degrees), "color" (multiplies the material's colour; 3 or 4 numbers),
// "material" (a name in the MaterialLibrary, "default" when absent), "texture" (an image name
// that replaces the material's main texture for this renderer only), "tiling", "castShadows",
// "receiveShadows", "visible".
class MeshRenderer final : public Component {
 public:
  void load(FieldReader& fields) override;
  void dumpState(Json& out) const override;

  const MeshKey& mesh() const { return mesh_; }
  void setMesh(const MeshKey& mesh) { mesh_ = mesh; }
  const Vec4& color() const { return color_; }
  void setColor(const Vec4& color) { color_ = color; }
  const std::string& materialName() const { return material_; }
  void setMaterialName(std::string name) { material_ = std::move(name); }
  const std::string& textureOverride() const { return texture_; }
  void setTextureOverride(std::string image) { texture_ = std::move(image); }
  const Vec2& tiling() const { return tiling_; }
  bool castShadows() const { return castShadows_; }
  bool receiveShadows() const { return receiveShadows_; }
  bool visible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }
  // The placement of the shape relative to its object.
  const Mat4& localMatrix() const { return local_; }

 private:
  MeshKey mesh_;
  Vec4 color_{1.0f};
  std::string material_{"default"};
  std::string texture_;
  Vec2 tiling_{1.0f};
  Mat4 local_{1.0f};
  bool castShadows_ = true;
  bool receiveShadows_ = true;
  bool visible_ = true;
};

// A view into the scene from its object, looking along the object's +z with +y up. The main
// camera is the one on an active object tagged "MainCamera".
//
// Fields: "fieldOfView" (vertical, degrees), "near", "far", "depth" (among several cameras
// without the tag, the lowest depth is drawn).
class Camera : public Component {
 public:
  static constexpr std::string_view kMainTag = "MainCamera";

  void load(FieldReader& fields) override;
  void dumpState(Json& out) const override;

  float fieldOfView() const { return fieldOfView_; }
  // Kept between 1 and 179 degrees, the range a perspective projection can show.
  void setFieldOfView(float degrees);
  float nearClip() const { return near_; }
  float farClip() const { return far_; }
  int depth() const { return depth_; }

  Mat4 viewMatrix() const;
  Mat4 projectionMatrix(float aspect) const;

  // The camera drawn by the renderer: the first active camera on an object tagged
  // "MainCamera", else the active camera of lowest depth, else null.
  static Camera* main(const Engine& engine);

 private:
  float fieldOfView_ = 60.0f;
  float near_ = 0.1f;
  float far_ = 200.0f;
  int depth_ = 0;
};

// The sun: a directional light along its object's +z that casts the scene's shadows.
//
// Fields: "color", "intensity", "shadowDistance" (half the width of the square of ground that
// the shadow map covers, around the shadow casters), "shadowStrength" (0 no shadow, 1 black).
class DirectionalLight : public Component {
 public:
  void load(FieldReader& fields) override;

  Vec3 direction() const;
  const Vec3& color() const { return color_; }
  float intensity() const { return intensity_; }
  float shadowDistance() const { return shadowDistance_; }
  float shadowStrength() const { return shadowStrength_; }

 private:
  Vec3 color_{1.0f, 0.97f, 0.92f};
  float intensity_ = 1.0f;
  float shadowDistance_ = 8.0f;
  float shadowStrength_ = 0.75f;
};

// The air of an arena: ambient light from the sky and from the ground, the sky's gradient
// behind everything, and distance fog toward the horizon colour. When several are active the
// one of highest "priority" wins, so an arena's settings override a scene's defaults.
//
// Fields: "ambientSky", "ambientGround" (colours), "skyTop", "skyHorizon", "skyBottom",
// "fogColor" (defaults to the horizon colour), "fogStart", "fogEnd" (distances; fogEnd 0 turns
// fog off), "priority".
class RenderSettings : public Component {
 public:
  void load(FieldReader& fields) override;

  Vec3 ambientSky{0.42f, 0.46f, 0.55f};
  Vec3 ambientGround{0.22f, 0.2f, 0.18f};
  Vec3 skyTop{0.22f, 0.38f, 0.68f};
  Vec3 skyHorizon{0.72f, 0.8f, 0.88f};
  Vec3 skyBottom{0.3f, 0.3f, 0.32f};
  Vec3 fogColor{0.72f, 0.8f, 0.88f};
  float fogStart = 25.0f;
  float fogEnd = 120.0f;
  int priority = 0;

  // The active settings of highest priority, or null.
  static const RenderSettings* current(const Engine& engine);
};

// Registers MeshRenderer, Camera, DirectionalLight, RenderSettings and Animator.
void registerRenderComponents(ComponentRegistry& registry);

}  // namespace rb
