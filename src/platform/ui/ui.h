#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rb {

class ComponentRegistry;
class Engine;
class FieldReader;
class SceneObject;
class UiSystem;

// A rectangle in window pixels, origin at the top left, y growing downward.
// Window pixels kept clear of the UI on each side: a banner advert, a phone's notch or rounded
// corners.
struct UiInsets {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

struct UiBox {
  Vec2 min{0.0f};
  Vec2 max{0.0f};
  Vec2 size() const { return max - min; }
  Vec2 center() const { return (min + max) * 0.5f; }
  bool contains(const Vec2& p) const {
    return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y;
  }
};

// What a UI control tells the handler it calls. A handler reads it through UiEvent::current()
// while it runs: the scroller's page-changed handler takes the scroller from `source`, a back
// button's handler reads the `argument` the layout gave it.
struct UiEvent {
  enum class Kind { Press, Release, Leave, Click, PageChanged, OutsidePress };
  Kind kind = Kind::Press;
  SceneObject* source = nullptr;
  std::string_view argument;
  std::int64_t pointerId = 0;
  // Where the pointer was, in window pixels (zero for events that no pointer raised).
  Vec2 position{0.0f};

  // The event whose handler is running now, or null outside a UI handler.
  static const UiEvent* current();
};
const char* uiEventKindName(UiEvent::Kind kind);

// One UI event handler, as the layout writes it: the object that carries the behaviour and
// the name of the operation to call on it, with an optional text argument.
//   "onPress": "Canvas/Panel/Script.OnPlay"
//   "onPress": {"target": "Canvas/Panel/Script", "operation": "OnPlay", "argument": "single"}
//   "onPress": [ either form, ... ]   (called in order)
struct UiBinding {
  std::string targetPath;
  std::string operation;
  std::string argument;
  std::uint64_t targetId = 0;  // resolved once the tree is built
};
using UiBindings = std::vector<UiBinding>;

// Reads a binding field; the target paths are resolved after the whole tree is built, and a
// path that names nothing refuses the file with an error naming the field.
void readUiBindings(FieldReader& fields, std::string_view name, UiBindings& out);
// Calls every binding with the event. A target that has gone, or that has no behaviour with the
// operation, logs an error naming the control and the binding and is skipped.
void fireUiBindings(Engine& engine, const UiBindings& bindings, const UiEvent& event);

// The layout of a UI element relative to its parent's rectangle (or to the whole canvas for
// the canvas's direct children). Anchors are fractions of the parent's rectangle, from (0, 0)
// at its top left to (1, 1) at its bottom right; when both anchors are equal the element has a
// fixed size, when they differ it stretches with the parent. Sizes and offsets are in the
// canvas's reference units, so they scale with the window.
//   rectangle = anchor area grown by `size`, placed so that its pivot sits at the anchor
//   area's pivot point moved by `offset`.
// The object's local scale (x and y) scales the element and its children around the pivot,
// which is what scale tweens animate. An object under a canvas without a Rect fills its
// parent.
class UiRect : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 offset{0.0f, 0.0f};
  Vec2 size{100.0f, 100.0f};
  // Laid out over the whole window, under the banner and a phone's notch too: for backgrounds
  // and dimming shades. Everything else (every control) stays within the safe area.
  bool fullBleed = false;
  // Shrinks the element and everything in it evenly, around its pivot, until it fits inside
  // its parent's rectangle (and moves it inside when it still sticks out), so a large panel
  // stays whole on a short or narrow screen instead of running under a banner or off it.
  bool fitParent = false;

  void load(FieldReader& fields) override;
  void onAttached() override;
  void onDetached() override;
};

// The root of a UI tree. It lays its tree out on a reference resolution and scales it to the
// window: the scale follows the width, the height or a blend of both (`match`, 0 = width,
// 1 = height, in between a geometric blend), so the tree fits any size and aspect, portrait or
// landscape. Canvases draw in `sortOrder`, then in scene order; later ones are on top.
class UiCanvas : public Component {
 public:
  Vec2 referenceResolution{1280.0f, 720.0f};
  float match = 0.5f;
  int sortOrder = 0;

  void load(FieldReader& fields) override;
  void onAttached() override;
  void onDetached() override;
  // Window pixels per reference unit, for a window of the given size.
  float scaleFor(const Vec2& screenSize) const;
};

// A picture or a plain rectangle. `sprite` names a picture in the engine's image store (empty
// draws the tint colour alone). A nine-slice border (left, top, right, bottom, in the
// picture's pixels) keeps the corners of the picture unstretched, so one small rounded picture
// makes panels and buttons of any size; `borderScale` is reference units per picture pixel for
// those corners.
class UiImage : public Component {
 public:
  std::string sprite;
  Vec4 color{1.0f};
  Vec4 border{0.0f};
  float borderScale = 1.0f;
  bool preserveAspect = false;
  // Whether the picture takes pointer presses (and so covers what is below it).
  bool raycastTarget = true;

  void load(FieldReader& fields) override;
  void onAttached() override;
  void onDetached() override;
  void dumpState(Json& out) const override;
  void setSprite(std::string name) { sprite = std::move(name); }
};

// The texts of the player's language, by their English text. A label shows the translation of
// its text when there is one: the text itself, or the text with its first number taken out
// and put back where the entry has "{}" ("Unlock for 500 coins" through "Unlock for {} coins").
// Texts without an entry show as they are, so a missing entry never leaves a label empty.
struct UiCatalogue {
  std::string language = "en";
  std::map<std::string, std::string, std::less<>> texts;
};
// The catalogue every label is drawn through; null (the default) draws the texts as written.
void setUiCatalogue(const UiCatalogue* catalogue);
const UiCatalogue* uiCatalogue();
std::string translateUiText(const std::string& text);

// A text label drawn with a real font. The text is rasterised at the window's pixel size into
// a picture of the image store (named after the label), again only when the text, the size,
// the font or the wrap width changes; the colour is applied when drawing, so a colour change
// costs nothing.
class UiText : public Component {
 public:
  enum class Align { Start, Center, End };

  void load(FieldReader& fields) override;
  void onAttached() override;
  void onDetached() override;
  void dumpState(Json& out) const override;

  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }

  // A font file of the system's DejaVu family by its file name without extension.
  std::string font = "DejaVuSans";
  float fontSize = 32.0f;  // reference units
  Vec4 color{1.0f};
  Align horizontal = Align::Center;
  Align vertical = Align::Center;
  // Wrapped text breaks lines at the rectangle's width; unwrapped text is one line per "\n".
  bool wrap = true;
  // Shrinks the font (down to a third) until the text fits its rectangle.
  bool shrinkToFit = false;
  bool raycastTarget = false;

  // The picture of the current text in the image store (empty until first drawn).
  const std::string& imageName() const { return imageName_; }

 private:
  friend class UiSystem;
  std::string text_;
  std::string imageName_;
  // What the picture was last made from, so it is remade only when one of them changes.
  std::string renderedText_;
  std::string renderedFont_;
  int renderedPixels_ = 0;
  int renderedWrap_ = -1;
  Align renderedAlign_ = Align::Center;
  bool renderedValid_ = false;
  // The size of the picture in the image store, so drawing needs no look-up; zero when there
  // is none.
  Vec2 pictureSize_{0.0f};
};

// A control that reports presses. Each event calls the operations bound to it in the layout:
//   onPress   a pointer went down on the button
//   onRelease the pointer that pressed it came up, wherever it is now
//   onLeave   that pointer slid off the button while held
//   onClick   the pointer came up over the button it pressed
// Several pointers may hold one or several buttons at once; each pointer keeps its own button.
class UiButton : public Component {
 public:
  void saveState(StateWriter& out) const override;
  void restoreState(StateReader& in) override;
  UiBindings onPress;
  UiBindings onRelease;
  UiBindings onLeave;
  UiBindings onClick;
  // What the left and right of a pad or the arrow keys do while the button has the focus: a
  // slider's - and + steps. A button without them lets left and right move the focus.
  UiBindings onLeft;
  UiBindings onRight;
  // The button the focus starts on when a screen is first reached with a pad or the keys.
  bool focusFirst = false;
  bool interactable = true;
  // Multiplies the colour of the image on the same object while a pointer holds the button.
  Vec4 pressedTint{0.78f, 0.78f, 0.78f, 1.0f};
  Vec4 disabledTint{0.6f, 0.6f, 0.6f, 0.7f};

  void load(FieldReader& fields) override;
  void onAttached() override;
  void onDetached() override;
  void dumpState(Json& out) const override;

  // A latching button holds on its own for players who cannot keep a finger down: the first
  // tap presses it and its release is held back, the next tap releases it. Leaving the button
  // while it is latched does not let it go either.
  bool latching = false;
  bool latched() const { return latched_; }
  // Lets a latched button go without firing anything (the owner fires the release it needs).
  void clearLatch() { latched_ = false; }

  // Pointers holding the button and over it now; a latched button shows as pressed.
  int heldCount() const { return held_; }
  bool pressed() const { return held_ > 0 || latched_; }

 private:
  friend class UiSystem;
  int held_ = 0;
  bool latched_ = false;
};

// Group opacity: multiplies the opacity of the object and everything below it. At opacity 0
// the group is not drawn and takes no pointer presses; `interactable` false keeps it drawn but
// turns its buttons off; `blocksPointers` false lets presses fall through to what is below.
class UiGroup : public Component {
 public:
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksPointers = true;

  void load(FieldReader& fields) override;
  void onAttached() override;
  void onDetached() override;
  void dumpState(Json& out) const override;
  void setAlpha(float a);
};

// While this panel is shown it takes all pointer input: presses outside it reach nothing
// below (they call onOutsidePress instead, to close a dialog on a tap beside it). When several
// are shown, the one drawn last wins.
class UiModal : public Component {
 public:
  UiBindings onOutsidePress;
  void load(FieldReader& fields) override;
  void onAttached() override;
  void onDetached() override;
};

// A horizontal scroller of pages. Its object's child 0 is the page container; the container's
// child i is page i, laid out in a slot the size of the scroller, side by side. A pointer that
// drags sideways over the scroller moves the pages (taking the pointer from a button it started
// on); on release the scroller snaps to a page, the next one when flicked. The page under the
// scroller's centre is the current page, and every change of it calls onPageChanged (the
// handler finds the scroller as the event's source).
// Operations for controls: "NextPage", "PreviousPage".
class UiPagedScroller : public Behaviour {
 public:
  UiPagedScroller();

  UiBindings onPageChanged;
  int startPage = 0;
  float snapSeconds = 0.25f;
  float spacing = 0.0f;  // reference units between pages
  bool clip = true;

  void load(FieldReader& fields) override;
  void onAttached() override;
  void onDetached() override;
  void dumpState(Json& out) const override;

  int currentPage() const { return current_; }
  int pageCount() const;
  // Moves to a page (clamped to the pages there are), sliding there unless `animate` is false.
  void goToPage(int page, bool animate = true);
  void nextPage() { goToPage(current_ + 1); }
  void previousPage() { goToPage(current_ - 1); }
  // The scroll position in pages: 0 shows page 0, 1.5 half of page 1 and half of page 2.
  float position() const { return position_; }
  bool dragging() const { return dragging_; }
  bool settled() const { return !dragging_ && !animating_; }

 private:
  friend class UiSystem;
  void setCurrent(int page);
  // Advances the snap animation by real seconds.
  void advance(double seconds);

  int current_ = 0;
  float position_ = 0.0f;
  bool dragging_ = false;
  bool animating_ = false;
  float animFrom_ = 0.0f;
  float animTo_ = 0.0f;
  double animTime_ = 0.0;
};

// Registers the UI component types by the names scene files use: "Canvas", "Rect", "Image",
// "Text", "Button", "Group", "Modal", "PagedScroller".
void registerUiComponents(ComponentRegistry& registry);

// Bumped whenever a UI component is added or removed anywhere, so the UI system knows its
// cached tree is out of date.
std::uint64_t uiStructureVersion();
void bumpUiStructureVersion();

}  // namespace rb
