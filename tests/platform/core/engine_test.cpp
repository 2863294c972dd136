/*
 * Tests the engine's frame loop and what depends on it: the order of phases, game time, delayed
 * calls, routines, tweens, scene loads, lookups, transforms, input and templates. Small behaviours
 * and subsystems write the hooks they receive into one shared journal, which the tests compare
 * with the sequence they expect. Time moves through engine.tick, so a test decides exactly how
 * many physics steps and waits fall due. The journal and the recent log lines outlive a single
 * test, so the main fixture clears both first; the template fixture builds on it with a component
 * registry and a library.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/templates.h"
#include "platform/input/fake_pad_devices.h"
#include "support/test_support.h"

namespace {

using rb::Engine;
using rb::SceneObject;

// Sets the length alone; the tween's other settings keep their defaults, and the time scale test
// relies on the default curve being linear.
rb::TweenDef lasting(double seconds) {
  rb::TweenDef def;
  def.duration = seconds;
  return def;
}

// One list for the whole process, built on first use, so entries stay until someone clears them.
std::vector<std::string>& journal() {
  static std::vector<std::string> lines;
  return lines;
}

// Writes every hook it receives into the journal, tagged with its object's name.
class Recorder : public rb::Behaviour {
 public:
  void onCreate() override {
    note("create");
    // Registered under a name, which is how sendMessage, invoke and callOperation reach it.
    registerOperation("Ping", [this] { note("Ping"); });
  }
  void onStart() override { note("start"); }
  void onFrame() override { note("frame"); }
  void onPhysicsStep() override { note("physics"); }
  void onDestroy() override { note("destroy"); }
  void load(rb::FieldReader& fields) override { fields.read("label", label); }
  // Entries read like "a:start", so one journal can tell several objects apart.
  void note(const std::string& what) { journal().push_back(object().name() + ":" + what); }
  std::string label;
};

// A subsystem that notes where in the frame its hooks run.
class PhaseProbe : public rb::Subsystem {
 public:
  void onInput(Engine&) override { journal().push_back("input"); }
  void onPhysicsStep(Engine&, double) override { journal().push_back("world-step"); }
  void onRender(Engine&) override { journal().push_back("render"); }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both are process-wide, and a leftover line from an earlier test could satisfy or spoil a
    // check.
    journal().clear();
    rb::log::clearRecentLines();
  }
  Engine engine;
};

TEST_F(EngineTest, FrameRunsItsPhasesInOrder) {
  PhaseProbe probe;
  engine.addSubsystem(probe);
  SceneObject& a = engine.createObject("a");
  a.addComponent<Recorder>();
  EXPECT_EQ(journal(), (std::vector<std::string>{"a:create"}));  // before addComponent returns
  journal().clear();
  // 0.045 s of game time holds two whole physics steps of 0.02 s.
  engine.tick(0.045);
  // The behaviour starts after input and before its first physics step, and in each step its
  // physics hook runs before the subsystem's, so what it sets counts in that same step.
  EXPECT_EQ(journal(), (std::vector<std::string>{"input", "a:start", "a:physics", "world-step",
                                                 "a:physics", "world-step", "a:frame",
                                                 "render"}));
  journal().clear();
  // The remainder of 0.005 s carries over: 0.015 more makes the next step due.
  engine.tick(0.015);
  EXPECT_EQ(journal(),
            (std::vector<std::string>{"input", "a:physics", "world-step", "a:frame", "render"}));
  // The probe is local and dies before the engine does, so it has to be taken out first.
  engine.removeSubsystem(probe);
}

// Records the game time each physics step sees.
class StepClock : public rb::Behaviour {
 public:
  // During a step, time() must give that step's moment and not the end of the frame.
  void onPhysicsStep() override { times.push_back(engine().time()); }
  std::vector<double> times;
};

TEST_F(EngineTest, EachPhysicsStepSeesItsOwnTime) {
  auto& clock = engine.createObject("clock").addComponent<StepClock>();
  engine.tick(0.001);  // onStart
  engine.tick(0.059);  // 0.06 s in all: three steps in one frame
  // The third step falls due right at the end of the frame and must still run in it.
  ASSERT_EQ(clock.times.size(), 3u);
  EXPECT_NEAR(clock.times[0], 0.02, 1e-9);
  EXPECT_NEAR(clock.times[1], 0.04, 1e-9);
  EXPECT_NEAR(clock.times[2], 0.06, 1e-9);
  EXPECT_NEAR(engine.time(), 0.06, 1e-9);
}

TEST_F(EngineTest, DisabledBehaviourStartsOnTheFrameAfterItIsEnabled) {
  SceneObject& a = engine.createObject("a");
  auto& r = a.addComponent<Recorder>();
  // Disabled after addComponent, so the create hook has already run; start has to wait.
  r.setEnabled(false);
  engine.tick(0.01);
  engine.tick(0.01);
  EXPECT_EQ(journal(), (std::vector<std::string>{"a:create"}));
  r.setEnabled(true);
  journal().clear();
  // The two frames before used up the step due at 0.02 s, so this one holds no physics step and
  // the journal shows just start and frame.
  engine.tick(0.001);
  EXPECT_EQ(journal(), (std::vector<std::string>{"a:start", "a:frame"}));
}

TEST_F(EngineTest, InactiveObjectCreatesWhenFirstActivated) {
  SceneObject& parent = engine.createObject("p");
  parent.setActive(false);
  // The child is active itself, but its inactive parent holds back the create hook.
  SceneObject& child = engine.createObject("c", &parent);
  child.addComponent<Recorder>();
  engine.tick(0.01);
  EXPECT_TRUE(journal().empty());
  parent.setActive(true);
  // The hook runs inside setActive, without waiting for a frame.
  EXPECT_EQ(journal(), (std::vector<std::string>{"c:create"}));
  engine.tick(0.001);
  EXPECT_EQ(journal().back(), "c:frame");
}

// Delayed calls, repeating calls, routines and tweens, each at three time scales: a scale of
// 0.2 stretches every wait five-fold and 0 stops them all.
class Timed : public rb::Behaviour {
 public:
  void onCreate() override {
    registerOperation("Once", [this] { onceAt = engine().time(); });
    registerOperation("Tick", [this] { ++ticks; });
  }
  // The argument is taken by value, so it lives in the coroutine's own frame while it waits. The
  // object is reached through this, which is why destroying it has to cancel the routine.
  rb::Routine waitThenMark(double seconds) {
    co_await rb::WaitSeconds{seconds};
    routineAt = engine().time();
  }
  // -1 stands for not yet, as game time starts at 0 and never reaches it.
  double onceAt = -1, routineAt = -1;
  int ticks = 0;
};

class TimeScaleTest : public ::testing::TestWithParam<double> {};

TEST_P(TimeScaleTest, WaitsRunOnGameTime) {
  const double scale = GetParam();
  Engine engine;
  engine.setTimeScale(scale);
  SceneObject& o = engine.createObject("timed");
  auto& t = o.addComponent<Timed>();
  t.invoke("Once", 1.0);
  t.invokeRepeating("Tick", 0.5, 0.5);
  t.startRoutine(t.waitThenMark(1.0));
  float tweened = 0.0f;
  engine.tweens().value(o, 0.0f, 10.0f, [&](float v) { tweened = v; }, lasting(1.0));
  // A little over 3 real seconds in frames of 1/60, so no wait falls due on the last frame.
  for (int i = 0; i < 185; ++i) engine.tick(1.0 / 60.0);
  // 185 frames are about 3.083 real seconds, which gives 3.083, 0.617 and 0 game seconds for the
  // three scales.
  const double gameSeconds = 185.0 / 60.0 * scale;
  EXPECT_NEAR(engine.time(), gameSeconds, 1e-6);
  // True for scale 1 alone; the extra frame leaves room for the one-second waits to be noticed.
  if (gameSeconds >= 1.0 + 1.0 / 60.0) {
    EXPECT_NEAR(t.onceAt, 1.0, 1.0 / 60.0);
    EXPECT_NEAR(t.routineAt, 1.0, 1.0 / 60.0 + 1e-9);
    // The first tick comes at 0.5 s, so 3.083 s holds 6 of them. The 1e-9 keeps a quotient just
    // under a whole number from being cut down by one.
    EXPECT_EQ(t.ticks, static_cast<int>(gameSeconds / 0.5 + 1e-9));
    EXPECT_FLOAT_EQ(tweened, 10.0f);
  } else {
    EXPECT_EQ(t.onceAt, -1);
    EXPECT_EQ(t.routineAt, -1);
    EXPECT_EQ(t.ticks, static_cast<int>(gameSeconds / 0.5 + 1e-9));
    // A linear tween from 0 to 10 over one second stands at about 6.17 after 0.617 s, and at 0
    // when time is stopped.
    EXPECT_NEAR(tweened, 10.0f * gameSeconds, 0.2f);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, TimeScaleTest, ::testing::Values(1.0, 0.2, 0.0));

TEST_F(EngineTest, ZeroSecondWaitResumesOnTheNextFrame) {
  SceneObject& o = engine.createObject("timed");
  auto& t = o.addComponent<Timed>();
  engine.tick(0.01);
  t.startRoutine(t.waitThenMark(0.0));
  // Even a wait of zero suspends the routine, so nothing after it runs inside startRoutine.
  EXPECT_EQ(t.routineAt, -1);
  engine.tick(0.01);
  EXPECT_NEAR(t.routineAt, 0.02, 1e-9);
}

TEST_F(EngineTest, DestroyCancelsEverythingTheObjectOwns) {
  SceneObject& o = engine.createObject("timed");
  auto& t = o.addComponent<Timed>();
  t.invoke("Once", 0.5);
  t.startRoutine(t.waitThenMark(0.5));
  int tweenCalls = 0;
  engine.tweens().value(o, 0, 1, [&](float) { ++tweenCalls; }, lasting(5.0));
  engine.tick(0.1);
  const int callsBefore = tweenCalls;
  engine.destroy(o);
  // The object is only marked here, so the reference is still good until the frame ends.
  EXPECT_TRUE(o.pendingDestroy());
  engine.tick(0.1);  // the object goes at the end of this frame
  EXPECT_EQ(engine.find("timed"), nullptr);
  // Three more seconds take the clock well past both 0.5 s waits but not past the 5 s tween, so an
  // empty tween list means it was cancelled and did not simply finish.
  for (int i = 0; i < 60; ++i) engine.tick(0.05);
  EXPECT_EQ(engine.scheduler().pendingCallCount(), 0u);
  EXPECT_EQ(engine.scheduler().runningRoutineCount(), 0u);
  EXPECT_EQ(engine.tweens().count(), 0u);
  // One more call is allowed, for the frame in which the object was marked but not yet gone.
  EXPECT_LE(tweenCalls, callsBefore + 1);
}

TEST_F(EngineTest, DelayedDestroyWaitsOnGameTime) {
  SceneObject& o = engine.createObject("effect");
  // The id is kept because the reference o must not be used once the object is gone.
  const auto id = o.id();
  engine.destroy(o, 1.0);
  // 50 frames of 0.019 s reach 0.95 s, just short of the delay; the five of 0.02 s below reach
  // 1.05 s.
  for (int i = 0; i < 50; ++i) engine.tick(0.019);
  EXPECT_NE(engine.objectById(id), nullptr);
  for (int i = 0; i < 5; ++i) engine.tick(0.02);
  EXPECT_EQ(engine.objectById(id), nullptr);
}

TEST_F(EngineTest, SceneLoadDropsPendingCallsAndKeepsSurvivors) {
  int builds = 0;
  engine.registerScene("Arena", [&](Engine& e) {
    ++builds;
    SceneObject& o = e.createObject("timed");
    o.addComponent<Timed>();
    return true;
  });
  ASSERT_TRUE(engine.loadSceneNow("Arena"));
  SceneObject& keeper = engine.createObject("Sound");
  keeper.setSurvivesLoads(true);
  keeper.addComponent<Recorder>();
  auto* t = engine.find("timed")->getComponent<Timed>();
  // Due at 0.5 s, while the test runs a single frame of 0.01 s, so an empty call list later means
  // the load dropped it. The pointer t belongs to the old scene and is not to be used after the
  // reload.
  t->invoke("Once", 0.5);
  engine.reloadScene();
  engine.tick(0.01);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(engine.scheduler().pendingCallCount(), 0u);
  EXPECT_NE(engine.find("Sound"), nullptr);
  EXPECT_FALSE(engine.loadScene("Nowhere"));
  EXPECT_TRUE(ragbox::test::logContains("unknown scene 'Nowhere'"));
}

TEST_F(EngineTest, UnknownOperationLogsAndDoesNothing) {
  SceneObject& o = engine.createObject("a");
  auto& r = o.addComponent<Recorder>();
  EXPECT_FALSE(r.callOperation("Nope"));
  // The name is checked when the call is made, so an unknown one never enters the schedule.
  r.invoke("Nope", 0.1);
  o.sendMessage("Nope");
  EXPECT_EQ(engine.scheduler().pendingCallCount(), 0u);
  EXPECT_TRUE(ragbox::test::logContains("Nope"));
  o.sendMessage("Ping");
  EXPECT_EQ(journal().back(), "a:Ping");
}

TEST_F(EngineTest, LookupsFollowHierarchyOrder) {
  SceneObject& root = engine.createObject("root");
  SceneObject& a = engine.createObject("a", &root);
  SceneObject& a1 = engine.createObject("a1", &a);
  SceneObject& b = engine.createObject("b", &root);
  // The labels are added in the order a1, b, root, so the order found below comes from the
  // hierarchy and not from creation.
  a1.addComponent<Recorder>().label = "a1";
  b.addComponent<Recorder>().label = "b";
  root.addComponent<Recorder>().label = "root";
  EXPECT_EQ(root.child(1), &b);
  EXPECT_EQ(root.child(2), nullptr);
  // The search begins at the object itself: a1 finds its own recorder, while a has none and goes
  // up to root.
  EXPECT_EQ(a1.getComponentInParent<Recorder>()->label, "a1");
  EXPECT_EQ(a.getComponentInParent<Recorder>()->label, "root");
  auto all = root.getComponentsInChildren<Recorder>();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->label, "root");
  EXPECT_EQ(all[1]->label, "a1");
  // This hides a1 as well, although a1 itself was not switched off, so the count falls from 3 to 2
  // unless inactive objects are asked for.
  a.setActive(false);
  EXPECT_EQ(root.getComponentsInChildren<Recorder>().size(), 2u);
  EXPECT_EQ(root.getComponentsInChildren<Recorder>(true).size(), 3u);
  EXPECT_EQ(engine.find("a1"), nullptr);  // inactive objects are not found by name
  // A lookup by path does reach it, although a is still inactive.
  EXPECT_EQ(engine.findByPath("root/a/a1"), &a1);
}

TEST_F(EngineTest, WorldTransformsComposeAndInvert) {
  SceneObject& parent = engine.createObject("p");
  parent.setLocalPosition({1, 2, 3});
  parent.setLocalEulerAngles({0, 90, 0});
  SceneObject& child = engine.createObject("c", &parent);
  child.setLocalPosition({0, 0, 1});
  // A turn of 90 degrees about y carries the child's local z onto world x, so (1, 2, 3) plus (1,
  // 0, 0) gives (2, 2, 3).
  EXPECT_NEAR(child.position().x, 2.0f, 1e-5f);
  EXPECT_NEAR(child.position().z, 3.0f, 1e-5f);
  // Set in world space, so the engine has to undo the parent's move and turn to find the local
  // position.
  child.setPosition({5, 5, 5});
  EXPECT_NEAR(glm::length(child.position() - rb::Vec3(5, 5, 5)), 0.0f, 1e-4f);
  child.setEulerAngles({10, 20, 30});
  const rb::Vec3 e = child.eulerAngles();
  EXPECT_NEAR(e.x, 10, 1e-3);
  EXPECT_NEAR(e.y, 20, 1e-3);
  EXPECT_NEAR(e.z, 30, 1e-3);
}

TEST(RandomTest, DrawsKeepTheirBoundsAndRepeatWithTheSeed) {
  // With the same seed, b must make each draw that a makes, in the same order, or the two
  // sequences part; that is why b's unused draws below are there.
  rb::Random a(42), b(42);
  bool sawLow = false, sawHigh = false, sawExclusiveTop = false;
  for (int i = 0; i < 2000; ++i) {
    const int inclusive = a.intInclusive(1, 4);
    EXPECT_EQ(inclusive, b.intInclusive(1, 4));
    ASSERT_GE(inclusive, 1);
    ASSERT_LE(inclusive, 4);
    sawLow |= inclusive == 1;
    sawHigh |= inclusive == 4;
    const int exclusive = a.intExclusive(0, 3);
    b.intExclusive(0, 3);
    ASSERT_LT(exclusive, 3);
    sawExclusiveTop |= exclusive == 2;
    const float f = a.floatInclusive(0.1f, 0.36f);
    b.floatInclusive(0.1f, 0.36f);
    ASSERT_GE(f, 0.1f);
    ASSERT_LE(f, 0.36f);
  }
  // In 2000 draws a value of so small a range is practically certain to turn up, so this shows
  // that 1 and 4 can both be drawn and that 2 is within reach of the exclusive range.
  EXPECT_TRUE(sawLow && sawHigh && sawExclusiveTop);
  EXPECT_EQ(a.intInclusive(5, 5), 5);
  // An exclusive range with equal ends would be empty; it gives the low end instead.
  EXPECT_EQ(a.intExclusive(5, 5), 5);
}

TEST_F(EngineTest, KeyStateSeesTapsWithinOneFrame) {
  engine.input().pressKey(rb::Key::W);
  engine.tick(0.01);
  EXPECT_TRUE(engine.input().keyDown(rb::Key::W));
  EXPECT_TRUE(engine.input().key(rb::Key::W));
  engine.tick(0.01);
  // keyDown holds for the one frame after the press, while key stays true until the release.
  EXPECT_FALSE(engine.input().keyDown(rb::Key::W));
  EXPECT_TRUE(engine.input().key(rb::Key::W));
  engine.input().releaseKey(rb::Key::W);
  // Pressed and released between two frames, so the key is no longer held when the next frame
  // looks; the tap must be reported all the same.
  engine.input().pressKey(rb::Key::Escape);
  engine.input().releaseKey(rb::Key::Escape);
  engine.tick(0.01);
  EXPECT_TRUE(engine.input().keyUp(rb::Key::W));
  EXPECT_TRUE(engine.input().backPressed());
  EXPECT_TRUE(engine.input().keyUp(rb::Key::Escape));
  EXPECT_EQ(rb::keyFromName("escape"), rb::Key::Escape);
  EXPECT_EQ(rb::keyFromName("Up"), rb::Key::Up);
  EXPECT_EQ(rb::keyFromName("nokey"), rb::Key::Unknown);
}

// A subsystem that holds a virtual pad's A button in the input phase, as a script does.
class PadPresser : public rb::Subsystem {
 public:
  void onInput(Engine& engine) override {
    if (press) engine.pads().setVirtualButton(0, rb::PadButton::A, true);
    // Read straight after the press, so it shows whether a button set in this phase counts at
    // once.
    sawHeld.push_back(engine.pads().held(0, rb::PadButton::A));
  }
  bool press = false;
  std::vector<bool> sawHeld;
};

TEST_F(EngineTest, PadsAreReadFirstInTheInputPhaseAndTheirComingsAndGoingsLogged) {
  PadPresser presser;
  engine.addSubsystem(presser);
  presser.press = true;
  engine.tick(0.01);
  // Set during this frame's input phase, after the pads were read: held from the next frame.
  EXPECT_FALSE(engine.pads().held(0, rb::PadButton::A));
  engine.tick(0.01);
  EXPECT_TRUE(engine.pads().held(0, rb::PadButton::A));
  EXPECT_EQ(presser.sawHeld, (std::vector<bool>{false, true}));
  engine.removeSubsystem(presser);

  FakePadBoard board;
  engine.pads().useDevices(fakeDevices(board));
  board.plug(1, "Test Pad");
  engine.tick(0.01);
  board.unplug(1);
  engine.tick(0.01);
  // The whole list is compared, so a further log line from this test would fail it too.
  std::vector<std::string> lines;
  for (const auto& line : rb::log::recentLines()) lines.push_back(line.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"game controller 'Test Pad' takes pad slot 1",
                                             "game controller 'Test Pad' disconnected"}));
}

// Templates

class TemplateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    registry.add<Recorder>("Recorder");
    engine.setTemplates(&library);
  }
  rb::ComponentRegistry registry;
  // Declared after the registry because it is built from it.
  rb::TemplateLibrary library{registry};
};

class Linker : public rb::Behaviour {
 public:
  void load(rb::FieldReader& f) override {
    f.readObject("target", target);
    f.readComponent("recorder", recorder);
  }
  // Noted inside the hook to show that references are resolved before create hooks run, not merely
  // by the time instantiate returns.
  void onCreate() override { linkedAtCreate = target != nullptr && recorder != nullptr; }
  SceneObject* target = nullptr;
  Recorder* recorder = nullptr;
  bool linkedAtCreate = false;
};

TEST_F(TemplateTest, InstantiateBuildsAFreshTreeWithResolvedReferences) {
  registry.add<Linker>("Linker");
  ASSERT_TRUE(library.addFromText("Thing", R"({
    "name": "Thing", "layer": 8,
    "components": [{"type": "Linker", "target": "Body/Head", "recorder": "Body"}],
    "children": [{"name": "Body", "components": [{"type": "Recorder", "label": "body"}],
                  "children": [{"name": "Head", "tag": "PlayerDead"}]}]
  })"));
  SceneObject* first = engine.instantiate("Thing");
  SceneObject* second = engine.instantiate("Thing");
  ASSERT_TRUE(first && second);
  auto* link = first->getComponent<Linker>();
  EXPECT_TRUE(link->linkedAtCreate);
  EXPECT_EQ(link->target, first->findByPath("Body/Head"));
  EXPECT_EQ(link->recorder->label, "body");
  // Each instance must point into its own tree, not into the first one's.
  EXPECT_NE(second->getComponent<Linker>()->target, link->target);
  EXPECT_EQ(first->findByPath("Body/Head")->tag(), "PlayerDead");
  EXPECT_EQ(first->layer(), 8);
}

TEST_F(TemplateTest, MalformedTemplatesAreRefusedWithFileObjectAndField) {
  registry.add<Linker>("Linker");
  struct Case {
    const char* json;
    const char* expected;
  };
  // Each case pairs one fault with the text the log must contain. The misspelt "lable" must be
  // refused as unknown and not passed over.
  const Case cases[] = {
      {R"({"name": "T", "children": [{"name": "Arm", "components": [{"type": "Nope"}]}]})",
       "object 'Arm', field 'components': unknown component type 'Nope'"},
      {R"({"name": "T", "components": [{"type": "Recorder", "label": 3}]})",
       "field 'Recorder.label': expected a string"},
      {R"({"name": "T", "components": [{"type": "Recorder", "lable": "x"}]})",
       "field 'Recorder.lable': unknown field"},
      {R"({"name": "T", "components": [{"type": "Linker", "target": "Missing/Part"}]})",
       "no object at path 'Missing/Part'"},
      {R"({"name": "T", "layer": 40})", "field 'layer'"},
      {R"({"name": "T", "position": [1, 2]})", "field 'position'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    rb::log::clearRecentLines();
    // A faulty tree is accepted here as long as its JSON parses; the fault comes out on
    // instantiate or validate. Text that does not parse, as in the last check, is refused right
    // away.
    ASSERT_TRUE(library.addFromText("T", c.json, "fighters/T.json"));
    const auto before = engine.objectCount();
    EXPECT_EQ(engine.instantiate("T"), nullptr);
    EXPECT_EQ(engine.objectCount(), before);  // nothing is left behind
    EXPECT_TRUE(ragbox::test::logContains("fighters/T.json"));
    EXPECT_TRUE(ragbox::test::logContains(c.expected));
    EXPECT_TRUE(library.validate("T").has_value());
  }
  EXPECT_FALSE(library.addFromText("Broken", "{\"name\": ", "Broken.json"));
  EXPECT_TRUE(ragbox::test::logContains("Broken.json"));
}

TEST_F(TemplateTest, RulesRefuseTreesThatBreakThem) {
  // A rule returns a message for a tree that breaks it and nullopt for one that passes. This one,
  // given as "Fighter", must also apply to the template named Fighter9, which has no children and
  // so no child 0.
  library.addRule("Fighter", [](const SceneObject& root) -> std::optional<std::string> {
    if (!root.child(0)) return "the body must be child 0";
    return std::nullopt;
  });
  ASSERT_TRUE(library.addFromText("Fighter9", R"({"name": "F"})"));
  EXPECT_EQ(engine.instantiate("Fighter9"), nullptr);
  EXPECT_TRUE(ragbox::test::logContains("the body must be child 0"));
}

}  // namespace
