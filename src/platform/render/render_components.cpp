/*
 * Loads the drawing components from their fields, checks the ranges, and works out what a renderer
 * asks of them: a camera's matrices, a light's direction, and which camera and settings are in
 * force. Bad values go to FieldReader::fail, and the code after such a call, like the dereference
 * of a parsed name, depends on fail not returning. The searches for the main camera and the
 * current settings walk the engine's object trees on each call and cache nothing.
 */
#include "platform/render/render_components.h"

#include <algorithm>
#include <cmath>

#include "platform/render/animation.h"
#include "platform/core/engine.h"
#include "platform/render/render_materials.h"
#include "platform/core/templates.h"

namespace rb {
namespace {

// Colours may be written with or without alpha.
void readColor(FieldReader& fields, std::string_view name, Vec4& out) {
  const Json* raw = fields.raw(name);
  // An absent field leaves the caller's colour as it was.
  if (!raw) return;
  if (!raw->is_array() || raw->size() < 3 || raw->size() > 4)
    fields.fail(name, "expected a colour of 3 or 4 numbers from 0 to 1");
  // Starting from ones makes three numbers opaque: [1, 0, 0] reads as (1, 0, 0, 1). The local copy
  // keeps out unchanged until all the numbers have passed.
  Vec4 c(1.0f);
  for (std::size_t i = 0; i < raw->size(); ++i) {
    const Json& v = (*raw)[i];
    if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0.0 ||
        v.get<double>() > 1.0)
      fields.fail(name, "expected a colour of 3 or 4 numbers from 0 to 1");
    c[static_cast<int>(i)] = v.get<float>();
  }
  out = c;
}

// A written alpha is still checked, then dropped.
void readColor(FieldReader& fields, std::string_view name, Vec3& out) {
  Vec4 c(out, 1.0f);
  readColor(fields, name, c);
  out = Vec3(c);
}

Json colorJson(const Vec4& c) {
  return Json::array({c.r, c.g, c.b, c.a});
}

}  // namespace

void MeshRenderer::load(FieldReader& fields) {
  // Starts from the current shape, so an absent field parses back to the same one.
  std::string shape = meshShapeName(mesh_.shape);
  fields.read("shape", shape);
  const auto parsedShape = meshShapeFromName(shape);
  if (!parsedShape) fields.fail("shape", "expected box, sphere, capsule, cylinder or plane");
  mesh_.shape = *parsedShape;
  fields.read("size", mesh_.size);
  if (mesh_.size.x < 0 || mesh_.size.y < 0 || mesh_.size.z < 0)
    fields.fail("size", "sizes must not be negative");
  // Axis, offset and rotation start from fixed values rather than the stored ones, so loading
  // without them means y and no placement.
  std::string axis = "y";
  fields.read("axis", axis);
  const auto parsedAxis = meshAxisFromName(axis);
  if (!parsedAxis) fields.fail("axis", "expected x, y or z");
  mesh_.axis = *parsedAxis;
  Vec3 offset(0.0f), rotation(0.0f);
  fields.read("offset", offset);
  fields.read("rotation", rotation);
  // The shape is rotated first and moved second, so the offset stays in the object's axes: an
  // offset of (0, 1, 0) lifts the shape by 1 along y whatever the rotation.
  local_ = glm::translate(Mat4(1.0f), offset) * glm::mat4_cast(quatFromEulerDegrees(rotation));
  readColor(fields, "color", color_);
  fields.read("material", material_);
  if (material_.empty()) fields.fail("material", "expected a material name");
  // A misspelt material would quietly draw with the default look; the library of the engine
  // the tree is built for (when it has one) says which names exist.
  if (const MaterialLibrary* library = materialLibrary(fields.context().dataEngine());
      library && !library->find(material_))
    fields.fail("material", "no material named '" + material_ + "'");
  fields.read("texture", texture_);
  fields.read("tiling", tiling_);
  if (tiling_.x <= 0 || tiling_.y <= 0) fields.fail("tiling", "expected 2 positive numbers");
  fields.read("castShadows", castShadows_);
  fields.read("receiveShadows", receiveShadows_);
  fields.read("visible", visible_);
}

void MeshRenderer::dumpState(Json& out) const {
  Json r;
  r["shape"] = meshShapeName(mesh_.shape);
  r["color"] = colorJson(color_);
  r["material"] = material_;
  // Written only when set, so the key's presence shows that an override is in force.
  if (!texture_.empty()) r["texture"] = texture_;
  r["visible"] = visible_;
  out["mesh_renderer"] = std::move(r);
}

void Camera::load(FieldReader& fields) {
  fields.read("fieldOfView", fieldOfView_);
  if (fieldOfView_ < 1.0f || fieldOfView_ > 179.0f)
    fields.fail("fieldOfView", "expected degrees from 1 to 179");
  fields.read("near", near_);
  fields.read("far", far_);
  // With near at 0 the projection would give every point the same depth, and with far equal to
  // near it would divide by zero.
  if (near_ <= 0.0f) fields.fail("near", "expected a distance above 0");
  if (far_ <= near_) fields.fail("far", "expected a distance beyond near");
  fields.read("depth", depth_);
}

void Camera::dumpState(Json& out) const {
  out["camera"] = {{"fieldOfView", fieldOfView_}};
}

void Camera::setFieldOfView(float degrees) {
  // 200 becomes 179, while NaN or infinity keeps the old angle; the finite test is needed because
  // clamp lets NaN through.
  fieldOfView_ = std::isfinite(degrees) ? std::clamp(degrees, 1.0f, 179.0f) : fieldOfView_;
}

Mat4 Camera::viewMatrix() const {
  const SceneObject& o = object();
  const Vec3 eye = o.position();
  const Quat q = o.rotation();
  // lookAt wants a point to look at, hence one unit ahead of the eye. Rotating +y along with +z
  // keeps up at a right angle to the view even when the camera looks straight down, where a fixed
  // world up would fail.
  return glm::lookAt(eye, eye + q * Vec3(0, 0, 1), q * Vec3(0, 1, 0));
}

Mat4 Camera::projectionMatrix(float aspect) const {
  // The lower limit on aspect keeps a window of zero width from causing a division by zero.
  return glm::perspective(glm::radians(fieldOfView_), std::max(aspect, 0.01f), near_, far_);
}

Camera* Camera::main(const Engine& engine) {
  Camera* tagged = nullptr;
  Camera* lowest = nullptr;
  for (const auto& root : engine.roots()) {
    root->visit(false, [&](const SceneObject& o) {
      if (Camera* c = o.getComponent<Camera>()) {
        if (o.tag() == kMainTag) {
          tagged = c;
          return false;
        }
        // Strictly lower, so among equal depths the camera visited first stays.
        if (!lowest || c->depth() < lowest->depth()) lowest = c;
      }
      return true;
    });
    // The tag beats depth: a tagged camera at depth 5 wins over an untagged one at depth 0, and
    // later roots are not searched.
    if (tagged) return tagged;
  }
  return lowest;
}

void DirectionalLight::load(FieldReader& fields) {
  readColor(fields, "color", color_);
  fields.read("intensity", intensity_);
  if (intensity_ < 0) fields.fail("intensity", "expected a number of 0 or more");
  fields.read("shadowDistance", shadowDistance_);
  if (shadowDistance_ <= 0) fields.fail("shadowDistance", "expected a distance above 0");
  fields.read("shadowStrength", shadowStrength_);
  if (shadowStrength_ < 0 || shadowStrength_ > 1)
    fields.fail("shadowStrength", "expected a number from 0 to 1");
}

Vec3 DirectionalLight::direction() const {
  // Normalising absorbs the drift of a quaternion that is not exactly of unit length.
  return glm::normalize(object().rotation() * Vec3(0, 0, 1));
}

void RenderSettings::load(FieldReader& fields) {
  readColor(fields, "ambientSky", ambientSky);
  readColor(fields, "ambientGround", ambientGround);
  readColor(fields, "skyTop", skyTop);
  readColor(fields, "skyHorizon", skyHorizon);
  readColor(fields, "skyBottom", skyBottom);
  // Must stay between the reads of skyHorizon and fogColor: fog then follows the horizon just
  // loaded unless it has a colour of its own.
  fogColor = skyHorizon;
  readColor(fields, "fogColor", fogColor);
  fields.read("fogStart", fogStart);
  fields.read("fogEnd", fogEnd);
  if (fogStart < 0) fields.fail("fogStart", "expected a distance of 0 or more");
  // Checked against the final fogStart, written or default: with the default of 25, a fogEnd of 20
  // is refused and 0 passes.
  if (fogEnd != 0.0f && fogEnd <= fogStart)
    fields.fail("fogEnd", "expected 0 (no fog) or a distance beyond fogStart");
  fields.read("priority", priority);
}

const RenderSettings* RenderSettings::current(const Engine& engine) {
  const RenderSettings* best = nullptr;
  for (const auto& root : engine.roots())
    root->visit(false, [&](const SceneObject& o) {
      // Strictly higher, so the first one visited wins a tie; with no active settings the result
      // is null.
      if (const auto* s = o.getComponent<RenderSettings>())
        if (!best || s->priority > best->priority) best = s;
      return true;
    });
  return best;
}

void registerRenderComponents(ComponentRegistry& registry) {
  registry.add<MeshRenderer>("MeshRenderer");
  registry.add<Camera>("Camera");
  registry.add<DirectionalLight>("DirectionalLight");
  registry.add<RenderSettings>("RenderSettings");
  registry.add<Animator>("Animator");
}

}  // namespace rb
