/*
 * Places two name tags over the fighters' heads on screen and decides each frame whether they
 * show. The scene name settles the second tag's text once, at creation. After that onFrame keeps
 * the time at which the bout began, and follow projects a head through the main camera into canvas
 * units. A tag is active only while the time rule holds and follow has found it a place.
 */
#include "match/fighter_tags.h"

#include "game_state/global_values.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"
#include "platform/render/render_components.h"
#include "platform/ui/ui.h"

namespace {

// The head of a fighter or twin: the part named "Head" below it, searched depth first.
rb::SceneObject* headOf(rb::SceneObject& root) {
  if (root.name() == "Head") return &root;
  for (std::size_t i = 0; i < root.childCount(); ++i)
    if (rb::SceneObject* found = headOf(*root.child(i))) return found;
  return nullptr;
}

}  // namespace

void FighterTags::load(rb::FieldReader& fields) {
  fields.readObject("p1Tag", p1Tag);
  fields.readObject("p2Tag", p2Tag);
  fields.read("showSeconds", showSeconds);
  // Zero is allowed and hides the tags as soon as a bout starts, since no elapsed time is below
  // it.
  if (showSeconds < 0.0f) fields.fail("showSeconds", "expected zero or more seconds");
}

void FighterTags::onCreate() {
  const bool single = engine().sceneName() == "SingleMode";
  if (p2Tag)
    if (rb::SceneObject* label = p2Tag->findChild("Label"))
      if (auto* text = label->getComponent<rb::UiText>()) text->setText(single ? "CPU" : "P2");
}

bool FighterTags::follow(rb::SceneObject& tag, const char* fighter, const char* twin) {
  rb::Engine& e = engine();
  rb::SceneObject* head = nullptr;
  // The twin is tried first, so it wins when both are active. A missing or inactive object, or one
  // whose head is inactive, passes the turn to the next name.
  for (const char* name : {twin, fighter}) {
    rb::SceneObject* o = e.find(name);
    if (!o || !o->activeInHierarchy()) continue;
    rb::SceneObject* h = headOf(*o);
    if (h && h->activeInHierarchy()) {
      head = h;
      break;
    }
  }
  rb::Camera* camera = rb::Camera::main(e);
  auto* rect = tag.getComponent<rb::UiRect>();
  rb::UiCanvas* canvas = tag.getComponentInParent<rb::UiCanvas>();
  if (!head || !camera || !rect || !canvas) return false;
  const rb::Vec2 screen = e.screenSize();
  if (screen.x <= 0.0f || screen.y <= 0.0f) return false;
  // A little above the top of the head, in world units, so the tag never covers the face.
  const rb::Vec3 above = head->position() + rb::Vec3(0.0f, 0.38f, 0.0f);
  const rb::Vec4 clip =
      camera->projectionMatrix(screen.x / screen.y) * camera->viewMatrix() * rb::Vec4(above, 1.0f);
  // The divisions by clip.w below need it clearly positive; at or behind the camera it is zero or
  // negative, and the point would come out mirrored or infinite.
  if (clip.w <= 0.01f) return false;
  const float scale = canvas->scaleFor(screen);
  // Clip space runs from -1 to 1, so 0.5 on a screen 1000 wide with a canvas scale of 2 gives 0.75
  // * 1000 / 2 = 375. The y line subtracts instead, because the offset counts down from the top.
  const float x = (clip.x / clip.w * 0.5f + 0.5f) * screen.x / scale;
  const float y = (0.5f - clip.y / clip.w * 0.5f) * screen.y / scale;
  rect->anchorMin = rect->anchorMax = rb::Vec2(0.0f, 0.0f);
  rect->pivot = rb::Vec2(0.5f, 1.0f);
  rect->offset = rb::Vec2(x, y);
  return true;
}

void FighterTags::onFrame() {
  if (!GlobalValues::IsGameStart) {
    // A negative start means no bout is running, so the next one takes a fresh start time.
    boutStart_ = -1.0;
  } else if (boutStart_ < 0.0) {
    boutStart_ = engine().time();
  }
  const bool showing =
      !GlobalValues::IsGameStart || engine().time() - boutStart_ < static_cast<double>(showSeconds);
  // follow runs only while the tags are due, and its false result hides the tag instead of leaving
  // it at an old position.
  if (p1Tag) p1Tag->setActive(showing && follow(*p1Tag, "Player1", "Sumo1"));
  if (p2Tag) p2Tag->setActive(showing && follow(*p2Tag, "Player2", "Sumo2"));
}
