#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/engine.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_text.h"

namespace rb {

// One pointer event as the window or a script reports it, in window pixels.
struct UiPointerEvent {
  enum class Type { Down, Move, Up, Cancel };
  Type type = Type::Down;
  std::int64_t id = 0;
  Vec2 position{0.0f};
};

// Why a control can or cannot be reached by a press at its centre.
enum class UiReach {
  Reached,
  NotUi,       // the object is not under a canvas
  NotControl,  // neither it nor an ancestor is a button or a scroller
  Inactive,    // it or an ancestor is switched off
  Faded,       // a group above it is at opacity 0 or lets pointers through
  Disabled,    // the button is not interactable
  Offscreen,   // its centre is outside the window
  Covered,     // something else takes the press at its centre
};
const char* uiReachText(UiReach reach);

struct UiReachResult {
  UiReach reach = UiReach::NotUi;
  SceneObject* control = nullptr;  // the button or scroller the object belongs to
  SceneObject* blocker = nullptr;  // what takes the press instead, when covered
  Vec2 point{0.0f};                // the control's centre in window pixels
};

// The UI: lays out every canvas tree, hit-tests pointers against it, calls the controls'
// handlers and draws it into the engine's overlay. Layout and hit-testing do not depend on a
// window, so headless runs behave exactly as windowed ones; only the drawing goes unseen.
//
// Pointers (the mouse, each touch finger, scripted pointers) are fed with pointerDown, Move
// and Up and take effect in the input phase of the next frame, so a press reaches its handler
// in the same frame as the event that caused it.
class UiSystem : public Subsystem {
 public:
  UiSystem();
  ~UiSystem() override;

  // Pointer feed, in window pixels with the origin at the top left. Ids are the caller's: any
  // number that stays the same from down to up.
  void pointerDown(std::int64_t id, const Vec2& pixels);
  void pointerMove(std::int64_t id, const Vec2& pixels);
  void pointerUp(std::int64_t id, const Vec2& pixels);
  // The pointer is gone without coming up (a lost touch): its button hears leave and release,
  // and no click.
  void pointerCancel(std::int64_t id);
  // Handles the queued pointer events now. The input phase does this by itself; callers that
  // feed pointers during the input phase (the script runner) call it to keep the same frame.
  void processPointers(Engine& engine);
  bool isPointerDown(std::int64_t id) const;
  std::size_t pointersDown() const;
  // The control the pointer pressed and still holds, or null.
  SceneObject* pointerTarget(std::int64_t id) const;
  // Where a pointer that is down is now.
  std::optional<Vec2> pointerPosition(std::int64_t id) const;

  // Something drawn over the UI (a full-screen advert) may look at pointer events first; a
  // filter that returns true keeps the event from the UI.
  using PointerFilter = std::function<bool(const UiPointerEvent&)>;
  int addPointerFilter(PointerFilter filter);
  void removePointerFilter(int id);

  // What covers the window from one source ("banner", "device"): the UI keeps every control
  // out of the union of all sources, moving and shrinking the canvases to fit. Empty insets
  // remove the source.
  void setSafeInsets(const std::string& source, const UiInsets& insets);
  // The union of every source's insets.
  UiInsets safeInsets() const;
  // The window less the insets, for a window of the given size.
  UiBox safeArea(const Vec2& screen) const;
  // Every text is drawn this many times its layout size (the player's text-size setting). A
  // text made larger than its layout shrinks back to fit its rectangle, so a larger size never
  // spills over its neighbours.
  void setTextScale(float scale) { textScale_ = scale; }
  float textScale() const { return textScale_; }
  // High contrast: every text is drawn in white on a solid black backing the size of its text.
  void setHighContrast(bool on) { highContrast_ = on; }
  bool highContrast() const { return highContrast_; }

  // Lays out every canvas for the engine's screen size. The frame does this by itself; tests
  // and benchmarks call it directly.
  void layout(Engine& engine);
  // Advances the scrollers' snap animations by real seconds.
  void animate(double seconds);
  // Fills the engine's overlay with this frame's UI quads.
  void draw(Engine& engine);
  // Whether the frame fills the overlay (and renders the texts' pictures) at all. A run with
  // nothing to draw on turns it off; layout and hit-testing go on as before, so scripts,
  // taps and the state dump see exactly what a window would.
  void setDrawing(bool drawing) { drawing_ = drawing; }
  bool drawing() const { return drawing_; }

  // The topmost object under a point that takes presses (respecting groups and an open modal
  // panel), or null.
  SceneObject* hitTest(const Vec2& pixels) const;
  // The button (or scroller) a press at a point would reach, or null.
  SceneObject* controlAt(const Vec2& pixels) const;
  // Whether a press at the centre of the object's control would reach it, and if not, why.
  UiReachResult reach(const SceneObject& object) const;
  // The object's rectangle in window pixels as of the last layout; nothing when the object is
  // not laid out by a canvas.
  std::optional<UiBox> boxOf(const SceneObject& object) const;
  // Drawn this frame: active, under a canvas and not faded out.
  bool isVisible(const SceneObject& object) const;

  // Window pixels per reference unit of the topmost canvas (1 without a canvas). Scripts give
  // pointer positions in these units.
  float referenceScale() const { return referenceScale_; }
  Vec2 referenceToPixels(const Vec2& reference) const { return reference * referenceScale_; }
  Vec2 pixelsToReference(const Vec2& pixels) const { return pixels / referenceScale_; }

  // Focus, for players on a pad or the keys: one control at a time holds the focus, a ring
  // is drawn around it, and a press activates it as a tap at its centre would. The controls
  // that may hold the focus are the buttons a tap could reach now (visible, enabled, not
  // covered, inside an open modal panel), so a new button of a screen joins without a list.
  enum class FocusMove { Up, Down, Left, Right };
  // The pointer id that focus presses use; the recorder and replays see them as taps.
  static constexpr std::int64_t kFocusPointerId = -2;
  // The buttons that may take the focus now, in reading order (top to bottom, then left to
  // right), as of the last layout.
  std::vector<SceneObject*> focusCandidates() const;
  // Whether any button may take the focus now: the pads ask every frame of a match.
  bool hasFocusCandidate() const;
  // The focused button, or null when nothing is focused or it can no longer be reached.
  SceneObject* focused() const;
  // Whether the ring is shown: from the first move of a pad or the keys until a pointer (the
  // mouse or a finger) goes down.
  bool focusShown() const { return focusShown_; }
  void setFocusShown(bool shown) { focusShown_ = shown; }
  // Puts the focus on a button (or nowhere with null).
  void setFocus(SceneObject* button);
  // Keeps the focus on a reachable button: when the focused one went away (its screen closed,
  // a dialog covered it) the focus goes back to the last one that can be reached again, else
  // to the screen's first (a button marked focusFirst, or the first in reading order).
  void keepFocus();
  // Moves the focus to the nearest button in that direction. Past the last one of a row or a
  // column it wraps to the other end of the same row or column; with none there it stays.
  // Shows the ring; the first move only shows it where the focus already is.
  void moveFocus(FocusMove move);
  // Whether a modal panel (a dialog, a pause menu) takes the pointers, as of the last layout.
  bool modalOpen() const { return modal_ >= 0; }
  // The open modal panel that takes the pointers, or null.
  SceneObject* modal() const {
    return modal_ >= 0 ? nodes_[static_cast<std::size_t>(modal_)].object : nullptr;
  }
  // Presses and releases the focused button as a tap at its centre. False when nothing is
  // focused.
  bool activateFocus(Engine& engine);
  // The same tap on any button a tap could reach now; false when it cannot be reached.
  bool tapControl(Engine& engine, const SceneObject& button);
  // Fires the focused button's onLeft or onRight. False when it has none (the caller then
  // moves the focus instead).
  bool stepFocus(Engine& engine, bool right);

  void onInput(Engine& engine) override;
  void onRender(Engine& engine) override;
  void onObjectDestroyed(SceneObject& object) override;
  void onSceneLoaded(Engine& engine) override;
  void dumpState(Json& root) const override;

 private:
  struct Node {
    SceneObject* object = nullptr;
    const SceneObject* parentObject = nullptr;
    std::size_t childCount = 0;
    int parent = -1;
    int canvas = -1;
    int subtreeEnd = 0;
    // For the pages of a scroller: the page's index (its slot), else -1.
    int pageSlot = -1;
    bool scrollerContent = false;
    UiRect* rect = nullptr;
    UiImage* image = nullptr;
    UiText* text = nullptr;
    UiButton* button = nullptr;
    UiGroup* group = nullptr;
    UiModal* modal = nullptr;
    UiPagedScroller* scroller = nullptr;
    // Results of the last layout. `safe` is the part of the box that is clear of the insets,
    // where children that are not full-bleed are laid out.
    UiBox box;
    UiBox safe;
    Vec2 scale{1.0f};
    float alpha = 1.0f;
    bool visible = false;
    bool hittable = false;
    bool interactable = true;
    bool clipped = false;
    UiBox clip;
  };
  std::map<std::string, UiInsets, std::less<>> insets_;
  struct CanvasInfo {
    SceneObject* object = nullptr;
    UiCanvas* canvas = nullptr;
    float scale = 1.0f;
  };
  struct Pointer {
    std::int64_t id = 0;
    Vec2 position{0.0f};
    Vec2 downPosition{0.0f};
    std::uint64_t button = 0;
    bool inside = false;
    std::uint64_t scroller = 0;
    bool dragging = false;
    float scrollStart = 0.0f;
    // On a latching button: this press latched it (its release is held back), or this press
    // is the second tap that lets it go.
    bool latchPress = false;
    bool unlatchPress = false;
    // Where on its button the pointer went down, as a fraction of the button's box. The
    // layout can move a button while it is held (a banner arrives and the controls make room
    // for it, the safe area changes): the press goes along with the button, so that a player
    // whose finger has not moved still clicks what they pressed.
    Vec2 grip{0.5f};
  };
  struct Resolved {
    int hit = -1;
    int button = -1;  // -1 also when the button found is not interactable
    int scroller = -1;
    bool blockedByModal = false;
  };

  void rebuild();
  void addNode(SceneObject& object, int parent, int canvas, int pageSlot, bool content);
  bool layoutOnce(const Vec2& screen);
  int nodeOf(const SceneObject& object) const;
  Resolved resolve(const Vec2& pixels) const;
  bool hittableTarget(const Node& node) const;
  void handle(Engine& engine, const UiPointerEvent& event);
  void press(Engine& engine, Pointer& pointer);
  void move(Engine& engine, Pointer& pointer);
  void release(Engine& engine, Pointer& pointer, bool cancelled);
  void fire(Engine& engine, SceneObject* source, const UiBindings& bindings, UiEvent::Kind kind,
            const Pointer& pointer);
  bool overTarget(const Pointer& pointer) const;
  // The pointer's position as seen from its button's box as the layout has it now.
  Vec2 heldPosition(const Pointer& pointer) const;
  struct TextLayout {
    float renderScale = 1.0f;
    float stretch = 1.0f;
    int pixels = 1;
    int wrap = 0;
  };
  TextLayout textLayout(const Node& node) const;
  // The text request of a label at the size it is drawn: its font size, shrunk until it fits
  // its rectangle where it must.
  uitext::TextRequest fittedTextRequest(const Node& n, const std::string& shown,
                                        std::string& error) const;
  void renderText(Engine& engine, Node& node);
  void drawImage(Engine& engine, const Node& node);
  void drawText(Engine& engine, const Node& node);
  void drawFocus(Engine& engine);
  bool focusable(const Node& node) const;
  const Node* focusedNode() const;
  Pointer* findPointer(std::int64_t id);
  const Pointer* findPointer(std::int64_t id) const;

  Engine* engine_ = nullptr;
  std::vector<CanvasInfo> canvases_;
  std::vector<Node> nodes_;
  float textScale_ = 1.0f;
  bool highContrast_ = false;
  std::unordered_map<std::uint64_t, int> index_;
  std::uint64_t builtVersion_ = 0;
  bool dirty_ = true;
  bool drawing_ = true;
  int modal_ = -1;
  float referenceScale_ = 1.0f;
  std::vector<UiPointerEvent> queue_;
  std::vector<Pointer> pointers_;
  std::vector<std::pair<int, PointerFilter>> filters_;
  int nextFilterId_ = 1;
  std::set<std::string, std::less<>> missingSprites_;
  std::string lastSprite_;
  bool lastPictureFound_ = false;
  int lastWidth_ = 0;
  int lastHeight_ = 0;
  bool builtinImages_ = false;
  std::uint64_t handlersFired_ = 0;
  std::uint64_t focusId_ = 0;
  // The buttons that held the focus before, the latest last, so closing a screen or a dialog
  // gives the focus back to where it was.
  std::vector<std::uint64_t> focusHistory_;
  bool focusShown_ = false;
};

}  // namespace rb
