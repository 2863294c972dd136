/*
 * Holds the shipped fighter and arena templates to the match rules, then holds the simulation to
 * repeatable results. The rule tests load a template as JSON, damage one thing in it and expect
 * validation to name the file and the fault. Each damaged tree goes into a scratch library that
 * also has the shipped templates and the match rules, so the fixture's own library is left alone.
 * The last part plays a scripted bout between two fighters and compares the hashes of the bodies
 * from separate runs.
 */
#include <gtest/gtest.h>

#include <functional>

#include "match/fighter_fixture.h"

namespace ragbox::test {
namespace {

rb::Json load(const std::string& name) {
  return rb::Json::parse(readFile(assetDir() / "templates" / (name + ".json")));
}

// Looks just at the direct children of the root's first child, the body, so a part nested deeper
// is not found. The result refers into the tree, so edits through it change the tree itself. A
// wrong name throws, which fails the test instead of leaving the tree undamaged.
rb::Json& bodyPart(rb::Json& tree, const std::string& name) {
  for (rb::Json& p : tree["children"][0]["children"])
    if (p["name"] == name) return p;
  throw std::runtime_error("no part " + name);
}

rb::Json& component(rb::Json& node, const std::string& type) {
  for (rb::Json& c : node["components"])
    if (c["type"] == type) return c;
  throw std::runtime_error("no component " + type);
}

// Removes the first component of that type and returns at once, because the erase invalidates the
// iterator. If there is none, the tree is left as it was.
void dropComponent(rb::Json& node, const std::string& type) {
  auto& list = node["components"];
  for (auto it = list.begin(); it != list.end(); ++it)
    if ((*it)["type"] == type) {
      list.erase(it);
      return;
    }
}

class TemplateRulesTest : public FighterFixture {};

TEST_F(TemplateRulesTest, EveryShippedFighterAndArenaIsSound) {
  for (const std::string& name : match::fighterAndArenaTemplates()) {
    auto problem = library.validate(name);
    EXPECT_FALSE(problem) << *problem;
  }
}

TEST_F(TemplateRulesTest, ABrokenStructureIsRefusedNamingTheFileAndTheObject) {
  struct Case {
    const char* what;
    std::function<void(rb::Json&)> breakIt;
    std::vector<std::string> expected;
  };
  // Each case breaks one rule and lists the pieces of text the message must contain. The first
  // removes entry 4 of Forces, which leaves 4 Forces against 5 Forced.
  const std::vector<Case> cases = {
      {"fewer Forces than Forced",
       [](rb::Json& t) { component(t, "Balance")["Forces"].erase(4); },
       {"Balance has 4 Forces for 5 Forced"}},
      {"no Lookat on child 7",
       [](rb::Json& t) { dropComponent(bodyPart(t, "Pelvis"), "Lookat"); },
       {"object 'Body/Pelvis'", "has no Lookat"}},
      {"child 10 is not the chest",
       [](rb::Json& t) {
         auto& parts = t["children"][0]["children"];
         // Inserting at index 10 moves the chest to 11, so the rule that looks at child 10 meets
         // the Scarf, which has no components. Its tag contains "Dead", so the tag rule has
         // nothing to report about it.
         parts.insert(parts.begin() + 10, rb::Json{{"name", "Scarf"}, {"tag", "player1Dead"}});
       },
       {"object 'Body/Scarf'", "the chest (child 10 of the body) has no RigidBody"}},
      {"a path that names nothing",
       [](rb::Json& t) { component(t, "moveTowards")["rbLeft"] = "Body/LeftFoo"; },
       {"field 'moveTowards.rbLeft'", "no object at path 'Body/LeftFoo'"}},
      {"a part tagged without Dead",
       [](rb::Json& t) { bodyPart(t, "Spine")["tag"] = "Torso"; },
       {"object 'Body/Spine'", "must contain \"Dead\""}},
      {"the AI switched on",
       [](rb::Json& t) { component(t, "AI")["enabled"] = true; },
       {"the root: the AI must start disabled"}},
      {"a leg sensor without a ground tag",
       [](rb::Json& t) { component(bodyPart(t, "RightFoot"), "GroundCheck")["groundTag"] = ""; },
       {"object 'Body/RightFoot'", "GroundCheck.groundTag is empty"}},
      {"an arm part named without Arm",
       [](rb::Json& t) {
         // The rename is done on the dumped text, so paths that mention the part change along with
         // its name and still lead to it.
         const std::string text = t.dump();
         std::string renamed;
         for (std::size_t at = 0; at < text.size();) {
           const std::size_t hit = text.find("RightForeArm", at);
           // After the last match hit is npos, which makes the count huge; substr cuts it at the
           // end of the text, so the tail is copied before the loop breaks.
           renamed += text.substr(at, hit - at);
           if (hit == std::string::npos) break;
           renamed += "RightFist";
           // 12 is the length of "RightForeArm", so the search resumes just past the match.
           at = hit + 12;
         }
         t = rb::Json::parse(renamed);
       },
       {"object 'Body/RightFist'", "must contain \"Arm\""}},
  };
  for (const Case& c : cases) {
    // Loaded afresh for each case, so one case's damage does not carry into the next.
    rb::Json tree = load("Fighter0");
    c.breakIt(tree);
    // The game's templates, with this one broken in place of the shipped one.
    rb::TemplateLibrary scratch(registry);
    match::addTemplateRules(scratch);
    scratch.loadFolder(assetDir() / "templates");
    // Added after the folder, under the same name, to take the shipped template's place. The path
    // given here is where the file name in the message comes from.
    ASSERT_TRUE(scratch.add("Fighter0", tree, "assets/templates/Fighter0.json"));
    auto problem = scratch.validate("Fighter0");
    ASSERT_TRUE(problem) << c.what;
    EXPECT_NE(problem->find("Fighter0.json"), std::string::npos) << *problem;
    for (const std::string& e : c.expected)
      EXPECT_NE(problem->find(e), std::string::npos) << c.what << ": " << *problem;
    // Instantiating it fails the same way, leaving nothing behind.
    const std::size_t objects = engine->objectCount();
    EXPECT_EQ(scratch.instantiate(*engine, "Fighter0", nullptr), nullptr) << c.what;
    EXPECT_EQ(engine->objectCount(), objects);
  }
}

TEST_F(TemplateRulesTest, AnArenaNeedsItsFloorZonesAndCentre) {
  struct Case {
    const char* what;
    std::function<void(rb::Json&)> breakIt;
    const char* expected;
  };
  // Searches the root's direct children, where the arena keeps its parts, one level higher than
  // bodyPart does.
  auto child = [](rb::Json& t, const std::string& name) -> rb::Json& {
    for (rb::Json& c : t["children"])
      if (c["name"] == name) return c;
    throw std::runtime_error("no child " + name);
  };
  const std::vector<Case> cases = {
      {"no centre",
       [](rb::Json& t) {
         auto& list = t["children"];
         for (auto it = list.begin(); it != list.end(); ++it)
           if ((*it)["name"] == "CenterObject") {
             list.erase(it);
             break;
           }
       },
       "no object named \"CenterObject\""},
      {"a floor above the feet",
       [&](rb::Json& t) {
         auto& ring = child(t, "Ring");
         ring["position"][1] = ring["position"][1].get<double>() + 0.2;
       },
       "no floor tagged \"Ground\""},
      {"a zone over a fighter's corner",
       [&](rb::Json& t) { child(t, "ZoneWest")["position"][0] = -3.5; }, "the zone reaches within"},
      {"solid zones",
       [](rb::Json& t) {
         // Each zone with the tag has to lose its trigger flag, since the rule complains when no
         // such trigger is left. The default "" covers children without a tag.
         for (rb::Json& c : t["children"])
           if (c.value("tag", "") == "MustGameOver") c["components"][0].erase("isTrigger");
       },
       "no trigger zone tagged \"MustGameOver\""},
  };
  for (const Case& c : cases) {
    rb::Json tree = load("Arena2");
    c.breakIt(tree);
    // The game's templates, with this one broken in place of the shipped one.
    rb::TemplateLibrary scratch(registry);
    match::addTemplateRules(scratch);
    scratch.loadFolder(assetDir() / "templates");
    ASSERT_TRUE(scratch.add("Arena2", tree, "assets/templates/Arena2.json"));
    auto problem = scratch.validate("Arena2");
    ASSERT_TRUE(problem) << c.what;
    EXPECT_NE(problem->find("Arena2.json"), std::string::npos) << *problem;
    EXPECT_NE(problem->find(c.expected), std::string::npos) << c.what << ": " << *problem;
  }
}

// Two fighters facing each other in an arena, walking in, with one punch thrown and released
// by player 1 at the given steps. Returns the hash of every body after four seconds.
std::uint64_t scriptedBout(int punchStep, int releaseStep) {
  FighterScene bout;
  rb::SceneObject* arena = bout.engine->instantiate("Arena2");
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_NE(arena, nullptr);
  rb::SceneObject& one = bout.fighter(0);
  rb::SceneObject& two = bout.fighter(5, true);
  // Each fighter's child 7 of the body looks at the other's, so both fighters must exist before
  // this is set.
  one.child(0)->child(7)->getComponent<Lookat>()->sphere = two.child(0)->child(7);
  two.child(0)->child(7)->getComponent<Lookat>()->sphere = one.child(0)->child(7);
  auto* move1 = one.getComponent<moveTowards>();
  auto* move2 = two.getComponent<moveTowards>();
  auto* arm = one.getComponentInChildren<RightPlayer>(true);
  auto* balance = one.getComponent<Balance>();
  // 200 steps of 0.02 s make the four seconds.
  for (int i = 0; i < 200; ++i) {
    move1->PunchedForward();
    move2->PunchedForward();
    // The flags are set before the step, so step punchStep already sees them. With 50 and 75 the
    // punch is held for 25 steps, half a second.
    if (i == punchStep) {
      arm->punch = true;
      balance->IsHitting = true;
    }
    if (i == releaseStep) {
      arm->leave = true;
      balance->IsHitting = false;
    }
    bout.step(1);
  }
  // Checked apart from the hash, since two runs that went to NaN in the same way could still
  // agree.
  EXPECT_EQ(bout.world->nonFiniteBodyCount(), 0u);
  return bout.world->stateHash();
}

TEST(DeterminismTest, TheSameRunTwiceGivesTheSameBodies) {
  const std::uint64_t first = scriptedBout(50, 75);
  const std::uint64_t second = scriptedBout(50, 75);
  EXPECT_EQ(first, second);
  // The hash does see the run: a punch one step later ends elsewhere.
  EXPECT_NE(scriptedBout(51, 75), first);
}

}  // namespace
}  // namespace ragbox::test
