// Two engines in one process, as a test process or a scratch validation build has them: each
// reads its own materials, animation controllers and data folder, whichever was made last.

#include <gtest/gtest.h>

#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/templates.h"
#include "platform/render/animation.h"
#include "platform/render/render_components.h"
#include "platform/render/render_materials.h"
#include "platform/storage/data_folder.h"
#include "support/test_support.h"

namespace {

// The data of one engine: a material and a controller named after the engine, a "skin" of its
// own colour, and a data folder of its own.
struct EngineWithData {
  EngineWithData(const std::string& name, float red, std::filesystem::path folder)
      : dataFolder(std::move(folder)) {
    std::string error;
    EXPECT_TRUE(materials.loadText("{\"materials\": {\"skin\": {\"color\": [" +
                                       std::to_string(red) + ", 0, 0]}, \"" + name + "\": {}}}",
                                   name + ".json", error))
        << error;
    EXPECT_TRUE(animations.addFromText(
        name, R"({"clips": {"a": {"length": 1}}, "states": {"A": {"clip": "a"}}})", name + ".json",
        error))
        << error;
    engine.addSubsystem(materials);
    engine.addSubsystem(animations);
    engine.addSubsystem(dataFolder);
  }

  rb::MaterialLibrary materials;
  rb::AnimationLibrary animations;
  rb::DataFolder dataFolder;
  rb::Engine engine;
};

TEST(TwoEngines, EachReadsItsOwnMaterialsControllersAndDataFolder) {
  ragbox::test::TempDir dirA, dirB;
  rb::ComponentRegistry registry;
  rb::registerRenderComponents(registry);
  rb::TemplateLibrary templates(registry);
  // A puppet that names the first engine's material and controller, which the second lacks.
  ASSERT_TRUE(templates.addFromText("Puppet", R"({"components": [
      {"type": "MeshRenderer", "shape": "box", "material": "First"},
      {"type": "Animator", "controller": "First"}]})"));

  EngineWithData first("First", 0.25f, dirA.path());
  EngineWithData second("Second", 0.75f, dirB.path());
  first.engine.setTemplates(&templates);
  second.engine.setTemplates(&templates);

  EXPECT_EQ(rb::materialLibrary(first.engine), &first.materials);
  EXPECT_EQ(rb::materialLibrary(second.engine), &second.materials);
  EXPECT_FLOAT_EQ(rb::findMaterial(first.engine, "skin")->color().r, 0.25f);
  EXPECT_FLOAT_EQ(rb::findMaterial(second.engine, "skin")->color().r, 0.75f);
  EXPECT_EQ(rb::persistentDataPath(first.engine), dirA.path());
  EXPECT_EQ(rb::persistentDataPath(second.engine), dirB.path());

  // The second engine was made last, yet the first still builds the puppet from its own data,
  // and its animator holds the first engine's controller.
  rb::SceneObject* puppet = first.engine.instantiate("Puppet");
  ASSERT_NE(puppet, nullptr);
  EXPECT_EQ(puppet->getComponent<rb::Animator>()->controller(), first.animations.find("First"));
  EXPECT_EQ(templates.validate("Puppet", &first.engine), std::nullopt);

  // The second engine knows neither name, so the same template is refused there, both when it
  // is built and when it is checked against that engine's data.
  rb::log::clearRecentLines();
  EXPECT_EQ(second.engine.instantiate("Puppet"), nullptr);
  EXPECT_TRUE(ragbox::test::logContains("no material named 'First'"));
  const auto problem = templates.validate("Puppet", &second.engine);
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("no material named 'First'"), std::string::npos) << *problem;
  second.engine.removeSubsystem(second.materials);
  EXPECT_EQ(second.engine.instantiate("Puppet"), nullptr);
  EXPECT_TRUE(ragbox::test::logContains("no animation controller named 'First'"));

  // An engine without a data folder has none, rather than another engine's.
  rb::Engine bare;
  EXPECT_TRUE(rb::persistentDataPath(bare).empty());
  EXPECT_EQ(rb::materialLibrary(bare), nullptr);
}

}  // namespace
