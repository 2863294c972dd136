#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/templates.h"
#include "platform/ui/ui_system.h"

namespace {

using rb::Vec2;

// Writes down every UI event it handles: "operation kind source [argument] @frame".
class Recorder : public rb::Behaviour {
 public:
  static std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
  }
  Recorder() {
    for (const char* op : {"Note", "Other"}) registerOperation(op, [this, op] { note(op); });
  }
  void note(const std::string& op) {
    const rb::UiEvent* e = rb::UiEvent::current();
    std::string line = op;
    if (e) {
      line += std::string(" ") + rb::uiEventKindName(e->kind) + " " +
              (e->source ? e->source->name() : "?");
      if (!e->argument.empty()) line += " " + std::string(e->argument);
    }
    journal().push_back(line);
    frames.push_back(engine().frameCount());
  }
  std::vector<std::uint64_t> frames;
};

constexpr const char* kAllEvents =
    R"("onPress": "Script.Note", "onRelease": "Script.Note", "onLeave": "Script.Note",
       "onClick": "Script.Note")";

// A button node of a test layout, bound to the recorder on "Script".
std::string button(const std::string& name, Vec2 offset, Vec2 size,
                   const std::string& events = kAllEvents, const std::string& children = "") {
  return R"({"name": ")" + name + R"(", "components": [
      {"type": "Rect", "anchor": [0, 0], "pivot": [0, 0], "offset": [)" +
         std::to_string(offset.x) + "," + std::to_string(offset.y) + R"(], "size": [)" +
         std::to_string(size.x) + "," + std::to_string(size.y) + R"(]},
      {"type": "Image", "color": [1, 1, 1, 1]},
      {"type": "Button", )" +
         events + R"(}], "children": [)" + children + "]}";
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorder::journal().clear();
    rb::log::clearRecentLines();
    rb::registerUiComponents(registry);
    registry.add<Recorder>("Recorder");
    templates = std::make_unique<rb::TemplateLibrary>(registry);
    engine.setTemplates(templates.get());
    engine.addSubsystem(ui);
    engine.setScreenSize(Vec2(1280.0f, 720.0f));
  }

  // A plain white picture of side by side pixels, named `name`.
  void putWhiteImage(const std::string& name, int side) {
    rb::Image image;
    image.width = side;
    image.height = side;
    image.rgba.assign(static_cast<std::size_t>(side * side * 4), 255);
    engine.images().put(name, image);
  }

  // Builds a scene of a script object and one canvas holding the given nodes.
  bool build(const std::string& canvasChildren, const std::string& canvasFields = "") {
    const std::string text = R"({"objects": [
        {"name": "Script", "components": [{"type": "Recorder"}]},
        {"name": "Canvas", "components": [{"type": "Canvas", "referenceResolution": [1280, 720])" +
                             canvasFields + R"(}],
         "children": [)" + canvasChildren +
                             "]}]}";
    const bool ok = templates->buildScene(engine, rb::Json::parse(text), "test.json");
    ui.layout(engine);
    return ok;
  }

  rb::SceneObject& at(const std::string& path) {
    rb::SceneObject* o = engine.findByPath(path);
    EXPECT_NE(o, nullptr) << path;
    return *o;
  }
  rb::UiBox box(const std::string& path) { return *ui.boxOf(at(path)); }
  Vec2 centre(const std::string& path) { return box(path).center(); }
  // One frame, so queued pointer events are handled in its input phase.
  void frame() { engine.tick(0.02); }
  std::vector<std::string>& journal() { return Recorder::journal(); }

  // Declared before the engine so they outlive its objects.
  rb::UiSystem ui;
  rb::ComponentRegistry registry;
  std::unique_ptr<rb::TemplateLibrary> templates;
  rb::Engine engine;
};

void expectBox(const rb::UiBox& b, Vec2 min, Vec2 max, const std::string& what) {
  EXPECT_NEAR(b.min.x, min.x, 0.01f) << what;
  EXPECT_NEAR(b.min.y, min.y, 0.01f) << what;
  EXPECT_NEAR(b.max.x, max.x, 0.01f) << what;
  EXPECT_NEAR(b.max.y, max.y, 0.01f) << what;
}

TEST_F(UiTest, AnchorsAndOffsetsFollowEveryWindowSizeAndAspect) {
  ASSERT_TRUE(build(R"(
    {"name": "TopLeft", "components": [{"type": "Rect", "anchor": [0, 0], "pivot": [0, 0],
                                        "offset": [20, 10], "size": [100, 50]}]},
    {"name": "BottomRight", "components": [{"type": "Rect", "anchor": [1, 1], "pivot": [1, 1],
                                            "offset": [-20, -10], "size": [100, 50]}]},
    {"name": "Bar", "components": [{"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 0],
                                    "pivot": [0.5, 0], "size": [-40, 60]}],
     "children": [{"name": "Dot", "components": [{"type": "Rect", "size": [10, 10]}]}]},
    {"name": "Grown", "scale": [2, 2, 1],
     "components": [{"type": "Rect", "anchor": [0.5, 0.5], "size": [100, 40]}],
     "children": [{"name": "Inner", "components": [{"type": "Rect", "anchor": [0, 0],
                                                     "pivot": [0, 0], "offset": [5, 5],
                                                     "size": [10, 10]}]}]})"));
  const Vec2 sizes[] = {{1280, 720}, {640, 360}, {1920, 1080}, {720, 1280}, {2560, 1080}};
  for (const Vec2 screen : sizes) {
    const std::string what = std::to_string(int(screen.x)) + "x" + std::to_string(int(screen.y));
    engine.setScreenSize(screen);
    ui.layout(engine);
    // The default match of 0.5 blends the two axes geometrically.
    const float s = std::sqrt(screen.x / 1280.0f * screen.y / 720.0f);
    EXPECT_NEAR(ui.referenceScale(), s, 1e-4f) << what;
    expectBox(box("Canvas/TopLeft"), {20 * s, 10 * s}, {120 * s, 60 * s}, what + " top left");
    expectBox(box("Canvas/BottomRight"), {screen.x - 120 * s, screen.y - 60 * s},
              {screen.x - 20 * s, screen.y - 10 * s}, what + " bottom right");
    expectBox(box("Canvas/Bar"), {20 * s, 0}, {screen.x - 20 * s, 60 * s}, what + " bar");
    EXPECT_NEAR(centre("Canvas/Bar/Dot").x, screen.x / 2, 0.01f) << what;
    EXPECT_NEAR(centre("Canvas/Bar/Dot").y, 30 * s, 0.01f) << what;
    // Scale grows the element around its pivot and carries its children with it.
    const Vec2 mid = screen / 2.0f;
    expectBox(box("Canvas/Grown"), mid - Vec2(100, 40) * s, mid + Vec2(100, 40) * s,
              what + " grown");
    expectBox(box("Canvas/Grown/Inner"), mid - Vec2(90, 30) * s, mid - Vec2(70, 10) * s,
              what + " inner");
  }
}

TEST_F(UiTest, CanvasMatchFollowsWidthOrHeight) {
  ASSERT_TRUE(build(R"({"name": "A", "components": [{"type": "Rect"}]})", R"(, "match": 1)"));
  engine.setScreenSize(Vec2(2560, 720));
  ui.layout(engine);
  EXPECT_NEAR(ui.referenceScale(), 1.0f, 1e-5f);
  EXPECT_NEAR(box("Canvas/A").size().x, 100.0f, 0.01f);
}

TEST_F(UiTest, HitTestingFindsTheTopmostControl) {
  // B overlaps the right half of A and is drawn later; Cover hides A's left edge; Label and
  // Icon sit on B, and only Icon takes pointers itself.
  ASSERT_TRUE(build(
      button("A", {100, 100}, {200, 100}) + "," +
      button(
          "B", {200, 100}, {200, 100}, kAllEvents,
          R"({"name": "Label", "components": [{"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
                                                 {"type": "Text", "text": "B"}]},
                {"name": "Icon", "components": [{"type": "Rect", "anchor": [1, 1], "pivot": [1, 1], "size": [20, 20]},
                                                {"type": "Image"}]})") +
      R"(, {"name": "Cover", "components": [{"type": "Rect", "anchor": [0, 0], "pivot": [0, 0],
                                             "offset": [100, 100], "size": [30, 100]},
                                            {"type": "Image", "color": [0, 0, 0, 1]}]},
          {"name": "Glass", "components": [{"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
                                           {"type": "Image", "color": [1, 1, 1, 0.2], "raycastTarget": false}]})"));
  struct Case {
    Vec2 point;
    const char* control;  // "" for none
    const char* hit;
  } cases[] = {
      {{150, 150}, "A", "A"},  // A alone
      {{250, 150}, "B", "B"},  // the overlap goes to B, drawn on top; its label takes no pointers
      {{390, 190}, "B", "Icon"},  // a picture on a button passes the press to the button
      {{110, 150}, "", "Cover"},  // covered by a plain picture: nothing is pressed
      {{50, 50}, "", ""},         // empty canvas; the glass lets pointers through
  };
  for (const Case& c : cases) {
    rb::SceneObject* control = ui.controlAt(c.point);
    EXPECT_EQ(control ? control->name() : "", c.control) << c.point.x << "," << c.point.y;
    rb::SceneObject* hit = ui.hitTest(c.point);
    EXPECT_EQ(hit ? hit->name() : "", c.hit) << c.point.x << "," << c.point.y;
  }
  // A real press at the overlap reaches only B.
  ui.pointerDown(1, Vec2(250, 150));
  frame();
  EXPECT_EQ(journal(), std::vector<std::string>{"Note press B"});
}

TEST_F(UiTest, GroupOpacityZeroStopsHitTestingOfItsSubtree) {
  ASSERT_TRUE(build(button("Below", {100, 100}, {200, 100}) + R"(,
      {"name": "Group", "components": [{"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
                                        {"type": "Group", "alpha": 1}],
       "children": [)" +
                    button("Inside", {100, 100}, {200, 100}) + "]}"));
  auto& group = *at("Canvas/Group").getComponent<rb::UiGroup>();
  const Vec2 p(200, 150);
  EXPECT_EQ(ui.controlAt(p)->name(), "Inside");

  group.setAlpha(0.0f);
  ui.layout(engine);
  EXPECT_FALSE(ui.isVisible(at("Canvas/Group/Inside")));
  EXPECT_EQ(ui.reach(at("Canvas/Group/Inside")).reach, rb::UiReach::Faded);
  // What lies below a faded group is reachable again.
  ui.pointerDown(1, p);
  ui.pointerUp(1, p);
  frame();
  EXPECT_EQ(journal(), (std::vector<std::string>{"Note press Below", "Note release Below",
                                                 "Note click Below"}));

  // A group that is shown but not interactable swallows the press without passing it on.
  journal().clear();
  group.setAlpha(1.0f);
  group.interactable = false;
  ui.layout(engine);
  EXPECT_EQ(ui.controlAt(p), nullptr);
  EXPECT_EQ(ui.reach(at("Canvas/Group/Inside")).reach, rb::UiReach::Disabled);
  ui.pointerDown(2, p);
  frame();
  EXPECT_TRUE(journal().empty());
}

TEST_F(UiTest, AnOpenModalPanelTakesAllInput) {
  ASSERT_TRUE(build(button("Behind", {100, 100}, {200, 100}) + R"(,
      {"name": "Dialog", "active": false,
       "components": [{"type": "Rect", "anchor": [0.5, 0.5], "size": [300, 200]},
                      {"type": "Modal", "onOutsidePress": "Script.Other"}],
       "children": [)" +
                    button("Yes", {0, 0}, {100, 50}) + "]}"));
  at("Canvas/Dialog").setActive(true);
  ui.layout(engine);
  const rb::UiReachResult behind = ui.reach(at("Canvas/Behind"));
  EXPECT_EQ(behind.reach, rb::UiReach::Covered);
  EXPECT_EQ(behind.blocker, &at("Canvas/Dialog"));

  ui.pointerDown(1, centre("Canvas/Behind"));
  ui.pointerUp(1, centre("Canvas/Behind"));
  ui.pointerDown(2, centre("Canvas/Dialog/Yes"));
  frame();
  EXPECT_EQ(journal(), (std::vector<std::string>{"Other outside-press Dialog", "Note press Yes"}));

  // Closing the panel gives the screen back.
  journal().clear();
  at("Canvas/Dialog").setActive(false);
  ui.pointerDown(3, centre("Canvas/Behind"));
  frame();
  EXPECT_EQ(journal(), std::vector<std::string>{"Note press Behind"});
}

TEST_F(UiTest, TwoPointersHoldTwoButtonsAndReleaseInEitherOrder) {
  for (const bool firstUpFirst : {true, false}) {
    SCOPED_TRACE(firstUpFirst ? "first released first" : "second released first");
    journal().clear();
    for (auto& r : engine.roots()) engine.destroy(*r);
    frame();
    ASSERT_TRUE(
        build(button("P1", {100, 500}, {150, 150}) + "," + button("P2", {1000, 500}, {150, 150})));
    ui.pointerDown(10, centre("Canvas/P1"));
    ui.pointerDown(20, centre("Canvas/P2"));
    frame();
    EXPECT_TRUE(at("Canvas/P1").getComponent<rb::UiButton>()->pressed());
    EXPECT_TRUE(at("Canvas/P2").getComponent<rb::UiButton>()->pressed());
    EXPECT_EQ(ui.pointerTarget(10), &at("Canvas/P1"));
    EXPECT_EQ(ui.pointerTarget(20), &at("Canvas/P2"));

    const std::int64_t first = firstUpFirst ? 10 : 20;
    const std::int64_t second = firstUpFirst ? 20 : 10;
    const std::string firstName = firstUpFirst ? "P1" : "P2";
    const std::string secondName = firstUpFirst ? "P2" : "P1";
    ui.pointerUp(first, centre("Canvas/" + firstName));
    frame();
    EXPECT_FALSE(at("Canvas/" + firstName).getComponent<rb::UiButton>()->pressed());
    EXPECT_TRUE(at("Canvas/" + secondName).getComponent<rb::UiButton>()->pressed());
    ui.pointerUp(second, centre("Canvas/" + secondName));
    frame();
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"Note press P1", "Note press P2",
                                        "Note release " + firstName, "Note click " + firstName,
                                        "Note release " + secondName, "Note click " + secondName}));
  }
}

TEST_F(UiTest, SlidingOffAButtonGivesPointerLeaveOnce) {
  ASSERT_TRUE(build(button("Walk", {100, 100}, {200, 100}) + "," +
                    button("Other", {400, 100}, {200, 100})));
  ui.pointerDown(1, Vec2(150, 150));
  ui.pointerMove(1, Vec2(250, 150));  // still on the button
  ui.pointerMove(1, Vec2(350, 150));  // off it
  ui.pointerMove(1, Vec2(500, 150));  // onto another button, which is not pressed by it
  frame();
  EXPECT_EQ(journal(), (std::vector<std::string>{"Note press Walk", "Note leave Walk"}));
  EXPECT_FALSE(at("Canvas/Walk").getComponent<rb::UiButton>()->pressed());
  EXPECT_FALSE(at("Canvas/Other").getComponent<rb::UiButton>()->pressed());
  // Coming up elsewhere still tells the pressed button, without a click.
  ui.pointerUp(1, Vec2(500, 150));
  frame();
  EXPECT_EQ(journal().back(), "Note release Walk");
  EXPECT_EQ(journal().size(), 3u);
}

// A banner that arrives while a button is held moves the controls out of its way. The press
// goes with its button: a pointer that stays put still clicks it, and one that then slides off
// the button where it is now still leaves it.
TEST_F(UiTest, AButtonMovedByTheLayoutWhileHeldKeepsItsPress) {
  struct Case {
    const char* what;
    // Where the pointer goes once the button has moved, if anywhere, from the button's box.
    std::optional<Vec2> (*moveTo)(const rb::UiBox& moved);
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"the pointer stays put",
       [](const rb::UiBox&) { return std::optional<Vec2>(); },
       {"Note press Go", "Note release Go", "Note click Go"}},
      {"the pointer moves a little, within the button",
       [](const rb::UiBox&) { return std::optional<Vec2>(Vec2(160, 155)); },
       {"Note press Go", "Note release Go", "Note click Go"}},
      {"the pointer slides off the button, as it is now",
       [](const rb::UiBox& moved) { return std::optional<Vec2>(Vec2(150, 150 - moved.size().y)); },
       {"Note press Go", "Note leave Go", "Note release Go"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    journal().clear();
    ui.setSafeInsets("banner", rb::UiInsets{});
    for (auto& r : engine.roots()) engine.destroy(*r);
    frame();
    ASSERT_TRUE(build(button("Go", {100, 100}, {200, 100})));
    const Vec2 spot(150, 150);
    ui.pointerDown(1, spot);
    frame();
    // The canvas makes room for the banner: the button moves down (and shrinks) until the
    // spot where the pointer went down is no longer on it.
    ui.setSafeInsets("banner", rb::UiInsets{0.0f, 120.0f, 0.0f, 0.0f});
    frame();
    const rb::UiBox moved = box("Canvas/Go");
    ASSERT_FALSE(moved.contains(spot));
    Vec2 last = spot;
    if (const auto to = c.moveTo(moved)) ui.pointerMove(1, last = *to);
    ui.pointerUp(1, last);
    frame();
    EXPECT_EQ(journal(), c.expected);
  }
  ui.setSafeInsets("banner", rb::UiInsets{});
}

TEST_F(UiTest, APressReachesItsHandlerInTheFrameOfThePointerEvent) {
  ASSERT_TRUE(build(button("Go", {100, 100}, {200, 100})));
  frame();
  ui.pointerDown(1, Vec2(150, 150));
  frame();
  auto& recorder = *at("Script").getComponent<Recorder>();
  ASSERT_EQ(recorder.frames.size(), 1u);
  EXPECT_EQ(recorder.frames[0], engine.frameCount());
}

TEST_F(UiTest, APointerFilterKeepsEventsFromTheUi) {
  ASSERT_TRUE(build(button("Under", {100, 100}, {200, 100})));
  // What is drawn over the UI (a full-screen advert) takes the events it wants.
  const int filter = ui.addPointerFilter([](const rb::UiPointerEvent& e) { return e.id == 1; });
  ui.pointerDown(1, Vec2(150, 150));
  ui.pointerDown(2, Vec2(150, 150));
  frame();
  EXPECT_EQ(journal(), std::vector<std::string>{"Note press Under"});
  EXPECT_FALSE(ui.isPointerDown(1));
  ui.removePointerFilter(filter);
  ui.pointerUp(2, Vec2(150, 150));
  ui.pointerDown(1, Vec2(150, 150));
  frame();
  EXPECT_EQ(journal().back(), "Note press Under");
}

TEST_F(UiTest, ButtonArgumentsReachTheHandler) {
  ASSERT_TRUE(build(
      button("Back", {100, 100}, {200, 100},
             R"("onPress": {"target": "Script", "operation": "Other", "argument": "single"})")));
  ui.pointerDown(1, Vec2(150, 150));
  frame();
  EXPECT_EQ(journal(), std::vector<std::string>{"Other press Back single"});
}

TEST_F(UiTest, BadBindingsAreRefusedOrReported) {
  struct Case {
    const char* binding;
    const char* message;
  } cases[] = {
      {R"("Script")", "expected \"ObjectPath.Operation\""},
      {R"("Nowhere.Note")", "no object at path 'Nowhere'"},
      {R"({"target": "Script"})", "needs both"},
      {R"({"target": "Script", "operation": "Note", "extra": 1})", "unknown binding field"},
  };
  for (const Case& c : cases) {
    rb::log::clearRecentLines();
    EXPECT_FALSE(build(button("B", {0, 0}, {10, 10}, std::string(R"("onPress": )") + c.binding)))
        << c.binding;
    bool said = false;
    for (const auto& line : rb::log::recentLines())
      said = said || (line.text.find(c.message) != std::string::npos &&
                      line.text.find("onPress") != std::string::npos);
    EXPECT_TRUE(said) << c.binding;
  }
  // An operation that does not exist is found out when the button is pressed, and said.
  rb::log::clearRecentLines();
  ASSERT_TRUE(build(button("B", {100, 100}, {100, 100}, R"("onPress": "Script.Missing")")));
  ui.pointerDown(1, Vec2(150, 150));
  frame();
  bool said = false;
  for (const auto& line : rb::log::recentLines())
    said = said || line.text.find("no behaviour on 'Script' has the operation 'Missing'") !=
                       std::string::npos;
  EXPECT_TRUE(said);
}

class ScrollerTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    std::string pages;
    for (int i = 0; i < 5; ++i) {
      if (i) pages += ",";
      pages +=
          R"({"name": "Card)" + std::to_string(i) +
          R"(", "components": [{"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [-20, -20]}, {"type": "Image"}]})";
    }
    ASSERT_TRUE(
        build(R"({"name": "Scroller",
        "components": [{"type": "Rect", "anchor": [0, 0], "pivot": [0, 0], "offset": [100, 100], "size": [400, 300]},
                       {"type": "PagedScroller", "onPageChanged": "Script.Note", "snapSeconds": 0.2}],
        "children": [{"name": "Pages", "children": [)" +
              pages + R"(]},
                     )" +
              button("Tab", {150, 250}, {100, 40}) + "]}," +
              button("Next", {600, 100}, {100, 50}, R"("onClick": "Canvas/Scroller.NextPage")")));
    scroller = at("Canvas/Scroller").getComponent<rb::UiPagedScroller>();
  }
  void settle() {
    for (int i = 0; i < 30; ++i) frame();
  }
  rb::UiPagedScroller* scroller = nullptr;
};

TEST_F(ScrollerTest, PagesSitSideBySideAndTheNextButtonTurnsOne) {
  EXPECT_EQ(scroller->pageCount(), 5);
  expectBox(box("Canvas/Scroller/Pages/Card0"), {110, 110}, {490, 390}, "page 0");
  expectBox(box("Canvas/Scroller/Pages/Card2"), {910, 110}, {1290, 390}, "page 2");
  ui.pointerDown(1, centre("Canvas/Next"));
  ui.pointerUp(1, centre("Canvas/Next"));
  frame();
  EXPECT_EQ(scroller->currentPage(), 1);
  EXPECT_EQ(journal().back(), "Note page-changed Scroller");
  settle();
  EXPECT_FLOAT_EQ(scroller->position(), 1.0f);
  expectBox(box("Canvas/Scroller/Pages/Card1"), {110, 110}, {490, 390}, "page 1 on screen");
  // Pages off the scroller are clipped away: a press beside it does not reach them.
  EXPECT_EQ(ui.controlAt(Vec2(700, 300)), nullptr);
}

TEST_F(ScrollerTest, DraggingSnapsToAPageAndRaisesAnEventForEachChange) {
  // Each drag is a list of positions in pages from where the pointer went down (leftward
  // drags are negative and move toward later pages).
  struct Case {
    std::vector<float> moves;
    int page;
    std::size_t events;
  } cases[] = {
      {{-0.1f}, 0, 0},        // too short: springs back
      {{-0.2f}, 1, 1},        // a short swipe past the threshold turns one page
      {{-0.7f}, 2, 1},        // the page changes while dragging, once
      {{-1.6f}, 4, 1},        // one long move goes straight to the page under the centre
      {{-0.6f, 0.0f}, 4, 0},  // pulled past the last page and let go: stays on it
      {{0.3f}, 3, 1},         // back one page
      {{0.6f, -0.1f}, 3, 2},  // over to page 2 and back again before letting go
  };
  for (const Case& c : cases) {
    journal().clear();
    const Vec2 start(300, 200);
    ui.pointerDown(1, start);
    for (float m : c.moves) ui.pointerMove(1, start + Vec2(m * 400.0f, 0));
    ui.pointerUp(1, start + Vec2(c.moves.back() * 400.0f, 0));
    frame();
    settle();
    EXPECT_EQ(scroller->currentPage(), c.page) << "drag to " << c.moves.back();
    EXPECT_FLOAT_EQ(scroller->position(), static_cast<float>(c.page));
    EXPECT_EQ(journal().size(), c.events) << "drag to " << c.moves.back();
  }
}

TEST_F(ScrollerTest, ADragThatStartsOnAButtonTakesThePointerFromIt) {
  ui.pointerDown(1, centre("Canvas/Scroller/Tab"));
  ui.pointerMove(1, centre("Canvas/Scroller/Tab") - Vec2(200, 0));
  ui.pointerUp(1, centre("Canvas/Scroller/Tab") - Vec2(200, 0));
  frame();
  EXPECT_EQ(journal(),
            (std::vector<std::string>{"Note press Tab", "Note leave Tab", "Note release Tab",
                                      "Note page-changed Scroller"}));
}

TEST_F(UiTest, TextIsRenderedOnlyWhenItChanges) {
  ASSERT_TRUE(build(R"(
    {"name": "Wide", "components": [{"type": "Rect", "size": [600, 100]},
                                    {"type": "Text", "text": "Hello there, general", "fontSize": 30}]},
    {"name": "Narrow", "components": [{"type": "Rect", "size": [120, 300]},
                                      {"type": "Text", "text": "Hello there, general", "fontSize": 30}]})"));
  frame();
  auto* wide = at("Canvas/Wide").getComponent<rb::UiText>();
  auto* narrow = at("Canvas/Narrow").getComponent<rb::UiText>();
  const rb::Image* wideImage = engine.images().get(wide->imageName());
  const rb::Image* narrowImage = engine.images().get(narrow->imageName());
  ASSERT_NE(wideImage, nullptr);
  ASSERT_NE(narrowImage, nullptr);
  // Wrapped into a narrow box the same text takes several lines.
  EXPECT_GT(narrowImage->height, 2 * wideImage->height);
  EXPECT_LE(narrowImage->width, 120);
  // The text is drawn white and tinted when drawn, with real glyph coverage in its alpha.
  int opaque = 0;
  for (std::size_t i = 3; i < wideImage->rgba.size(); i += 4) opaque += wideImage->rgba[i] > 128;
  EXPECT_GT(opaque, 100);

  const auto version = engine.images().version(wide->imageName());
  wide->color = rb::Vec4(1, 0, 0, 1);
  frame();
  EXPECT_EQ(engine.images().version(wide->imageName()), version);
  wide->setText("Changed");
  frame();
  EXPECT_NE(engine.images().version(wide->imageName()), version);

  rb::Json dump;
  wide->dumpState(dump);
  EXPECT_EQ(dump["text"], "Changed");
}

TEST_F(UiTest, NineSliceKeepsCornersAtTheirSize) {
  putWhiteImage("box", 64);
  ASSERT_TRUE(build(R"({"name": "Panel", "components": [
      {"type": "Rect", "anchor": [0, 0], "pivot": [0, 0], "offset": [100, 100], "size": [300, 100]},
      {"type": "Image", "sprite": "box", "border": [24, 24, 24, 24], "borderScale": 0.5}]})"));
  engine.overlay().clear();
  ui.draw(engine);
  const auto& quads = engine.overlay().quads();
  ASSERT_EQ(quads.size(), 9u);
  expectBox({quads[0].min, quads[0].max}, {100, 100}, {112, 112}, "top left corner");
  expectBox({quads[8].min, quads[8].max}, {388, 188}, {400, 200}, "bottom right corner");
  EXPECT_FLOAT_EQ(quads[4].uv.x, 24.0f / 64.0f);
  EXPECT_FLOAT_EQ(quads[4].uv.z, 40.0f / 64.0f);
}

// A frame whose drawing is held (an online match's extra steps within one displayed frame)
// puts nothing in the overlay; the next frame draws as ever.
TEST_F(UiTest, AFrameWithDrawingHeldDrawsNothing) {
  putWhiteImage("box", 8);
  ASSERT_TRUE(build(R"({"name": "Panel", "components": [
      {"type": "Rect", "anchor": [0, 0], "pivot": [0, 0], "offset": [100, 100], "size": [300, 100]},
      {"type": "Image", "sprite": "box"}]})"));
  engine.setDrawingHeld(true);
  engine.tick(1.0 / 60.0);
  EXPECT_TRUE(engine.overlay().quads().empty());
  engine.setDrawingHeld(false);
  engine.tick(1.0 / 60.0);
  EXPECT_FALSE(engine.overlay().quads().empty());
}

// A screen of buttons for the focus's moves (reference units, canvas at 1280x720):
//   A   B   C        row 1
//   D       E        row 2, E wide under B and C
//       F   G        row 3, F under B, G disabled (the focus skips it)
//              H     a lone button low on the right
std::string focusScreen() {
  return button("A", {100, 100}, {120, 60}) + "," + button("B", {500, 100}, {120, 60}) + "," +
         button("C", {900, 100}, {120, 60}) + "," + button("D", {100, 300}, {120, 60}) + "," +
         button("E", {500, 300}, {520, 60}) + "," + button("F", {500, 500}, {120, 60}) + "," +
         button("G", {900, 500}, {120, 60},
                std::string(kAllEvents) + R"(, "interactable": false)") + "," +
         button("H", {1100, 620}, {60, 60});
}

TEST_F(UiTest, TheFocusMovesToTheNearestButtonInTheDirectionWrappingWithinARowOrColumn) {
  ASSERT_TRUE(build(focusScreen()));
  using M = rb::UiSystem::FocusMove;
  struct Case {
    const char* from;
    M move;
    const char* to;
  };
  const Case cases[] = {
      {"A", M::Right, "B"}, {"B", M::Right, "C"}, {"C", M::Right, "A"},  // wraps along the row
      {"A", M::Down, "D"},  {"A", M::Up, "D"},                           // and up the column
      {"B", M::Down, "E"},  {"C", M::Down, "E"},  {"E", M::Down, "F"},
      {"D", M::Down, "A"},  // F lies more aside than below: the column wraps instead
      {"F", M::Down, "B"},  // the bottom of a column wraps to its top
      {"F", M::Right, "E"},  // past the disabled G to the nearest on the right
      {"F", M::Up, "E"},    {"E", M::Left, "D"},  {"D", M::Right, "E"},
      {"E", M::Up, "B"},    // of B and C above, the one nearer the middle of E
      {"H", M::Down, "H"},  // nothing below and nothing above in its column: it stays
  };
  ui.setFocusShown(true);
  for (const Case& c : cases) {
    ui.setFocus(&at(std::string("Canvas/") + c.from));
    ui.moveFocus(c.move);
    ASSERT_NE(ui.focused(), nullptr) << c.from;
    EXPECT_EQ(ui.focused()->name(), c.to) << "from " << c.from << " moving " << int(c.move);
  }
  // New buttons join the order by where they are: there is no list to keep.
  std::vector<std::string> names;
  for (rb::SceneObject* o : ui.focusCandidates()) names.push_back(o->name());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "H"}));
}

TEST_F(UiTest, TheFocusShowsOnTheFirstMoveActivatesAsATapAndHidesForAPointer) {
  ASSERT_TRUE(build(focusScreen() + "," +
                    button("Slider", {100, 500}, {120, 60},
                           R"("onClick": "Script.Note", "onLeft": "Script.Other", "onRight": "Script.Other")")));
  EXPECT_FALSE(ui.focusShown());
  // The first move only shows the focus, on the screen's largest button.
  ui.moveFocus(rb::UiSystem::FocusMove::Down);
  EXPECT_TRUE(ui.focusShown());
  ASSERT_NE(ui.focused(), nullptr);
  EXPECT_EQ(ui.focused()->name(), "E");
  journal().clear();
  EXPECT_TRUE(ui.activateFocus(engine));
  EXPECT_EQ(journal(), (std::vector<std::string>{"Note press E", "Note release E", "Note click E"}));
  EXPECT_TRUE(ui.focusShown()) << "the focus's own tap keeps the ring";
  // Left and right on a slider step it instead of moving; elsewhere they do nothing here.
  EXPECT_FALSE(ui.stepFocus(engine, true));
  ui.setFocus(&at("Canvas/Slider"));
  journal().clear();
  EXPECT_TRUE(ui.stepFocus(engine, false));
  EXPECT_EQ(journal(), (std::vector<std::string>{"Other click Slider"}));
  // A mouse or a finger hides the ring until the next pad or key move.
  ui.pointerDown(1, centre("Canvas/A"));
  ui.pointerUp(1, centre("Canvas/A"));
  frame();
  EXPECT_FALSE(ui.focusShown());
}

TEST_F(UiTest, ADialogTakesTheFocusAndClosingItGivesTheFocusBack) {
  ASSERT_TRUE(build(focusScreen() + R"(,
    {"name": "Dialog", "active": false,
     "components": [{"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
                    {"type": "Modal"}],
     "children": [)" + button("Yes", {300, 300}, {200, 80}) + "," +
                    button("No", {600, 300}, {200, 80}, std::string(kAllEvents) + R"(, "focusFirst": true)") +
                    "]}"));
  ui.setFocusShown(true);
  ui.setFocus(&at("Canvas/C"));
  at("Canvas/Dialog").setActive(true);
  frame();
  ASSERT_NE(ui.focused(), nullptr);
  EXPECT_EQ(ui.focused()->name(), "No") << "the dialog's marked button, not a covered one";
  for (rb::SceneObject* o : ui.focusCandidates())
    EXPECT_TRUE(o->name() == "Yes" || o->name() == "No") << o->name() << " is under the dialog";
  at("Canvas/Dialog").setActive(false);
  frame();
  ASSERT_NE(ui.focused(), nullptr);
  EXPECT_EQ(ui.focused()->name(), "C");
}

}  // namespace
