/*
 * Drives an animation controller through an engine and checks states, poses and event calls
 * against hand-worked times. The fixture loads one controller and one puppet template, then steps
 * the engine in frames of 1/60 s while the tests flip boolean parameters. The parameters pick the
 * transitions, the clips move the child "Arm", and clip events reach a counting behaviour by
 * operation name. Later tests feed in malformed controllers and mismatched templates, then run
 * Sumo.down1, which writes process-wide flags in GlobalValues, so those tests reset the flags
 * around their work.
 */
#include "platform/render/animation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "game_state/global_values.h"
#include "match/outfit.h"
#include "match/sumo.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/render_components.h"
#include "platform/core/templates.h"
#include "support/test_support.h"

namespace {

// Counts the calls of the named operation "Hit", which the test clips fire as events.
class HitCounter : public rb::Behaviour {
 public:
  void onCreate() override {
    // The name must match the "call" field of the clip events exactly, since that string is the
    // link between clip and behaviour.
    registerOperation("Hit", [this] { ++hits; });
  }
  int hits = 0;
};

// A two-state controller like the twin's: "Rest" loops, "Reach" raises the arm from y 0 to 1
// over one second and fires Hit at 0.8 s; a looping "Spin" clip fires Hit at 0.25 s each loop.
const char* kController = R"({
  "parameters": {"Down": false, "Spin": false},
  "defaultState": "Rest",
  "states": {"Rest": {"clip": "rest"}, "Reach": {"clip": "reach"}, "Spin": {"clip": "spin"}},
  "transitions": [
    {"from": "Rest", "to": "Reach", "when": {"Down": true}},
    {"from": "Reach", "to": "Rest", "when": {"Down": false}, "duration": 0.5},
    {"from": "*", "to": "Spin", "when": {"Spin": true}}
  ],
  "clips": {
    "rest": {"length": 1, "loop": true, "tracks": [{"path": "Arm", "position": [[0, 0, 0, 0]]}]},
    "reach": {"length": 1, "tracks": [{"path": "Arm", "position": [[0, 0, 0, 0], [1, 0, 1, 0]],
                                         "rotation": [[0, 0, 0, 0], [1, 0, 90, 0]]}],
              "events": [{"time": 0.8, "call": "Hit"}]},
    "spin": {"length": 0.5, "loop": true, "tracks": [{"path": "Arm", "position": [[0, 0, 0, 0]]}],
             "events": [{"time": 0.25, "call": "Hit"}]}
  }
})";

// The counter sits on the same object as the animator, and the child is named "Arm" because the
// clip tracks address it by that path.
const char* kPuppet = R"({
  "components": [{"type": "HitCounter"}, {"type": "Animator", "controller": "Test"}],
  "children": [{"name": "Arm"}]
})";

class AnimatorTest : public ::testing::Test {
 protected:
  // Order matters here: the controller library and the component types have to be in place before
  // the puppet is instantiated, because building an Animator looks its controller up by name and a
  // missing one refuses the whole template.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(animations.addFromText("Test", kController, "Test.json", error)) << error;
    engine.addSubsystem(animations);
    rb::registerRenderComponents(registry);
    registry.add<HitCounter>("HitCounter");
    engine.setTemplates(&templates);
    ASSERT_TRUE(templates.addFromText("Puppet", kPuppet));
    puppet = engine.instantiate("Puppet");
    ASSERT_NE(puppet, nullptr);
    animator = puppet->getComponent<rb::Animator>();
    counter = puppet->getComponent<HitCounter>();
    arm = puppet->findChild("Arm");
  }
  // Runs frames of 1/60 s for the given real seconds.
  void run(double seconds) {
    // Rounding keeps a product that lands just below a whole number from losing a frame. For
    // example, 0.75 s gives 45 frames.
    const int frames = static_cast<int>(std::lround(seconds * 60.0));
    for (int i = 0; i < frames; ++i) engine.tick(1.0 / 60.0);
  }

  // The libraries are declared before the engine that refers to them, so they are destroyed after
  // it. The raw pointers below are borrowed from the engine's scene.
  rb::AnimationLibrary animations;
  rb::ComponentRegistry registry;
  rb::TemplateLibrary templates{registry};
  rb::Engine engine;
  rb::SceneObject* puppet = nullptr;
  rb::SceneObject* arm = nullptr;
  rb::Animator* animator = nullptr;
  HitCounter* counter = nullptr;
};

TEST_F(AnimatorTest, ParametersAreReadAndWrittenByNameAndUnknownNamesChangeNothing) {
  EXPECT_FALSE(animator->getBool("Down"));
  EXPECT_TRUE(animator->setBool("Down", true));
  EXPECT_TRUE(animator->getBool("Down"));
  // Clearing first ensures that the message found below comes from the misspelt write. Names are
  // case-sensitive, so "down" is not "Down".
  rb::log::clearRecentLines();
  EXPECT_FALSE(animator->setBool("down", true));
  EXPECT_FALSE(animator->getBool("Nope"));
  EXPECT_TRUE(ragbox::test::logContains("has no parameter 'down'"));
  EXPECT_FALSE(animator->hasParameter("down"));
}

TEST_F(AnimatorTest, ClipKeysTheChildsLocalTransformAndTransitionsFollowTheParameter) {
  run(0.2);
  EXPECT_EQ(animator->currentState(), "Rest");
  animator->setBool("Down", true);
  // Thirty frames is half of the one-second clip, so y is near 0.5 and the rotation near 45
  // degrees. The tolerances leave room for one frame, which is worth about 0.017 in y and 1.5
  // degrees.
  run(0.5);
  EXPECT_EQ(animator->currentState(), "Reach");
  EXPECT_NEAR(arm->localPosition().y, 0.5f, 0.03f);
  EXPECT_NEAR(arm->localEulerAngles().y, 45.0f, 2.0f);
  // A non-looping clip holds its last pose.
  run(1.0);
  EXPECT_NEAR(arm->localPosition().y, 1.0f, 1e-4f);

  // Back to Rest with a half-second blend: halfway through, the pose is halfway between.
  animator->setBool("Down", false);
  // Fifteen frames are half of the 0.5 s blend, so the arm is midway between the held 1 and the 0
  // of Rest. The current state already names the target while the blend is running.
  run(0.25);
  EXPECT_EQ(animator->currentState(), "Rest");
  EXPECT_TRUE(animator->inTransition());
  EXPECT_NEAR(arm->localPosition().y, 0.5f, 0.05f);
  run(0.5);
  EXPECT_FALSE(animator->inTransition());
  EXPECT_NEAR(arm->localPosition().y, 0.0f, 1e-4f);
}

TEST_F(AnimatorTest, ClipEventCallsTheNamedOperationOncePerPlay) {
  animator->setBool("Down", true);
  // 45 frames stop at 0.75 s, just short of the event at 0.8 s, and the next 0.1 s carries the
  // clip across it.
  run(0.75);
  EXPECT_EQ(counter->hits, 0);
  run(0.1);
  EXPECT_EQ(counter->hits, 1);
  run(2.0);  // the clip has ended and holds: no second call
  EXPECT_EQ(counter->hits, 1);

  // Leaving before the event's time and coming back plays the clip again from the start.
  animator->setBool("Down", false);
  // Longer than the 0.5 s blend, so Rest is fully reached before the next change.
  run(0.6);
  animator->setBool("Down", true);
  // Leaves Reach at about 0.5 s. The blend out lasts as long again, so an outgoing clip that still
  // fired events while fading would pass 0.8 s and raise the count; it has to stay at 1.
  run(0.5);
  animator->setBool("Down", false);
  run(0.6);
  EXPECT_EQ(counter->hits, 1);
  animator->setBool("Down", true);
  run(1.0);
  EXPECT_EQ(counter->hits, 2);
}

TEST_F(AnimatorTest, LoopingClipFiresItsEventOncePerLoopEvenInOneLongStep) {
  animator->setBool("Spin", true);
  // A single frame lets the "*" transition be taken. It is far shorter than the 0.25 s before the
  // event, so it cannot disturb the counts that follow.
  run(1.0 / 60.0);
  ASSERT_EQ(animator->currentState(), "Spin");
  run(1.5);  // three loops of 0.5 s
  EXPECT_EQ(counter->hits, 3);
  // Calls the animator directly instead of ticking the engine. One step of 1 s crosses the event
  // time twice, so comparing just the start and end positions within the loop would miss both
  // calls.
  animator->advance(1.0f);  // two more loops in one step
  EXPECT_EQ(counter->hits, 5);
}

TEST_F(AnimatorTest, RunsOnGameTimeSoATimeScaleOfZeroStopsIt) {
  animator->setBool("Down", true);
  run(0.5);
  // These are compared exactly later on, not within a tolerance: with no game time passing,
  // neither value may change at all.
  const float y = arm->localPosition().y;
  const float t = animator->stateTime();
  engine.setTimeScale(0.0);
  run(2.0);
  EXPECT_EQ(animator->stateTime(), t);
  EXPECT_EQ(arm->localPosition().y, y);
  EXPECT_EQ(counter->hits, 0);
  // A fifth of the speed: the 0.3 s left to the event take 1.5 s of real time.
  engine.setTimeScale(0.2);
  // At a scale of 0.2 this adds 0.28 s, bringing the clip to about 0.78 s. The following 0.2 s
  // adds 0.04 s and passes the event at 0.8 s.
  run(1.4);
  EXPECT_EQ(counter->hits, 0);
  run(0.2);
  EXPECT_EQ(counter->hits, 1);
}

TEST(AnimationData, BadControllersAndAnimatorsAreRefusedNamingTheField) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Each text has one mistake, paired with a fragment the message must contain, usually the path
  // of the field. Among them are a zero length, key times that fall from 0.5 to 0.2, and an event
  // at 2 s in a clip of length 1.
  const Case cases[] = {
      {R"({"states": {"A": {"clip": "a"}}})", "clips"},
      {R"({"clips": {"a": {"length": 1}}, "states": {"A": {"clip": "b"}}})", "states.A.clip"},
      {R"({"clips": {"a": {"length": 0}}, "states": {"A": {"clip": "a"}}})", "clips.a.length"},
      {R"({"clips": {"a": {"length": 1, "tracks": [{"path": "X", "position": [[0.5,0,0,0],[0.2,0,0,0]]}]}},
           "states": {"A": {"clip": "a"}}})",
       "key times must rise"},
      {R"({"clips": {"a": {"length": 1, "events": [{"time": 2, "call": "f"}]}}, "states": {"A": {"clip": "a"}}})",
       "clips.a.events[0].time"},
      {R"({"clips": {"a": {"length": 1}}, "states": {"A": {"clip": "a"}},
           "transitions": [{"to": "A", "when": {"Missing": true}}]})",
       "transitions[0].when.Missing"},
      {R"({"clips": {"a": {"length": 1, "lenght": 2}}, "states": {"A": {"clip": "a"}}})",
       "clips.a.lenght"},
  };
  for (const Case& c : cases) {
    // A new library per case keeps one refused controller from influencing the next.
    rb::AnimationLibrary library;
    std::string error;
    EXPECT_FALSE(library.addFromText("Bad", c.json, "Bad.json", error)) << c.json;
    EXPECT_NE(error.find("Bad.json"), std::string::npos) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }

  // An animator naming a missing controller, or a clip keying a child that does not exist,
  // refuses the whole template.
  rb::AnimationLibrary library;
  std::string error;
  // This controller is valid by itself. It becomes an error when a template pairs it with an
  // object that has no "Arm" child.
  ASSERT_TRUE(library.addFromText(
      "Arms",
      R"({"clips": {"a": {"length": 1, "tracks": [{"path": "Arm", "position": [[0,0,0,0]]}]}},
                  "states": {"A": {"clip": "a"}}})",
      "Arms.json", error));
  rb::ComponentRegistry registry;
  rb::registerRenderComponents(registry);
  rb::TemplateLibrary templates(registry);
  rb::Engine engine;
  engine.addSubsystem(library);
  // Both templates are accepted as text. The controller name and the track paths are checked when
  // an object is built for an engine.
  ASSERT_TRUE(templates.addFromText(
      "NoController", R"({"components": [{"type": "Animator", "controller": "Nope"}]})"));
  ASSERT_TRUE(
      templates.addFromText("NoArm", R"({"components": [{"type": "Animator", "controller": "Arms"}],
                                                "children": [{"name": "Leg"}]})"));
  rb::log::clearRecentLines();
  EXPECT_EQ(templates.instantiate(engine, "NoController", nullptr), nullptr);
  EXPECT_TRUE(ragbox::test::logContains("Animator.controller"));
  EXPECT_TRUE(ragbox::test::logContains("no animation controller named 'Nope'"));
  EXPECT_EQ(templates.instantiate(engine, "NoArm", nullptr), nullptr);
  EXPECT_TRUE(ragbox::test::logContains("keys 'Arm'"));
  // A refused template must not leave partly built objects in the engine.
  EXPECT_EQ(engine.objectCount(), 0u);
}

// Sumo.down1: the twin named "Sumo1" reports player 1, any other twin player 2, and only when
// one of the two controllers has "Down" set.
TEST(Sumo, Down1SetsThePlayersFlagWhenEitherTwinIsDown) {
  struct Case {
    const char* name;
    bool down1, down2;
    bool expect1, expect2;
  };
  // The rows cover the object's own twin down, neither down, and the other twin down. In the
  // fifth, Sumo1 is called while the second controller is down, and player 1's flag is still the
  // one set.
  const Case cases[] = {
      {"Sumo1", true, false, true, false},   {"Sumo2", false, true, false, true},
      {"Sumo1", false, false, false, false}, {"Sumo2", false, false, false, false},
      {"Sumo1", false, true, true, false},   {"Sumo2", true, false, false, true},
  };
  rb::AnimationLibrary library;
  std::string error;
  ASSERT_TRUE(library.addFromText("Twin", R"({"parameters": {"Down": false},
      "clips": {"a": {"length": 1}}, "states": {"A": {"clip": "a"}}})",
                                  "Twin.json", error));
  for (const Case& c : cases) {
    // The flags outlive the engine, so a value set by one row would otherwise show up in the next.
    GlobalValues::resetForNewProcess();
    rb::Engine engine;
    rb::SceneObject& twin1 = engine.createObject("Sumo1");
    rb::SceneObject& twin2 = engine.createObject("Sumo2");
    auto& a1 = twin1.addComponent<rb::Animator>();
    auto& a2 = twin2.addComponent<rb::Animator>();
    // Both animators use the same controller, yet their "Down" values are set separately and must
    // stay independent.
    a1.setController(library.share("Twin"));
    a2.setController(library.share("Twin"));
    a1.setBool("Down", c.down1);
    a2.setBool("Down", c.down2);
    // Wrapping one side in std::string compares the text; two char pointers would compare
    // addresses.
    rb::SceneObject& self = c.name == std::string("Sumo1") ? twin1 : twin2;
    auto& sumo = self.addComponent<Sumo>();
    sumo.player1 = &a1;
    sumo.player2 = &a2;
    EXPECT_TRUE(self.getComponent<Sumo>()->hasOperation("down1"));
    self.sendMessage("down1");
    EXPECT_EQ(GlobalValues::Player1Down, c.expect1) << c.name << " " << c.down1 << c.down2;
    EXPECT_EQ(GlobalValues::Player2Down, c.expect2) << c.name << " " << c.down1 << c.down2;
  }
  GlobalValues::resetForNewProcess();
}

// The real twin templates: each crouches under "Down" and its clip calls down1 near the end
// of the crouch, headless, on game time.
TEST(Sumo, EveryTwinTemplateCrouchesAndReportsNearTheEndOfTheCrouch) {
  const auto assets = ragbox::test::assetDir();
  rb::AnimationLibrary library;
  std::vector<std::string> errors;
  ASSERT_TRUE(library.loadFolder(assets / "animations", errors));
  rb::ComponentRegistry registry;
  rb::registerRenderComponents(registry);
  registry.add<Sumo>("Sumo");
  registry.add<Outfit>("Outfit");
  rb::TemplateLibrary templates(registry);
  for (int i = 0; i < 9; ++i) {
    const std::string name = "Twin" + std::to_string(i);
    // Templates are registered under the same names that the second loop instantiates.
    std::ifstream in(assets / "templates" / (name + ".json"));
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_TRUE(templates.addFromText(name, text.str())) << name;
  }
  for (int i = 0; i < 9; ++i) {
    GlobalValues::resetForNewProcess();
    // A new engine per twin keeps the reported time relative to that twin's own start.
    rb::Engine engine;
    engine.addSubsystem(library);
    engine.setTemplates(&templates);
    rb::SceneObject* twin = engine.instantiate("Twin" + std::to_string(i));
    ASSERT_NE(twin, nullptr) << i;
    // down1 chooses the flag by object name, so the rename makes every template report as player
    // 1.
    twin->setName("Sumo1");
    auto* animator = twin->getComponent<rb::Animator>();
    auto* sumo = twin->getComponent<Sumo>();
    ASSERT_TRUE(animator && sumo);
    // Filling both slots with the one animator satisfies the check of two controllers without a
    // second twin.
    sumo->player1 = animator;
    sumo->player2 = animator;
    rb::SceneObject* hips = twin->findByPath("Body/Hips");
    ASSERT_NE(hips, nullptr);
    // One frame applies the resting pose, so the height read next is the standing height.
    engine.tick(1.0 / 60.0);
    const float standing = hips->localPosition().y;
    animator->setBool("Down", true);
    // Stays negative if no report arrives within 120 frames, or 2 s, and then the lower bound
    // below fails.
    double reported = -1;
    for (int f = 0; f < 120 && reported < 0; ++f) {
      engine.tick(1.0 / 60.0);
      if (GlobalValues::Player1Down) reported = engine.time();
    }
    EXPECT_GT(reported, 0.8) << i;
    EXPECT_LT(reported, 1.05) << i;
    EXPECT_FALSE(GlobalValues::Player2Down);
    EXPECT_LT(hips->localPosition().y, standing - 0.2f) << "twin " << i << " does not crouch";
  }
  GlobalValues::resetForNewProcess();
}

}  // namespace
