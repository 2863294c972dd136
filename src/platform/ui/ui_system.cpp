#include "platform/ui/ui_system.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/ui/ui_sprites.h"
#include "platform/ui/ui_text.h"

namespace rb {
namespace {

// A pointer must travel this far sideways (reference units) over a scroller before it drags
// the pages instead of pressing what it went down on.
constexpr float kDragThreshold = 12.0f;
// How far past a page boundary (in pages) a drag must go for the release to turn the page.
constexpr float kTurnFraction = 0.15f;
// How far past the first or last page a drag may pull, in pages.
constexpr float kOverscroll = 0.2f;
// Opacity below which a group counts as hidden.
constexpr float kHiddenAlpha = 1e-3f;

UiBox intersect(const UiBox& a, const UiBox& b) {
  UiBox out;
  out.min = glm::max(a.min, b.min);
  out.max = glm::max(glm::min(a.max, b.max), out.min);
  return out;
}

uitext::LineAlign lineAlign(UiText::Align align) {
  switch (align) {
    case UiText::Align::Start:
      return uitext::LineAlign::Left;
    case UiText::Align::End:
      return uitext::LineAlign::Right;
    case UiText::Align::Center:
      break;
  }
  return uitext::LineAlign::Center;
}

float alignedStart(UiText::Align align, float boxMin, float boxSize, float size) {
  switch (align) {
    case UiText::Align::Start:
      return boxMin;
    case UiText::Align::End:
      return boxMin + boxSize - size;
    case UiText::Align::Center:
      break;
  }
  return boxMin + (boxSize - size) * 0.5f;
}

}  // namespace

const char* uiReachText(UiReach reach) {
  switch (reach) {
    case UiReach::Reached:
      return "reached";
    case UiReach::NotUi:
      return "is not part of any canvas";
    case UiReach::NotControl:
      return "is not a button or a scroller";
    case UiReach::Inactive:
      return "is hidden (it or a parent is inactive)";
    case UiReach::Faded:
      return "is faded out (a group above it is at opacity 0 or lets pointers through)";
    case UiReach::Disabled:
      return "is not interactable";
    case UiReach::Offscreen:
      return "lies outside the window or outside its scroller's view";
    case UiReach::Covered:
      return "is covered";
  }
  return "?";
}

UiSystem::UiSystem() = default;
UiSystem::~UiSystem() = default;

// Pointer feed

void UiSystem::pointerDown(std::int64_t id, const Vec2& pixels) {
  queue_.push_back({UiPointerEvent::Type::Down, id, pixels});
}
void UiSystem::pointerMove(std::int64_t id, const Vec2& pixels) {
  queue_.push_back({UiPointerEvent::Type::Move, id, pixels});
}
void UiSystem::pointerUp(std::int64_t id, const Vec2& pixels) {
  queue_.push_back({UiPointerEvent::Type::Up, id, pixels});
}
void UiSystem::pointerCancel(std::int64_t id) {
  queue_.push_back({UiPointerEvent::Type::Cancel, id, Vec2(0.0f)});
}

bool UiSystem::isPointerDown(std::int64_t id) const {
  return findPointer(id) != nullptr;
}
std::size_t UiSystem::pointersDown() const {
  return pointers_.size();
}

SceneObject* UiSystem::pointerTarget(std::int64_t id) const {
  const Pointer* p = findPointer(id);
  return p && p->button && engine_ ? engine_->objectById(p->button) : nullptr;
}

std::optional<Vec2> UiSystem::pointerPosition(std::int64_t id) const {
  const Pointer* p = findPointer(id);
  if (!p) return std::nullopt;
  return p->position;
}

UiSystem::Pointer* UiSystem::findPointer(std::int64_t id) {
  for (Pointer& p : pointers_)
    if (p.id == id) return &p;
  return nullptr;
}

const UiSystem::Pointer* UiSystem::findPointer(std::int64_t id) const {
  for (const Pointer& p : pointers_)
    if (p.id == id) return &p;
  return nullptr;
}

int UiSystem::addPointerFilter(PointerFilter filter) {
  filters_.emplace_back(nextFilterId_, std::move(filter));
  return nextFilterId_++;
}

void UiSystem::removePointerFilter(int id) {
  filters_.erase(std::remove_if(filters_.begin(), filters_.end(),
                                [id](const auto& f) { return f.first == id; }),
                 filters_.end());
}

void UiSystem::processPointers(Engine& engine) {
  engine_ = &engine;
  // Handlers may feed further events; those join the end of the queue and run now too.
  std::uint64_t firedAtLayout = handlersFired_;
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    const UiPointerEvent event = queue_[i];
    bool filtered = false;
    for (const auto& [id, filter] : filters_)
      if (filter(event)) {
        filtered = true;
        break;
      }
    if (filtered) continue;
    // Each event sees the layout as the previous handler left it: a handler that opens a
    // panel covers the buttons below it for the very next event. Without a handler in between
    // the layout still holds.
    if (i == 0 || handlersFired_ != firedAtLayout) {
      layout(engine);
      firedAtLayout = handlersFired_;
    }
    handle(engine, event);
  }
  queue_.clear();
}

void UiSystem::handle(Engine& engine, const UiPointerEvent& event) {
  Pointer* pointer = findPointer(event.id);
  switch (event.type) {
    case UiPointerEvent::Type::Down: {
      // A player who taps or clicks is not using a pad: the focus ring goes until the next
      // press of a pad or an arrow key.
      if (event.id != kFocusPointerId) focusShown_ = false;
      // A second down without an up (a lost event) ends the first press cleanly.
      if (pointer) release(engine, *pointer, true);
      pointers_.erase(std::remove_if(pointers_.begin(), pointers_.end(),
                                     [&](const Pointer& p) { return p.id == event.id; }),
                      pointers_.end());
      Pointer fresh;
      fresh.id = event.id;
      fresh.position = event.position;
      fresh.downPosition = event.position;
      pointers_.push_back(fresh);
      press(engine, pointers_.back());
      break;
    }
    case UiPointerEvent::Type::Move:
      if (!pointer) return;
      pointer->position = event.position;
      move(engine, *pointer);
      break;
    case UiPointerEvent::Type::Up:
    case UiPointerEvent::Type::Cancel: {
      if (!pointer) return;
      if (event.type == UiPointerEvent::Type::Up) pointer->position = event.position;
      const std::int64_t id = pointer->id;
      release(engine, *pointer, event.type == UiPointerEvent::Type::Cancel);
      pointers_.erase(std::remove_if(pointers_.begin(), pointers_.end(),
                                     [id](const Pointer& p) { return p.id == id; }),
                      pointers_.end());
      break;
    }
  }
}

void UiSystem::fire(Engine& engine, SceneObject* source, const UiBindings& bindings,
                    UiEvent::Kind kind, const Pointer& pointer) {
  UiEvent event;
  event.kind = kind;
  event.source = source;
  event.pointerId = pointer.id;
  event.position = pointer.position;
  if (!bindings.empty()) ++handlersFired_;
  fireUiBindings(engine, bindings, event);
}

void UiSystem::press(Engine& engine, Pointer& pointer) {
  const Resolved r = resolve(pointer.position);
  if (r.blockedByModal) {
    Node& modal = nodes_[static_cast<std::size_t>(modal_)];
    fire(engine, modal.object, modal.modal->onOutsidePress, UiEvent::Kind::OutsidePress, pointer);
    return;
  }
  if (r.scroller >= 0) {
    Node& s = nodes_[static_cast<std::size_t>(r.scroller)];
    pointer.scroller = s.object->id();
    pointer.scrollStart = s.scroller->position();
  }
  if (r.button >= 0) {
    Node& b = nodes_[static_cast<std::size_t>(r.button)];
    pointer.button = b.object->id();
    pointer.inside = true;
    const Vec2 size = b.box.size();
    if (size.x > 0.0f && size.y > 0.0f) pointer.grip = (pointer.position - b.box.min) / size;
    ++b.button->held_;
    if (b.button->latching && b.button->latched_) {
      // The second tap: its press changes nothing, its release lets the button go.
      pointer.unlatchPress = true;
      return;
    }
    if (b.button->latching) {
      b.button->latched_ = true;
      pointer.latchPress = true;
    }
    fire(engine, b.object, b.button->onPress, UiEvent::Kind::Press, pointer);
  }
}

Vec2 UiSystem::heldPosition(const Pointer& pointer) const {
  const SceneObject* b = engine_ ? engine_->objectById(pointer.button) : nullptr;
  const int node = b ? nodeOf(*b) : -1;
  if (node < 0) return pointer.position;
  // Where the grip is on the button now, less where it was when the pointer went down: the
  // distance the layout carried the button. Without a change of layout this is nothing.
  const UiBox& box = nodes_[static_cast<std::size_t>(node)].box;
  return pointer.position + (box.min + pointer.grip * box.size() - pointer.downPosition);
}

bool UiSystem::overTarget(const Pointer& pointer) const {
  if (!pointer.button) return false;
  // The button may be covered, hidden or disabled by now, which the hit test still finds.
  const Resolved r = resolve(heldPosition(pointer));
  return r.button >= 0 && nodes_[static_cast<std::size_t>(r.button)].object->id() == pointer.button;
}

void UiSystem::move(Engine& engine, Pointer& pointer) {
  SceneObject* scrollerObject = pointer.scroller ? engine.objectById(pointer.scroller) : nullptr;
  const int scrollerNode = scrollerObject ? nodeOf(*scrollerObject) : -1;
  if (scrollerNode < 0) pointer.dragging = false;

  if (scrollerNode >= 0 && !pointer.dragging) {
    const Vec2 travel = pointer.position - pointer.downPosition;
    const float threshold = kDragThreshold * referenceScale_;
    if (std::abs(travel.x) > threshold && std::abs(travel.x) > std::abs(travel.y)) {
      // The drag takes the pointer from the button it went down on: the button hears the
      // pointer leave and come up, and no click follows.
      if (pointer.button) {
        SceneObject* b = engine.objectById(pointer.button);
        UiButton* button = b ? b->getComponent<UiButton>() : nullptr;
        if (button) {
          if (pointer.inside) {
            --button->held_;
            if (b->activeInHierarchy())
              fire(engine, b, button->onLeave, UiEvent::Kind::Leave, pointer);
          }
          if (b->activeInHierarchy())
            fire(engine, b, button->onRelease, UiEvent::Kind::Release, pointer);
        }
        pointer.button = 0;
        pointer.inside = false;
      }
      auto* scroller = scrollerObject->getComponent<UiPagedScroller>();
      // The pages follow the pointer from where it went down, so they never lag behind it.
      pointer.dragging = true;
      pointer.scrollStart = scroller->position();
      scroller->dragging_ = true;
      scroller->animating_ = false;
    }
  }

  if (pointer.dragging && scrollerNode >= 0) {
    Node& node = nodes_[static_cast<std::size_t>(scrollerNode)];
    UiPagedScroller& scroller = *node.scroller;
    const int count = scroller.pageCount();
    const float stride =
        node.box.size().x +
        scroller.spacing * canvases_[static_cast<std::size_t>(node.canvas)].scale * node.scale.x;
    if (count > 0 && stride > 0.0f) {
      const float moved = (pointer.position.x - pointer.downPosition.x) / stride;
      scroller.position_ = std::clamp(pointer.scrollStart - moved, -kOverscroll,
                                      static_cast<float>(count - 1) + kOverscroll);
      // The pages moved (and a page-changed handler may run), so the next event lays out again.
      ++handlersFired_;
      scroller.setCurrent(
          std::clamp(static_cast<int>(std::lround(scroller.position_)), 0, count - 1));
    }
    return;
  }

  if (!pointer.button) return;
  SceneObject* b = engine.objectById(pointer.button);
  UiButton* button = b ? b->getComponent<UiButton>() : nullptr;
  if (!button) {
    pointer.button = 0;
    return;
  }
  const bool over = overTarget(pointer);
  if (pointer.inside && !over) {
    pointer.inside = false;
    --button->held_;
    if (b->activeInHierarchy() && !pointer.latchPress && !pointer.unlatchPress)
      fire(engine, b, button->onLeave, UiEvent::Kind::Leave, pointer);
  } else if (!pointer.inside && over) {
    // Sliding back onto the button shows it pressed again; the press event is not repeated.
    pointer.inside = true;
    ++button->held_;
  }
}

void UiSystem::release(Engine& engine, Pointer& pointer, bool cancelled) {
  if (pointer.dragging) {
    pointer.dragging = false;
    SceneObject* s = pointer.scroller ? engine.objectById(pointer.scroller) : nullptr;
    if (auto* scroller = s ? s->getComponent<UiPagedScroller>() : nullptr) {
      const float start = std::round(pointer.scrollStart);
      const float delta = scroller->position() - start;
      int target = static_cast<int>(std::lround(scroller->position()));
      if (delta > kTurnFraction) {
        target = static_cast<int>(std::ceil(scroller->position() - kTurnFraction));
      } else if (delta < -kTurnFraction) {
        target = static_cast<int>(std::floor(scroller->position() + kTurnFraction));
      }
      ++handlersFired_;
      scroller->goToPage(target, true);
    }
  }
  if (!pointer.button) return;
  SceneObject* b = engine.objectById(pointer.button);
  UiButton* button = b ? b->getComponent<UiButton>() : nullptr;
  const bool wasInside = pointer.inside;
  pointer.button = 0;
  pointer.inside = false;
  if (!button) return;
  if (wasInside) --button->held_;
  const bool latchPress = pointer.latchPress, unlatchPress = pointer.unlatchPress;
  pointer.latchPress = pointer.unlatchPress = false;
  // The latching tap's release is held back while the button stays latched.
  if (latchPress && button->latching && button->latched_) return;
  if (unlatchPress) button->latched_ = false;
  if (!b->activeInHierarchy()) return;
  if (cancelled && wasInside) fire(engine, b, button->onLeave, UiEvent::Kind::Leave, pointer);
  fire(engine, b, button->onRelease, UiEvent::Kind::Release, pointer);
  if (!cancelled && wasInside) {
    // The release handler may have changed the screen; the click needs the pointer still over
    // the button as the screen is now.
    layout(engine);
    Pointer probe = pointer;
    probe.button = b->id();
    if (overTarget(probe)) fire(engine, b, button->onClick, UiEvent::Kind::Click, pointer);
  }
}

// Tree

void UiSystem::rebuild() {
  nodes_.clear();
  index_.clear();
  canvases_.clear();
  modal_ = -1;
  if (!engine_) return;
  std::vector<std::pair<SceneObject*, UiCanvas*>> found;
  for (const auto& root : engine_->roots())
    root->visit(true, [&](const SceneObject& o) {
      if (auto* c = o.getComponent<UiCanvas>()) {
        // A canvas inside another canvas is laid out as part of the outer one.
        const SceneObject* up = o.parent();
        while (up && !up->getComponent<UiCanvas>()) up = up->parent();
        if (!up) found.emplace_back(const_cast<SceneObject*>(&o), c);
      }
      return true;
    });
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.second->sortOrder < b.second->sortOrder;
  });
  for (const auto& [object, canvas] : found) {
    canvases_.push_back({object, canvas, 1.0f});
    addNode(*object, -1, static_cast<int>(canvases_.size()) - 1, -1, false);
  }
  builtVersion_ = uiStructureVersion();
  dirty_ = false;
}

void UiSystem::addNode(SceneObject& object, int parent, int canvas, int pageSlot, bool content) {
  const int index = static_cast<int>(nodes_.size());
  nodes_.emplace_back();
  {
    Node& n = nodes_.back();
    n.object = &object;
    n.parentObject = object.parent();
    n.childCount = object.childCount();
    n.parent = parent;
    n.canvas = canvas;
    n.pageSlot = pageSlot;
    n.scrollerContent = content;
    for (const auto& c : object.components()) {
      Component* raw = c.get();
      if (auto* r = dynamic_cast<UiRect*>(raw))
        n.rect = r;
      else if (auto* i = dynamic_cast<UiImage*>(raw))
        n.image = i;
      else if (auto* t = dynamic_cast<UiText*>(raw))
        n.text = t;
      else if (auto* b = dynamic_cast<UiButton*>(raw))
        n.button = b;
      else if (auto* g = dynamic_cast<UiGroup*>(raw))
        n.group = g;
      else if (auto* m = dynamic_cast<UiModal*>(raw))
        n.modal = m;
      else if (auto* s = dynamic_cast<UiPagedScroller*>(raw))
        n.scroller = s;
    }
  }
  index_[object.id()] = index;
  const bool isScroller = nodes_[static_cast<std::size_t>(index)].scroller != nullptr;
  for (std::size_t i = 0; i < object.childCount(); ++i) {
    SceneObject* child = object.child(i);
    if (isScroller && i == 0) {
      addNode(*child, index, canvas, -1, true);
    } else {
      addNode(*child, index, canvas, content ? static_cast<int>(i) : -1, false);
    }
  }
  nodes_[static_cast<std::size_t>(index)].subtreeEnd = static_cast<int>(nodes_.size());
}

int UiSystem::nodeOf(const SceneObject& object) const {
  auto it = index_.find(object.id());
  return it == index_.end() ? -1 : it->second;
}

// Layout

void UiSystem::layout(Engine& engine) {
  engine_ = &engine;
  if (!builtinImages_) {
    addBuiltinUiImages(engine.images());
    builtinImages_ = true;
  }
  if (dirty_ || builtVersion_ != uiStructureVersion()) rebuild();
  // A change of the tree that no UI component reported (an object moved to another parent,
  // a plain child added) shows up as a changed parent or child count; the tree is then read
  // again and laid out once more.
  if (!layoutOnce(engine.screenSize())) {
    rebuild();
    layoutOnce(engine.screenSize());
  }
}

void UiSystem::setSafeInsets(const std::string& source, const UiInsets& insets) {
  if (insets.left <= 0.0f && insets.top <= 0.0f && insets.right <= 0.0f && insets.bottom <= 0.0f)
    insets_.erase(source);
  else
    insets_[source] = insets;
}

UiInsets UiSystem::safeInsets() const {
  UiInsets out;
  for (const auto& [source, i] : insets_) {
    out.left = std::max(out.left, i.left);
    out.top = std::max(out.top, i.top);
    out.right = std::max(out.right, i.right);
    out.bottom = std::max(out.bottom, i.bottom);
  }
  return out;
}

UiBox UiSystem::safeArea(const Vec2& screen) const {
  const UiInsets i = safeInsets();
  UiBox box;
  // Insets that would leave less than a quarter of the window are not honoured in full: a
  // tiny window still shows its controls, only under what covers it.
  box.min = Vec2(std::min(i.left, screen.x * 0.375f), std::min(i.top, screen.y * 0.375f));
  box.max = Vec2(std::max(screen.x - i.right, screen.x * 0.625f),
                 std::max(screen.y - i.bottom, screen.y * 0.625f));
  return box;
}

bool UiSystem::layoutOnce(const Vec2& screen) {
  const UiBox safeRoot = safeArea(screen);
  // The canvases scale to the safe area, so that everything shrinks a little to make room for
  // what covers the window rather than running under it.
  for (CanvasInfo& c : canvases_) c.scale = c.canvas->scaleFor(safeRoot.size());
  referenceScale_ = canvases_.empty() ? 1.0f : canvases_.back().scale;
  modal_ = -1;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    Node& n = nodes_[i];
    const SceneObject& o = *n.object;
    if (o.parent() != n.parentObject || o.childCount() != n.childCount) return false;
    if (!o.activeInHierarchy()) {
      // Nothing under an inactive object is drawn, hit, focused or modal, and most of a match's
      // controls (its menus and panels) wait inactive: their subtree is only marked hidden and
      // keeps the boxes of its last layout, which nothing reads until it is shown again.
      const auto end = static_cast<std::size_t>(n.subtreeEnd);
      for (std::size_t j = i; j < end; ++j) {
        Node& hidden = nodes_[j];
        const SceneObject& ho = *hidden.object;
        if (ho.parent() != hidden.parentObject || ho.childCount() != hidden.childCount)
          return false;
        hidden.visible = false;
        hidden.hittable = false;
      }
      i = end - 1;
      continue;
    }
    const float canvasScale = canvases_[static_cast<std::size_t>(n.canvas)].scale;

    UiBox parentBox;
    Vec2 parentScale(1.0f);
    float parentAlpha = 1.0f;
    bool parentHittable = true;
    bool parentInteractable = true;
    bool parentClipped = false;
    UiBox parentClip;
    UiBox parentSafe;
    const bool fullBleed = n.rect && n.rect->fullBleed;
    if (n.parent < 0) {
      parentBox.max = screen;
      parentSafe = safeRoot;
    } else {
      const Node& p = nodes_[static_cast<std::size_t>(n.parent)];
      parentSafe = p.safe;
      // A full-bleed child spans its parent's whole box; every other one its safe part.
      parentBox = fullBleed ? p.box : p.safe;
      parentScale = p.scale;
      parentAlpha = p.alpha;
      parentHittable = p.hittable;
      parentInteractable = p.interactable;
      parentClipped = p.clipped;
      parentClip = p.clip;
      if (n.pageSlot >= 0) {
        // A page sits in its slot: the scroller's rectangle moved along by whole pages.
        const Node& scrollerNode = nodes_[static_cast<std::size_t>(p.parent)];
        const UiPagedScroller& s = *scrollerNode.scroller;
        const float stride =
            scrollerNode.box.size().x + s.spacing * canvasScale * scrollerNode.scale.x;
        const float shift = (static_cast<float>(n.pageSlot) - s.position()) * stride;
        parentBox.min.x += shift;
        parentBox.max.x += shift;
      }
    }

    UiBox box = parentBox;
    Vec2 pivot(0.5f);
    if (n.rect && n.parent >= 0 && !n.scrollerContent) {
      const UiRect& r = *n.rect;
      const Vec2 units = parentScale * canvasScale;
      const Vec2 span = parentBox.size();
      const Vec2 anchorMin = parentBox.min + span * r.anchorMin;
      const Vec2 anchorMax = parentBox.min + span * r.anchorMax;
      const Vec2 size = glm::max((anchorMax - anchorMin) + r.size * units, Vec2(0.0f));
      const Vec2 pivotPoint = anchorMin + (anchorMax - anchorMin) * r.pivot + r.offset * units;
      box.min = pivotPoint - size * r.pivot;
      box.max = box.min + size;
      pivot = r.pivot;
    }
    Vec2 ownScale(o.localScale().x, o.localScale().y);
    if (n.rect && n.rect->fitParent && n.parent >= 0) {
      // The element is shrunk as if its own scale were smaller, so its children and texts
      // shrink with it; then it is moved back inside its parent where it still sticks out.
      const Vec2 size = glm::abs(box.size() * ownScale);
      const Vec2 room = parentBox.size();
      float fit = 1.0f;
      if (size.x > room.x && size.x > 0.0f) fit = std::min(fit, room.x / size.x);
      if (size.y > room.y && size.y > 0.0f) fit = std::min(fit, room.y / size.y);
      ownScale *= fit;
      const Vec2 pivotPoint = box.min + box.size() * pivot;
      Vec2 a = pivotPoint + (box.min - pivotPoint) * ownScale;
      Vec2 b = pivotPoint + (box.max - pivotPoint) * ownScale;
      box.min = glm::min(a, b);
      box.max = glm::max(a, b);
      Vec2 shift(0.0f);
      for (int axis = 0; axis < 2; ++axis) {
        if (box.min[axis] < parentBox.min[axis])
          shift[axis] = parentBox.min[axis] - box.min[axis];
        else if (box.max[axis] > parentBox.max[axis])
          shift[axis] = parentBox.max[axis] - box.max[axis];
      }
      box.min += shift;
      box.max += shift;
    } else if (ownScale != Vec2(1.0f) && n.parent >= 0) {
      const Vec2 pivotPoint = box.min + box.size() * pivot;
      const Vec2 a = pivotPoint + (box.min - pivotPoint) * ownScale;
      const Vec2 b = pivotPoint + (box.max - pivotPoint) * ownScale;
      box.min = glm::min(a, b);
      box.max = glm::max(a, b);
    }
    n.box = box;
    if (n.parent < 0) {
      n.safe = safeRoot;
    } else if (fullBleed) {
      n.safe.min = glm::max(box.min, parentSafe.min);
      n.safe.max = glm::max(glm::min(box.max, parentSafe.max), n.safe.min);
    } else {
      n.safe = box;
    }
    n.scale = n.parent >= 0 ? parentScale * glm::abs(ownScale) : Vec2(1.0f);
    n.alpha = parentAlpha * (n.group ? n.group->alpha : 1.0f);
    n.visible = o.activeInHierarchy() && n.alpha > kHiddenAlpha;
    n.hittable = parentHittable && n.visible && (!n.group || n.group->blocksPointers);
    n.interactable = parentInteractable && (!n.group || n.group->interactable);
    // A button that cannot be pressed fades with everything on it, its label included.
    if (n.button && !(n.button->interactable && n.interactable))
      n.alpha *= n.button->disabledTint.a;
    n.clipped = parentClipped;
    n.clip = parentClip;
    if (n.scroller && n.scroller->clip) {
      n.clip = parentClipped ? intersect(parentClip, box) : box;
      n.clipped = true;
    }
    if (n.modal && n.visible) modal_ = static_cast<int>(i);
  }
  return true;
}

void UiSystem::animate(double seconds) {
  for (Node& n : nodes_)
    if (n.scroller) n.scroller->advance(seconds);
}

// Hit-testing

bool UiSystem::hittableTarget(const Node& n) const {
  if (!n.hittable) return false;
  return n.button || n.scroller || (n.image && n.image->raycastTarget) ||
         (n.text && n.text->raycastTarget);
}

UiSystem::Resolved UiSystem::resolve(const Vec2& p) const {
  Resolved r;
  int lo = 0;
  int hi = static_cast<int>(nodes_.size());
  if (modal_ >= 0) {
    lo = modal_;
    hi = nodes_[static_cast<std::size_t>(modal_)].subtreeEnd;
  }
  // Later nodes are drawn on top, so the first hit walking backwards is the topmost.
  for (int i = hi - 1; i >= lo; --i) {
    const Node& n = nodes_[static_cast<std::size_t>(i)];
    if (!hittableTarget(n) || !n.box.contains(p)) continue;
    if (n.clipped && !n.clip.contains(p)) continue;
    r.hit = i;
    break;
  }
  if (r.hit < 0) {
    // Outside an open modal panel nothing below it may be pressed.
    r.blockedByModal = modal_ >= 0;
    return r;
  }
  bool buttonDecided = false;
  for (int i = r.hit; i >= 0; i = nodes_[static_cast<std::size_t>(i)].parent) {
    const Node& n = nodes_[static_cast<std::size_t>(i)];
    if (!buttonDecided && n.button) {
      buttonDecided = true;
      if (n.button->interactable && n.interactable) r.button = i;
    }
    if (r.scroller < 0 && n.scroller) r.scroller = i;
  }
  return r;
}

SceneObject* UiSystem::hitTest(const Vec2& pixels) const {
  const Resolved r = resolve(pixels);
  return r.hit >= 0 ? nodes_[static_cast<std::size_t>(r.hit)].object : nullptr;
}

SceneObject* UiSystem::controlAt(const Vec2& pixels) const {
  const Resolved r = resolve(pixels);
  if (r.button >= 0) return nodes_[static_cast<std::size_t>(r.button)].object;
  if (r.scroller >= 0) return nodes_[static_cast<std::size_t>(r.scroller)].object;
  return nullptr;
}

UiReachResult UiSystem::reach(const SceneObject& object) const {
  UiReachResult out;
  const int start = nodeOf(object);
  if (start < 0) return out;
  int control = -1;
  for (int i = start; i >= 0; i = nodes_[static_cast<std::size_t>(i)].parent) {
    const Node& n = nodes_[static_cast<std::size_t>(i)];
    if (n.button || n.scroller) {
      control = i;
      break;
    }
  }
  if (!object.activeInHierarchy()) {
    out.reach = UiReach::Inactive;
    out.control = control >= 0 ? nodes_[static_cast<std::size_t>(control)].object : nullptr;
    return out;
  }
  if (control < 0) {
    out.reach = UiReach::NotControl;
    return out;
  }
  const Node& c = nodes_[static_cast<std::size_t>(control)];
  out.control = c.object;
  out.point = c.box.center();
  if (!c.visible || !c.hittable) {
    out.reach = UiReach::Faded;
    return out;
  }
  if (c.button && !(c.button->interactable && c.interactable)) {
    out.reach = UiReach::Disabled;
    return out;
  }
  const Vec2 screen = engine_ ? engine_->screenSize() : Vec2(0.0f);
  if (out.point.x < 0.0f || out.point.y < 0.0f || out.point.x >= screen.x ||
      out.point.y >= screen.y || (c.clipped && !c.clip.contains(out.point))) {
    out.reach = UiReach::Offscreen;
    return out;
  }
  const Resolved r = resolve(out.point);
  const bool reached = c.button ? r.button == control : (r.scroller == control && r.button < 0);
  if (reached) {
    out.reach = UiReach::Reached;
    return out;
  }
  out.reach = UiReach::Covered;
  if (r.hit >= 0) {
    out.blocker = nodes_[static_cast<std::size_t>(r.hit)].object;
  } else if (r.blockedByModal) {
    out.blocker = nodes_[static_cast<std::size_t>(modal_)].object;
  }
  return out;
}

std::optional<UiBox> UiSystem::boxOf(const SceneObject& object) const {
  const int i = nodeOf(object);
  if (i < 0) return std::nullopt;
  return nodes_[static_cast<std::size_t>(i)].box;
}

bool UiSystem::isVisible(const SceneObject& object) const {
  const int i = nodeOf(object);
  return i >= 0 && nodes_[static_cast<std::size_t>(i)].visible;
}

// Drawing

UiSystem::TextLayout UiSystem::textLayout(const Node& n) const {
  const UiText& t = *n.text;
  const float canvasScale = canvases_[static_cast<std::size_t>(n.canvas)].scale;
  // While a scale tween runs the text is drawn from a picture made at the nearest eighth of
  // the scale and stretched the rest of the way, so it is remade a few times per tween rather
  // than every frame; at rest the picture matches the window pixel for pixel.
  TextLayout out;
  out.renderScale = std::max(0.125f, std::round(n.scale.y * 8.0f) / 8.0f);
  out.stretch = n.scale.y / out.renderScale;
  out.pixels =
      std::max(1, static_cast<int>(std::lround(t.fontSize * textScale_ * canvasScale * out.renderScale)));
  out.wrap = t.wrap ? std::max(1, static_cast<int>(std::floor(n.box.size().x / out.stretch))) : 0;
  return out;
}

uitext::TextRequest UiSystem::fittedTextRequest(const Node& n, const std::string& shown,
                                               std::string& error) const {
  const UiText& t = *n.text;
  const TextLayout tl = textLayout(n);
  int pixels = tl.pixels;
  uitext::TextRequest request;
  request.text = shown;
  request.font = t.font;
  request.wrapWidth = tl.wrap;
  request.align = lineAlign(t.horizontal);
  if (t.shrinkToFit || textScale_ > 1.0f) {
    // Step the size down until the text fits its rectangle, never below a third of it.
    const int smallest = std::max(1, pixels / 3);
    for (; pixels > smallest; pixels = std::max(smallest, pixels * 9 / 10)) {
      request.pixelSize = pixels;
      Vec2 size;
      if (!uitext::measure(request, size, error)) break;
      const Vec2 room = n.box.size() / tl.stretch;
      if (size.x <= room.x + 0.5f && size.y <= room.y + 0.5f) break;
    }
  }
  request.pixelSize = pixels;
  return request;
}

void UiSystem::renderText(Engine& engine, Node& n) {
  UiText& t = *n.text;
  const TextLayout tl = textLayout(n);
  const int pixels = tl.pixels;
  const int wrap = tl.wrap;
  const std::string shown = translateUiText(t.text_);
  if (t.renderedValid_ && t.renderedText_ == shown && t.renderedFont_ == t.font &&
      t.renderedPixels_ == pixels && t.renderedWrap_ == wrap && t.renderedAlign_ == t.horizontal)
    return;
  t.renderedText_ = shown;
  t.renderedFont_ = t.font;
  t.renderedPixels_ = pixels;
  t.renderedWrap_ = wrap;
  t.renderedAlign_ = t.horizontal;
  t.renderedValid_ = true;
  t.pictureSize_ = Vec2(0.0f);
  if (t.text_.empty()) {
    engine.images().remove(t.imageName_);
    return;
  }
  std::string error;
  uitext::TextRequest request = fittedTextRequest(n, shown, error);
  Image image;
  if (!uitext::rasterise(request, image, error)) {
    engine.images().remove(t.imageName_);
    log::error("text of '{}' not drawn: {}", n.object->path(), error);
    return;
  }
  t.pictureSize_ = Vec2(static_cast<float>(image.width), static_cast<float>(image.height));
  engine.images().put(t.imageName_, std::move(image));
}

void UiSystem::drawImage(Engine& engine, const Node& n) {
  const UiImage& img = *n.image;
  Vec4 color = img.color;
  if (n.button) {
    if (!(n.button->interactable && n.interactable)) {
      color = Vec4(Vec3(color) * Vec3(n.button->disabledTint), color.a);
    } else if (n.button->pressed()) {
      color *= n.button->pressedTint;
    }
  }
  color.a *= n.alpha;
  if (color.a <= kHiddenAlpha) return;
  OverlayQuad quad;
  quad.color = color;
  if (n.clipped) quad.clip = Vec4(n.clip.min, n.clip.max);
  // Whole pixels keep the edges of panels and buttons sharp.
  UiBox box{glm::round(n.box.min), glm::round(n.box.max)};
  // Only the picture's size is needed here; its pixels are the renderer's business, so a
  // headless run never decodes them.
  bool picture = false;
  if (!img.sprite.empty()) {
    // Screens use a handful of pictures for many controls, so the last one found is kept for
    // the rest of this drawing pass (nothing changes the store while the UI draws).
    if (img.sprite != lastSprite_) {
      lastSprite_ = img.sprite;
      lastPictureFound_ = engine.images().dimensions(img.sprite, lastWidth_, lastHeight_);
    }
    picture = lastPictureFound_;
    if (!picture) {
      if (missingSprites_.insert(img.sprite).second)
        log::error("UI image '{}': no picture named '{}'", n.object->path(), img.sprite);
    }
  }
  if (!picture) {
    quad.min = box.min;
    quad.max = box.max;
    engine.overlay().add(std::move(quad));
    return;
  }
  quad.image = img.sprite;
  const Vec2 texSize(static_cast<float>(lastWidth_), static_cast<float>(lastHeight_));
  if (img.preserveAspect) {
    const float fit = std::min(box.size().x / texSize.x, box.size().y / texSize.y);
    const Vec2 size = texSize * fit;
    box.min = glm::round(box.center() - size * 0.5f);
    box.max = box.min + glm::round(size);
  }
  const bool sliced = img.border != Vec4(0.0f);
  if (!sliced) {
    quad.min = box.min;
    quad.max = box.max;
    engine.overlay().add(std::move(quad));
    return;
  }
  // Nine-slice: the corners keep their size, the edges stretch one way, the centre both.
  const float canvasScale = canvases_[static_cast<std::size_t>(n.canvas)].scale;
  const Vec2 unit = n.scale * canvasScale * img.borderScale;
  float left = img.border.x * unit.x, top = img.border.y * unit.y;
  float right = img.border.z * unit.x, bottom = img.border.w * unit.y;
  const Vec2 size = box.size();
  // Borders wider than the box are shrunk together so the corners still meet.
  if (left + right > size.x && left + right > 0.0f) {
    const float k = size.x / (left + right);
    left *= k;
    right *= k;
  }
  if (top + bottom > size.y && top + bottom > 0.0f) {
    const float k = size.y / (top + bottom);
    top *= k;
    bottom *= k;
  }
  const float xs[4] = {box.min.x, std::round(box.min.x + left), std::round(box.max.x - right),
                       box.max.x};
  const float ys[4] = {box.min.y, std::round(box.min.y + top), std::round(box.max.y - bottom),
                       box.max.y};
  const float us[4] = {0.0f, img.border.x / texSize.x, 1.0f - img.border.z / texSize.x, 1.0f};
  const float vs[4] = {0.0f, img.border.y / texSize.y, 1.0f - img.border.w / texSize.y, 1.0f};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      if (xs[col + 1] <= xs[col] || ys[row + 1] <= ys[row]) continue;
      OverlayQuad part = quad;
      part.min = Vec2(xs[col], ys[row]);
      part.max = Vec2(xs[col + 1], ys[row + 1]);
      part.uv = Vec4(us[col], vs[row], us[col + 1], vs[row + 1]);
      engine.overlay().add(std::move(part));
    }
  }
}

void UiSystem::drawText(Engine& engine, const Node& n) {
  const UiText& t = *n.text;
  if (t.text_.empty() || t.pictureSize_.x <= 0.0f || t.pictureSize_.y <= 0.0f) return;
  Vec4 color = t.color;
  color.a *= n.alpha;
  if (color.a <= kHiddenAlpha) return;
  const float stretch = textLayout(n).stretch;
  Vec2 size = t.pictureSize_;
  if (std::abs(stretch - 1.0f) > 1e-4f) size *= stretch;
  OverlayQuad quad;
  quad.image = t.imageName_;
  quad.color = color;
  // At rest text is drawn one picture pixel to one window pixel, on whole pixels, so it stays
  // crisp.
  quad.min = glm::round(Vec2(alignedStart(t.horizontal, n.box.min.x, n.box.size().x, size.x),
                             alignedStart(t.vertical, n.box.min.y, n.box.size().y, size.y)));
  quad.max = quad.min + size;
  if (n.clipped) quad.clip = Vec4(n.clip.min, n.clip.max);
  if (highContrast_) {
    // A solid backing a little larger than the text, so no picture behind shows through it.
    OverlayQuad backing;
    backing.color = Vec4(0.0f, 0.0f, 0.0f, n.alpha);
    const Vec2 margin(std::max(2.0f, size.y * 0.12f));
    // The backing keeps within the label's own rectangle, so it never covers a neighbour.
    backing.min = glm::max(quad.min - margin, glm::min(quad.min, n.box.min));
    backing.max = glm::min(quad.max + margin, glm::max(quad.max, n.box.max));
    backing.clip = quad.clip;
    engine.overlay().add(std::move(backing));
    quad.color = Vec4(1.0f, 1.0f, 1.0f, color.a);
  }
  engine.overlay().add(std::move(quad));
}

void UiSystem::draw(Engine& engine) {
  lastSprite_.clear();
  lastPictureFound_ = false;
  for (Node& n : nodes_) {
    if (!n.visible) continue;
    if (n.text) renderText(engine, n);
    if (n.image) drawImage(engine, n);
    if (n.text) drawText(engine, n);
  }
}

// Focus

bool UiSystem::focusable(const Node& n) const {
  if (!n.button || !n.visible || !n.hittable) return false;
  return reach(*n.object).reach == UiReach::Reached;
}

std::vector<SceneObject*> UiSystem::focusCandidates() const {
  std::vector<const Node*> found;
  for (const Node& n : nodes_)
    if (focusable(n)) found.push_back(&n);
  std::stable_sort(found.begin(), found.end(), [](const Node* a, const Node* b) {
    // Buttons whose tops are within a few pixels count as one row, read left to right.
    if (std::abs(a->box.min.y - b->box.min.y) > 2.0f) return a->box.min.y < b->box.min.y;
    return a->box.min.x < b->box.min.x;
  });
  std::vector<SceneObject*> out;
  out.reserve(found.size());
  for (const Node* n : found) out.push_back(n->object);
  return out;
}

bool UiSystem::hasFocusCandidate() const {
  return std::any_of(nodes_.begin(), nodes_.end(), [this](const Node& n) { return focusable(n); });
}

const UiSystem::Node* UiSystem::focusedNode() const {
  if (!focusId_) return nullptr;
  const auto it = index_.find(focusId_);
  if (it == index_.end()) return nullptr;
  const Node& n = nodes_[static_cast<std::size_t>(it->second)];
  return focusable(n) ? &n : nullptr;
}

SceneObject* UiSystem::focused() const {
  const Node* n = focusedNode();
  return n ? n->object : nullptr;
}

void UiSystem::setFocus(SceneObject* button) {
  const std::uint64_t id = button ? button->id() : 0;
  if (id == focusId_) return;
  if (focusId_) {
    focusHistory_.erase(std::remove(focusHistory_.begin(), focusHistory_.end(), focusId_),
                        focusHistory_.end());
    focusHistory_.push_back(focusId_);
    // A short memory is enough to step back through nested screens and dialogs.
    if (focusHistory_.size() > 16) focusHistory_.erase(focusHistory_.begin());
  }
  focusId_ = id;
}

void UiSystem::keepFocus() {
  if (focusedNode()) return;
  const std::vector<SceneObject*> candidates = focusCandidates();
  if (candidates.empty()) return;
  auto reachable = [&](std::uint64_t id) -> SceneObject* {
    for (SceneObject* c : candidates)
      if (c->id() == id) return c;
    return nullptr;
  };
  // Back to where the focus was before this screen or dialog covered it, if it is there.
  for (std::size_t i = focusHistory_.size(); i-- > 0;) {
    if (SceneObject* back = reachable(focusHistory_[i])) {
      focusHistory_.resize(i);
      setFocus(back);
      return;
    }
  }
  // A new screen: the button marked to start on, else the largest (the screen's main action),
  // the first in reading order among equals.
  SceneObject* first = nullptr;
  float largest = -1.0f;
  for (SceneObject* c : candidates) {
    const Node& n = nodes_[static_cast<std::size_t>(nodeOf(*c))];
    if (n.button->focusFirst) {
      first = c;
      break;
    }
    const float area = n.box.size().x * n.box.size().y;
    if (area > largest + 0.5f) {
      largest = area;
      first = c;
    }
  }
  setFocus(first);
}

void UiSystem::moveFocus(FocusMove move) {
  const Node* from = focusedNode();
  if (!focusShown_ || !from) {
    // The first press shows where the focus is rather than moving it unseen.
    focusShown_ = true;
    keepFocus();
    return;
  }
  const int axis = (move == FocusMove::Left || move == FocusMove::Right) ? 0 : 1;
  const int other = 1 - axis;
  const float sign = (move == FocusMove::Right || move == FocusMove::Down) ? 1.0f : -1.0f;
  const UiBox a = from->box;
  const Vec2 ac = a.center();
  const Node* best = nullptr;
  float bestScore = 0.0f;
  const Node* wrap = nullptr;
  float wrapFar = 0.0f;
  float wrapOff = 0.0f;
  for (const Node& n : nodes_) {
    if (&n == from || !focusable(n)) continue;
    const UiBox b = n.box;
    const Vec2 bc = b.center();
    const float ahead = (bc[axis] - ac[axis]) * sign;
    // How far apart the two are across the direction of travel: 0 when they share a row (or
    // a column), so a button straight ahead beats a nearer one off to the side.
    const float across =
        std::max(0.0f, std::max(b.min[other] - a.max[other], a.min[other] - b.max[other]));
    const float offCentre = std::abs(bc[other] - ac[other]);
    // A button off to the side counts only while it lies more ahead than aside; one far
    // off at a slant is not what a press in this direction means, and the row wraps instead.
    if (ahead > 1.0f && (across <= 0.0f || offCentre <= ahead)) {
      const float gap =
          std::max(0.0f, sign > 0.0f ? b.min[axis] - a.max[axis] : a.min[axis] - b.max[axis]);
      const float score = (across > 0.0f ? 1e6f : 0.0f) + gap + 2.0f * across + 0.01f * offCentre;
      if (!best || score < bestScore) {
        best = &n;
        bestScore = score;
      }
    } else if (ahead < -1.0f && across <= 0.0f) {
      // Past the end of a row or a column the focus wraps to the far end of the same one.
      const float far = -ahead;
      if (!wrap || far > wrapFar + 0.5f ||
          (std::abs(far - wrapFar) <= 0.5f && offCentre < wrapOff)) {
        wrap = &n;
        wrapFar = far;
        wrapOff = offCentre;
      }
    }
  }
  if (!best) best = wrap;
  if (best) setFocus(best->object);
}

bool UiSystem::activateFocus(Engine& engine) {
  const Node* n = focusedNode();
  return n && tapControl(engine, *n->object);
}

bool UiSystem::tapControl(Engine& engine, const SceneObject& button) {
  const UiReachResult r = reach(button);
  if (r.reach != UiReach::Reached) return false;
  // Through the pointer feed, as a finger's tap: whatever watches the pointers (a recording
  // of the match) sees it, and the control reacts exactly as to a tap.
  const Vec2 at = r.point;
  pointerDown(kFocusPointerId, at);
  pointerUp(kFocusPointerId, at);
  processPointers(engine);
  return true;
}

bool UiSystem::stepFocus(Engine& engine, bool right) {
  const Node* n = focusedNode();
  if (!n) return false;
  const UiBindings& bindings = right ? n->button->onRight : n->button->onLeft;
  if (bindings.empty()) return false;
  Pointer none;
  none.id = kFocusPointerId;
  none.position = n->box.center();
  fire(engine, n->object, bindings, UiEvent::Kind::Click, none);
  return true;
}

void UiSystem::drawFocus(Engine& engine) {
  if (!focusShown_) return;
  const Node* n = focusedNode();
  if (!n) return;
  // A ring a little outside the button, thick enough to see from a sofa: gold with a dark
  // inner edge on the game's own colours, white with a black inner edge in high contrast, so
  // it stands out on light and dark buttons alike.
  const float scale =
      canvases_.empty() ? 1.0f : canvases_[static_cast<std::size_t>(n->canvas)].scale;
  const float thick = std::max(3.0f, std::round(5.0f * scale));
  const float gap = std::max(2.0f, std::round(3.0f * scale));
  const Vec2 screen = engine.screenSize();
  auto ring = [&](const UiBox& box, float width, const Vec4& color) {
    const Vec2 lo = glm::max(glm::round(box.min), Vec2(0.0f));
    const Vec2 hi = glm::min(glm::round(box.max), screen);
    const UiBox sides[4] = {{lo, Vec2(hi.x, lo.y + width)},
                            {Vec2(lo.x, hi.y - width), hi},
                            {Vec2(lo.x, lo.y + width), Vec2(lo.x + width, hi.y - width)},
                            {Vec2(hi.x - width, lo.y + width), Vec2(hi.x, hi.y - width)}};
    for (const UiBox& side : sides) {
      if (side.max.x <= side.min.x || side.max.y <= side.min.y) continue;
      OverlayQuad quad;
      quad.min = side.min;
      quad.max = side.max;
      quad.color = color;
      engine.overlay().add(std::move(quad));
    }
  };
  const UiBox outer{n->box.min - Vec2(gap + thick), n->box.max + Vec2(gap + thick)};
  const float edge = std::max(1.0f, std::round(thick * 0.4f));
  const UiBox inner{outer.min + Vec2(thick), outer.max - Vec2(thick)};
  ring(outer, thick, highContrast_ ? Vec4(1.0f) : Vec4(1.0f, 0.82f, 0.15f, 1.0f));
  ring(inner, edge, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

// Frame hooks

void UiSystem::onInput(Engine& engine) {
  processPointers(engine);
}

void UiSystem::onRender(Engine& engine) {
  engine_ = &engine;
  animate(engine.unscaledDeltaTime());
  layout(engine);
  if (focusShown_) keepFocus();
  if (drawing_ && !engine.drawingHeld()) {
    draw(engine);
    drawFocus(engine);
  }
}

void UiSystem::onObjectDestroyed(SceneObject& object) {
  if (!dirty_ && index_.count(object.id())) {
    dirty_ = true;
    // The tree's pointers are about to dangle; drop them at once rather than at the next
    // layout, in case anything asks before then.
    nodes_.clear();
    index_.clear();
    canvases_.clear();
    modal_ = -1;
  }
}

void UiSystem::onSceneLoaded(Engine& engine) {
  engine_ = &engine;
  dirty_ = true;
  // The buttons that held the focus are gone; the new scene's first takes it when shown.
  focusId_ = 0;
  focusHistory_.clear();
  // Fingers still on the screen keep their ids, but the controls they held are gone.
  for (Pointer& p : pointers_) {
    p.button = 0;
    p.inside = false;
    p.scroller = 0;
    p.dragging = false;
  }
}

void UiSystem::dumpState(Json& root) const {
  Json ui;
  ui["canvases"] = canvases_.size();
  ui["nodes"] = nodes_.size();
  ui["reference_scale"] = referenceScale_;
  ui["text_scale"] = textScale_;
  // Where every text on screen lies, its rectangle and the text drawn in it (x0, y0, x1, y1 in
  // window pixels), so a script can check a layout for overlaps at any size.
  Json texts = Json::array();
  for (const Node& n : nodes_) {
    if (!n.visible || !n.text || n.text->text_.empty()) continue;
    // A run that draws nothing (headless) never made the text's picture; its size is measured
    // here instead, as the picture would have been made.
    Vec2 picture = n.text->pictureSize_;
    if (picture.x <= 0.0f) {
      std::string error;
      const std::string shown = translateUiText(n.text->text_);
      if (!uitext::measure(fittedTextRequest(n, shown, error), picture, error)) continue;
    }
    if (picture.x <= 0.0f) continue;
    const float stretch = textLayout(n).stretch;
    const Vec2 size = picture * stretch;
    const Vec2 min(alignedStart(n.text->horizontal, n.box.min.x, n.box.size().x, size.x),
                   alignedStart(n.text->vertical, n.box.min.y, n.box.size().y, size.y));
    texts.push_back({{"path", n.object->path()},
                     {"box", {n.box.min.x, n.box.min.y, n.box.max.x, n.box.max.y}},
                     {"drawn", {min.x, min.y, min.x + size.x, min.y + size.y}}});
  }
  ui["texts"] = std::move(texts);
  ui["high_contrast"] = highContrast_;
  const Node* focus = focusedNode();
  ui["focus"] = focus ? focus->object->path() : std::string();
  ui["focus_shown"] = focusShown_;
  Json pointers = Json::array();
  for (const Pointer& p : pointers_) {
    SceneObject* target = p.button && engine_ ? engine_->objectById(p.button) : nullptr;
    pointers.push_back({{"id", p.id},
                        {"position", {p.position.x, p.position.y}},
                        {"target", target ? target->path() : std::string()},
                        {"dragging", p.dragging}});
  }
  ui["pointers"] = std::move(pointers);
  ui["modal"] =
      modal_ >= 0 ? nodes_[static_cast<std::size_t>(modal_)].object->path() : std::string();
  root["ui"] = std::move(ui);
}

}  // namespace rb
