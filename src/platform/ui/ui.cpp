/*
 * Turns the UI fields of scene files into checked component values and runs the handlers those
 * controls name. Loading reads each component's fields over its defaults and reports bad values
 * through the reader; handler paths are only stored then, and become object ids in a step deferred
 * until the tree is built. Attaching or detaching a component raises one shared version number,
 * which tells holders of a cached tree to rebuild it. At run time an event goes through
 * fireUiBindings, which finds each target by id and publishes the event globally while its handler
 * runs. The paged scroller raises such events itself whenever its current page changes.
 */
#include "platform/ui/ui.h"
#include "platform/core/state_buffer.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/templates.h"
#include "platform/core/tween.h"

namespace rb {
namespace {

// Points at a local copy inside fireUiBindings, so it is valid only while a handler runs; a
// handler that needs the event later must copy what it uses.
const UiEvent* g_currentEvent = nullptr;
// Starts at 1, so a holder whose remembered version is 0 sees a difference on its first
// comparison.
std::uint64_t g_structureVersion = 1;

// Both text axes share one enum, so the caller passes the three words that its axis accepts:
// "left" and "top" both become Start. An absent field leaves `out` alone and returns false.
bool readAlign(FieldReader& fields, std::string_view name, UiText::Align& out,
               std::string_view start, std::string_view center, std::string_view end) {
  std::string value;
  if (!fields.has(name)) return false;
  fields.read(name, value);
  if (value == start) {
    out = UiText::Align::Start;
  } else if (value == center) {
    out = UiText::Align::Center;
  } else if (value == end) {
    out = UiText::Align::End;
  } else {
    fields.fail(name, fmt::format("expected \"{}\", \"{}\" or \"{}\", got \"{}\"", start, center,
                                  end, value));
  }
  return true;
}

// An absent field keeps the component's default colour. The range check runs on the value already
// written to `out`, and covers opacity as well as the three colours.
void readColor(FieldReader& fields, std::string_view name, Vec4& out) {
  if (!fields.has(name)) return;
  fields.read(name, out);
  for (int i = 0; i < 4; ++i)
    if (out[i] < 0.0f || out[i] > 1.0f)
      fields.fail(name, "colour channels (red, green, blue, opacity) run from 0 to 1");
}

// Accepts one binding in its short text form or its object form. The steps after each check rely
// on fail() not returning: the object lookups at the end, for instance, need both keys to be
// present. The target path is not checked here, since the object it names may not exist yet.
UiBinding parseBinding(FieldReader& fields, std::string_view name, const Json& entry) {
  UiBinding binding;
  if (entry.is_string()) {
    const std::string text = entry.get<std::string>();
    // The last dot separates the two parts, so a path may contain dots itself:
    // "Canvas/Panel/Script.OnPlay" gives the target "Canvas/Panel/Script" and the operation
    // "OnPlay". Text with no dot, or with nothing after the last one, is rejected.
    const auto dot = text.rfind('.');
    if (dot == std::string::npos || dot + 1 == text.size())
      fields.fail(name, "expected \"ObjectPath.Operation\", got \"" + text + "\"");
    binding.targetPath = text.substr(0, dot);
    binding.operation = text.substr(dot + 1);
    return binding;
  }
  if (!entry.is_object())
    fields.fail(name,
                "expected \"ObjectPath.Operation\", an object with target and operation, "
                "or an array of those");
  // Unknown keys are errors rather than ignored, so a misspelt "argument" is reported instead of
  // silently calling the handler without one.
  for (auto it = entry.begin(); it != entry.end(); ++it) {
    const std::string& key = it.key();
    if (key != "target" && key != "operation" && key != "argument")
      fields.fail(name, "unknown binding field '" + key + "' (target, operation, argument)");
    if (!it->is_string()) fields.fail(name, "binding field '" + key + "' must be a string");
  }
  if (!entry.contains("target") || !entry.contains("operation"))
    fields.fail(name, "a binding needs both \"target\" and \"operation\"");
  binding.targetPath = entry["target"].get<std::string>();
  binding.operation = entry["operation"].get<std::string>();
  if (binding.operation.empty()) fields.fail(name, "the binding's operation is empty");
  if (entry.contains("argument")) binding.argument = entry["argument"].get<std::string>();
  return binding;
}

}  // namespace

const UiEvent* UiEvent::current() {
  return g_currentEvent;
}

const char* uiEventKindName(UiEvent::Kind kind) {
  switch (kind) {
    case UiEvent::Kind::Press:
      return "press";
    case UiEvent::Kind::Release:
      return "release";
    case UiEvent::Kind::Leave:
      return "leave";
    case UiEvent::Kind::Click:
      return "click";
    case UiEvent::Kind::PageChanged:
      return "page-changed";
    case UiEvent::Kind::OutsidePress:
      return "outside-press";
  }
  // Reached only by a value outside the enum. The switch has no default, which lets the compiler
  // warn when a new kind is not named here.
  return "?";
}

std::uint64_t uiStructureVersion() {
  return g_structureVersion;
}
void bumpUiStructureVersion() {
  ++g_structureVersion;
}

void readUiBindings(FieldReader& fields, std::string_view name, UiBindings& out) {
  const Json* value = fields.raw(name);
  if (!value) return;
  // A field that is present replaces the whole list, even with an empty array; an absent one has
  // already returned and keeps what was there.
  out.clear();
  if (value->is_array()) {
    for (const Json& entry : *value) out.push_back(parseBinding(fields, name, entry));
  } else {
    out.push_back(parseBinding(fields, name, *value));
  }
  // The targets exist only once the whole tree is built, so they are looked up afterwards.
  BuildContext* ctx = &fields.context();
  // The deferred step keeps plain pointers to the requester and the list, so the component that
  // owns the list must stay at the same address until the step has run. The field name is copied
  // into a string because `name` is only a view.
  SceneObject* requester = &fields.object();
  UiBindings* target = &out;
  ctx->defer([ctx, requester, target, field = std::string(name)] {
    for (UiBinding& b : *target) b.targetId = ctx->resolve(*requester, field, b.targetPath).id();
  });
}

void fireUiBindings(Engine& engine, const UiBindings& bindings, const UiEvent& event) {
  if (bindings.empty()) return;
  // A handler may rebuild the control that called it, so work from a copy of the list.
  const UiBindings calls = bindings;
  // Built once before the first call, so the log messages of later bindings need not go back to a
  // control that an earlier handler may have removed.
  const std::string sourcePath = event.source ? event.source->path() : std::string("?");
  for (const UiBinding& b : calls) {
    // Looked up again for each binding, because a handler called earlier in this loop may have
    // destroyed the next target. One missing target does not stop the bindings after it.
    SceneObject* target = engine.objectById(b.targetId);
    if (!target) {
      log::error("UI control '{}' ({}): the object '{}' of its handler {} is gone", sourcePath,
                 uiEventKindName(event.kind), b.targetPath, b.operation);
      continue;
    }
    // The first behaviour in component order that has the operation gets the call; others on the
    // same object with the same operation are not called. The search ends before the call, so a
    // handler may change the component list without disturbing this loop.
    Behaviour* handler = nullptr;
    for (const auto& c : target->components()) {
      auto* behaviour = dynamic_cast<Behaviour*>(c.get());
      if (behaviour && behaviour->hasOperation(b.operation)) {
        handler = behaviour;
        break;
      }
    }
    if (!handler) {
      log::error("UI control '{}' ({}): no behaviour on '{}' has the operation '{}'", sourcePath,
                 uiEventKindName(event.kind), target->path(), b.operation);
      continue;
    }
    // Each binding gets its own copy of the event carrying its own argument. The argument is a
    // view into `calls`, which outlives the handler even if the control's own list is rebuilt.
    UiEvent withArgument = event;
    withArgument.argument = b.argument;
    // Handlers can nest: a click handler that turns a page fires a page-changed event from inside
    // itself. Putting the outer event back lets the first handler go on reading its own event
    // afterwards.
    const UiEvent* outer = g_currentEvent;
    g_currentEvent = &withArgument;
    handler->callOperation(b.operation);
    g_currentEvent = outer;
  }
}

// UiRect

void UiRect::load(FieldReader& fields) {
  // "anchor" is shorthand that sets both corners and must be read first, so that anchorMin or
  // anchorMax can then override one of them. Setting anchorMin alone to 0.8 fails the check below,
  // because anchorMax still holds its default of 0.5.
  if (fields.has("anchor")) {
    fields.read("anchor", anchorMin);
    anchorMax = anchorMin;
  }
  fields.read("anchorMin", anchorMin);
  fields.read("anchorMax", anchorMax);
  fields.read("pivot", pivot);
  fields.read("offset", offset);
  fields.read("size", size);
  fields.read("fullBleed", fullBleed);
  fields.read("fitParent", fitParent);
  if (anchorMin.x > anchorMax.x || anchorMin.y > anchorMax.y)
    fields.fail("anchorMax", "each anchorMax coordinate must be at least its anchorMin");
}

void UiRect::onAttached() {
  bumpUiStructureVersion();
}
void UiRect::onDetached() {
  bumpUiStructureVersion();
}

// UiCanvas

void UiCanvas::load(FieldReader& fields) {
  fields.read("referenceResolution", referenceResolution);
  fields.read("match", match);
  fields.read("sortOrder", sortOrder);
  if (referenceResolution.x < 1.0f || referenceResolution.y < 1.0f)
    fields.fail("referenceResolution", "width and height must be at least 1");
  if (match < 0.0f || match > 1.0f)
    fields.fail("match", "0 follows the width, 1 the height; values in between blend");
}

void UiCanvas::onAttached() {
  bumpUiStructureVersion();
}
void UiCanvas::onDetached() {
  bumpUiStructureVersion();
}

float UiCanvas::scaleFor(const Vec2& screenSize) const {
  const float byWidth = std::max(screenSize.x, 1.0f) / referenceResolution.x;
  const float byHeight = std::max(screenSize.y, 1.0f) / referenceResolution.y;
  // A geometric blend keeps the scale halfway between the two in the sense that matters to the
  // eye: doubling the width and halving the height leaves it unchanged at match 0.5.
  return std::exp((1.0f - match) * std::log(byWidth) + match * std::log(byHeight));
}

// UiImage

void UiImage::load(FieldReader& fields) {
  fields.read("sprite", sprite);
  readColor(fields, "color", color);
  fields.read("border", border);
  fields.read("borderScale", borderScale);
  fields.read("preserveAspect", preserveAspect);
  fields.read("raycastTarget", raycastTarget);
  for (int i = 0; i < 4; ++i)
    if (border[i] < 0.0f) fields.fail("border", "border widths cannot be negative");
  if (borderScale <= 0.0f) fields.fail("borderScale", "must be greater than 0");
}

void UiImage::onAttached() {
  bumpUiStructureVersion();
}
void UiImage::onDetached() {
  bumpUiStructureVersion();
}

void UiImage::dumpState(Json& out) const {
  if (!sprite.empty()) out["sprite"] = sprite;
}

// UiText

void UiText::load(FieldReader& fields) {
  fields.read("text", text_);
  fields.read("font", font);
  fields.read("fontSize", fontSize);
  readColor(fields, "color", color);
  readAlign(fields, "alignment", horizontal, "left", "center", "right");
  readAlign(fields, "verticalAlignment", vertical, "top", "middle", "bottom");
  fields.read("wrap", wrap);
  fields.read("shrinkToFit", shrinkToFit);
  fields.read("raycastTarget", raycastTarget);
  if (font.empty() || font.find('/') != std::string::npos || font.find('\\') != std::string::npos)
    fields.fail("font",
                "expected a font's file name without folder or extension, such as "
                "\"DejaVuSans-Bold\"");
  if (fontSize <= 0.0f || fontSize > 512.0f)
    fields.fail("fontSize", "must be above 0 and at most 512");
}

void UiText::onAttached() {
  // The object's id keeps labels on different objects from sharing a picture. The name is set on
  // attachment, before any picture has been drawn under it.
  imageName_ = "ui.text." + std::to_string(object().id());
  bumpUiStructureVersion();
}

void UiText::onDetached() {
  // The label's picture is stored under its own name, so it is removed with the label; otherwise
  // it would stay in the store with nothing left to draw it.
  if (!imageName_.empty()) engine().images().remove(imageName_);
  bumpUiStructureVersion();
}

void UiText::dumpState(Json& out) const {
  out["text"] = text_;
  // What the player reads, when the language's catalogue changes it.
  std::string shown = translateUiText(text_);
  if (shown != text_) out["shown"] = std::move(shown);
}

namespace {
// Not owned: the catalogue must outlive its use here, or be replaced through setUiCatalogue first.
const UiCatalogue* g_catalogue = nullptr;
}  // namespace

void setUiCatalogue(const UiCatalogue* catalogue) {
  g_catalogue = catalogue;
}

const UiCatalogue* uiCatalogue() {
  return g_catalogue;
}

std::string translateUiText(const std::string& text) {
  if (!g_catalogue || g_catalogue->texts.empty() || text.empty()) return text;
  // The exact text is tried before the number pattern, so "Level 1" can have an entry of its own
  // beside "Level {}".
  if (auto it = g_catalogue->texts.find(text); it != g_catalogue->texts.end()) return it->second;
  // Only the first run of digits is taken out. "Unlock for 500 coins" has it at index 11 with
  // length 3, giving "Unlock for {} coins", while "Page 2 of 10" looks for "Page {} of 10". A
  // separator ends the run, so "1,500" becomes "{},500".
  const std::size_t start = text.find_first_of("0123456789");
  if (start == std::string::npos) return text;
  const std::size_t end = text.find_first_not_of("0123456789", start);
  const std::size_t length = (end == std::string::npos ? text.size() : end) - start;
  std::string pattern = text;
  pattern.replace(start, length, "{}");
  auto it = g_catalogue->texts.find(pattern);
  if (it == g_catalogue->texts.end()) return text;
  std::string out = it->second;
  // The digits go back exactly as written, wherever the translation puts its "{}". A translation
  // without a slot is returned as it is, without the number.
  if (const std::size_t slot = out.find("{}"); slot != std::string::npos)
    out.replace(slot, 2, text.substr(start, length));
  return out;
}

// UiButton

void UiButton::load(FieldReader& fields) {
  readUiBindings(fields, "onPress", onPress);
  readUiBindings(fields, "onRelease", onRelease);
  readUiBindings(fields, "onLeave", onLeave);
  readUiBindings(fields, "onClick", onClick);
  readUiBindings(fields, "onLeft", onLeft);
  readUiBindings(fields, "onRight", onRight);
  fields.read("focusFirst", focusFirst);
  fields.read("interactable", interactable);
  readColor(fields, "pressedTint", pressedTint);
  readColor(fields, "disabledTint", disabledTint);
}

void UiButton::onAttached() {
  bumpUiStructureVersion();
}
void UiButton::onDetached() {
  bumpUiStructureVersion();
}

void UiButton::dumpState(Json& out) const {
  // "pressed" is also true for a latched button that no pointer is holding.
  out["button"] = {{"pressed", pressed()}, {"interactable", interactable}};
}

// UiGroup

void UiGroup::load(FieldReader& fields) {
  fields.read("alpha", alpha);
  fields.read("interactable", interactable);
  fields.read("blocksPointers", blocksPointers);
  if (alpha < 0.0f || alpha > 1.0f) fields.fail("alpha", "opacity runs from 0 to 1");
}

void UiGroup::onAttached() {
  bumpUiStructureVersion();
}
void UiGroup::onDetached() {
  bumpUiStructureVersion();
}

void UiGroup::dumpState(Json& out) const {
  out["alpha"] = alpha;
}

void UiGroup::setAlpha(float a) {
  // Loading rejects an opacity out of range, but here it is pulled in: 1.2 becomes 1 and -0.1
  // becomes 0. NaN and both infinities become 0; the test is needed because clamp would pass NaN
  // through.
  alpha = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f;
}

// UiModal

void UiModal::load(FieldReader& fields) {
  readUiBindings(fields, "onOutsidePress", onOutsidePress);
}
void UiModal::onAttached() {
  bumpUiStructureVersion();
}
void UiModal::onDetached() {
  bumpUiStructureVersion();
}

// UiPagedScroller

UiPagedScroller::UiPagedScroller() {
  registerOperation("NextPage", [this] { nextPage(); });
  registerOperation("PreviousPage", [this] { previousPage(); });
}

void UiPagedScroller::load(FieldReader& fields) {
  readUiBindings(fields, "onPageChanged", onPageChanged);
  fields.read("startPage", startPage);
  fields.read("snapSeconds", snapSeconds);
  fields.read("spacing", spacing);
  fields.read("clip", clip);
  // There is no upper check here; onAttached limits the start page to the pages that exist.
  if (startPage < 0) fields.fail("startPage", "cannot be negative");
  if (snapSeconds < 0.0f) fields.fail("snapSeconds", "cannot be negative");
}

void UiPagedScroller::onAttached() {
  const int count = pageCount();
  // With 3 pages a startPage of 5 begins on page 2, and with none on page 0. The fields are set
  // directly rather than through setCurrent, so the starting page raises no page-changed event.
  current_ = count > 0 ? std::min(startPage, count - 1) : 0;
  position_ = static_cast<float>(current_);
  bumpUiStructureVersion();
}

void UiPagedScroller::onDetached() {
  bumpUiStructureVersion();
}

void UiPagedScroller::dumpState(Json& out) const {
  out["scroller"] = {{"page", current_}, {"pages", pageCount()}, {"position", position_}};
}

// Counted from the container's children on each call, so pages added or removed later are seen at
// once. A scroller without a container has no pages.
int UiPagedScroller::pageCount() const {
  const SceneObject* content = object().child(0);
  return content ? static_cast<int>(content->childCount()) : 0;
}

void UiPagedScroller::goToPage(int page, bool animate) {
  const int count = pageCount();
  // Needed before the clamp, whose upper bound would otherwise be -1, below its lower bound.
  if (count == 0) return;
  page = std::clamp(page, 0, count - 1);
  dragging_ = false;
  if (animate && snapSeconds > 0.0f && std::abs(position_ - static_cast<float>(page)) > 1e-4f) {
    // The slide starts from wherever the pages are now, so a new target in the middle of a slide
    // causes no jump.
    animFrom_ = position_;
    animTo_ = static_cast<float>(page);
    animTime_ = 0.0;
    animating_ = true;
  } else {
    position_ = static_cast<float>(page);
    animating_ = false;
  }
  // The current page changes as the slide begins, not when it ends, so position() trails
  // currentPage() meanwhile. Two quick nextPage() calls from page 0 therefore reach page 2 if it
  // exists. This comes last so that the handler sees the new motion already set up and may call
  // goToPage itself.
  setCurrent(page);
}

void UiPagedScroller::setCurrent(int page) {
  if (page == current_) return;
  // Stored before the event fires, so the handler reads the new page, and asking for that same
  // page again from the handler returns early instead of firing once more.
  current_ = page;
  UiEvent event;
  event.kind = UiEvent::Kind::PageChanged;
  event.source = &object();
  fireUiBindings(engine(), onPageChanged, event);
}

void UiPagedScroller::advance(double seconds) {
  if (!animating_) return;
  animTime_ += seconds;
  // Progress runs from 0 to 1 and stops there however long the frame was: 0.125 s into a 0.25 s
  // snap gives 0.5. The test for zero avoids a division if snapSeconds is set to 0 during a slide.
  const float t =
      snapSeconds > 0.0f ? static_cast<float>(std::min(1.0, animTime_ / snapSeconds)) : 1.0f;
  position_ = animFrom_ + (animTo_ - animFrom_) * applyEase(Ease::OutCubic, t);
  if (t >= 1.0f) {
    // Lands on the exact page number, so rounding in the interpolation leaves no small offset once
    // the scroller counts as settled.
    position_ = animTo_;
    animating_ = false;
  }
}

// These strings are what scene files write, so renaming one breaks the files that use it, while
// the C++ class names can change freely.
void registerUiComponents(ComponentRegistry& registry) {
  registry.add<UiCanvas>("Canvas");
  registry.add<UiRect>("Rect");
  registry.add<UiImage>("Image");
  registry.add<UiText>("Text");
  registry.add<UiButton>("Button");
  registry.add<UiGroup>("Group");
  registry.add<UiModal>("Modal");
  registry.add<UiPagedScroller>("PagedScroller");
}

}  // namespace rb

namespace rb {

// Saves just the state that changes through pressing. restoreState must list the same fields in
// the same order, so a field added to one has to be added to the other.
void UiButton::saveState(StateWriter& out) const { out.putAll(held_, latched_); }
void UiButton::restoreState(StateReader& in) { in.getAll(held_, latched_); }

}  // namespace rb
