/*
 * Reads two colours from the scene data, paints them onto the object's meshes by material name
 * when wear() is called, and reports through dumpState whether that call was made.
 */
#include "match/outfit.h"

#include "platform/core/scene_object.h"
#include "platform/core/templates.h"
#include "platform/render/render_components.h"

void Outfit::load(rb::FieldReader& fields) {
  fields.read("glove", glove);
  fields.read("shorts", shorts);
  for (const rb::Vec3* c : {&glove, &shorts})
    if (c->x < 0.0f || c->y < 0.0f || c->z < 0.0f || c->x > 1.0f || c->y > 1.0f || c->z > 1.0f)
      fields.fail(c == &glove ? "glove" : "shorts", "expected a colour with parts from 0 to 1");
}

void Outfit::wear() {
  // Inactive parts too: a fighter's body is hidden until its bout starts.
  object().visit(true, [this](const rb::SceneObject& o) {
    // Meshes with other material names are left alone; a match takes the new colour but keeps its
    // alpha.
    for (rb::MeshRenderer* r : o.getComponents<rb::MeshRenderer>()) {
      const std::string& material = r->materialName();
      if (material == "glove")
        r->setColor(rb::Vec4(glove, r->color().a));
      else if (material == "shorts")
        r->setColor(rb::Vec4(shorts, r->color().a));
    }
    return true;
  });
  worn_ = true;
}

void Outfit::dumpState(rb::Json& out) const {
  out["Outfit"] = {{"worn", worn_}};
}
