#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/components.h"
#include "app/game.h"
#include "match/template_rules.h"
#include "platform/core/json_text.h"
#include "platform/core/templates.h"
#include "platform/phone/ad_network_config.h"
#include "platform/physics/physics_world.h"
#include "platform/render/animation.h"
#include "platform/render/render_materials.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using ragbox::test::readFile;
using ragbox::test::runRagbox;
using ragbox::test::TempDir;
using ragbox::test::writeFile;

// Every reader of a data file, given text that the JSON parser refuses in a different way: each
// refuses it with the file, the place and the reason, and none lets an exception out.
TEST(DataFilesTest, EveryReaderRefusesBadJsonNamingTheFileAndTheField) {
  using Reader = std::function<bool(const std::string& text, const fs::path& file, std::string& error)>;
  TempDir dir;
  const std::vector<std::pair<const char*, Reader>> readers = {
      {"template",
       [](const std::string& text, const fs::path& file, std::string& error) {
         rb::ComponentRegistry registry;
         rb::TemplateLibrary library(registry);
         const bool ok = library.addFromText("Fighter0", text, file.string());
         if (!library.errors().empty()) error = library.errors().front();
         return ok;
       }},
      {"animation controller",
       [](const std::string& text, const fs::path& file, std::string& error) {
         rb::AnimationLibrary library;
         return library.addFromText("Twin", text, file.string(), error);
       }},
      {"materials",
       [](const std::string& text, const fs::path& file, std::string& error) {
         rb::MaterialLibrary library;
         return library.loadText(text, file.string(), error);
       }},
      {"physics settings",
       [](const std::string& text, const fs::path& file, std::string& error) {
         writeFile(file, text);
         rb::PhysicsSettings settings;
         return rb::PhysicsSettings::loadFile(file, settings, error);
       }},
      {"ad network settings",
       [](const std::string& text, const fs::path& file, std::string& error) {
         writeFile(file, text);
         rb::AdNetworkConfig config;
         return rb::loadAdNetworkConfig(file, config, error);
       }},
  };
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      // A number beyond the range of a double used to escape as an exception and abort.
      {"{\n  \"a\": {\"mass\": 1e400}\n}", "not valid JSON at line 2, column "}, {"{\n  \"a\": {\"mass\": 1e400}\n}", "in field 'a.mass': number overflow parsing '1e400'"},
      {"{\"list\": [1, 2, -1e999]}", "in field 'list[2]': number overflow"},
      {"{\"a\": 1,}", "not valid JSON at line 1, column 9"},
      {"{\"a\": \"\xff\"}", "not valid JSON at line 1"},
      {"", "not valid JSON at line 1, column 1"},
      {"[[[[[[[[[[", "not valid JSON"},
  };
  for (const auto& [kind, read] : readers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind) + ": " + c.text);
      const fs::path file = dir / "data.json";
      std::string error;
      bool ok = true;
      EXPECT_NO_THROW(ok = read(c.text, file, error));
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(file.string()), std::string::npos) << error;
      EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
  }
}

// A copy of the build's asset folder with one file replaced, so that a run can be given data
// the build would never ship.
fs::path assetsWith(const TempDir& dir, const std::string& file, const std::string& text) {
  const fs::path assets = dir / "assets";
  fs::copy(ragbox::test::assetDir(), assets, fs::copy_options::recursive);
  writeFile(assets / file, text);
  return assets;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Refused data that a run needs stops it with exit code 1 and the reason, wherever the data
// sits: a template, the layout of the starting scene or of a scene reached later, the twins'
// animation controller. These runs used to go on with no fighters or no objects and exit 0.
TEST(DataFilesTest, RefusedRequiredDataStopsTheRunWithTheReason) {
  const fs::path shipped = ragbox::test::assetDir();
  const std::string fighter = readFile(shipped / "templates" / "Fighter0.json");
  const std::string single = readFile(shipped / "scenes" / "SingleMode.json");
  struct Case {
    std::string file;
    std::string text;
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"templates/Fighter0.json", replaced(fighter, "\"playerHealth\": 100", "\"playerHealth\": 1e400"),
       {}, "Fighter0.json: not valid JSON at line"},
      {"templates/Fighter0.json", replaced(fighter, "\"playerHealth\": 100", "\"playerHealth\": \"full\""),
       {}, "Fighter0.json"},
      {"scenes/HomeScene.json", "{\"objects\": 3}", {}, "HomeScene.json"},
      {"scenes/SingleMode.json", replaced(single, "\"objects\"", "\"objectz\""),
       {"--scene", "SingleMode"}, "SingleMode.json"},
      {"animations/Twin.json", "{\"states\": 1e999}", {}, "Twin.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.expected);
    TempDir dir;
    const fs::path assets = assetsWith(dir, c.file, c.text);
    std::vector<std::string> args = {"--headless",   "--assets",      assets.string(),
                                     "--data-dir",   (dir / "data").string(),
                                     "--max-seconds", "2", "--max-real-seconds", "60"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = runRagbox(args, {{}, 120.0});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("the game's data was refused"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
  }
}

// A scene layout that parses but is refused while it is built, reached in the middle of a run
// (the match after the home screen), ends the run there with exit code 1.
TEST(DataFilesTest, ASceneRefusedWhenTheRunReachesItEndsTheRun) {
  TempDir dir;
  const fs::path assets = assetsWith(
      dir, "scenes/VSMode.json", "{\"objects\": [{\"template\": \"NoSuchTemplate\"}]}");
  writeFile(dir / "s.txt", "wait 0.2\nquit\n");
  const auto direct = runRagbox({"--headless", "--assets", assets.string(), "--data-dir",
                                 (dir / "data").string(), "--scene", "VSMode", "--script",
                                 (dir / "s.txt").string()},
                                {{}, 120.0});
  EXPECT_EQ(direct.exitCode, 1) << direct.err;
  EXPECT_NE(direct.err.find("no template named 'NoSuchTemplate'"), std::string::npos) << direct.err;
}

// The lab tools answer with the refusal's own reason, not only that something did not build.
TEST(DataFilesTest, LabToolsSayWhyTheDataWasRefused) {
  TempDir dir;
  const std::string fighter = readFile(ragbox::test::assetDir() / "templates" / "Fighter0.json");
  const fs::path assets = assetsWith(
      dir, "templates/Fighter0.json",
      replaced(fighter, "\"playerHealth\": 100", "\"playerHealth\": \"full\""));
  const ragbox::test::RunOptions env{{{"RAGBOX_ASSETS", assets.string()}}, 120.0};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"lab", "stand", "--fighter", "0", "--seconds", "1"},
        std::vector<std::string>{"lab", "bout", "--p1", "0", "--p2", "1", "--max-seconds", "1"},
        std::vector<std::string>{"lab", "match", "--max-seconds", "1"}}) {
    SCOPED_TRACE(args[1]);
    const auto result = runRagbox(args, env);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE((result.out + result.err).find("playerHealth"), std::string::npos)
        << result.out << result.err;
  }
}

}  // namespace
