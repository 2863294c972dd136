#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/core/json.h"
#include "platform/render/render_images.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A round as the match shows it when it starts: the richest arena, the two fighters and their
// animated twins placed where the match set-up puts them, facing each other, the camera where
// the match's camera starts. The fighters' bodies wait inactive for the bout, so the twins are
// what is drawn. The asset folder is the build's own with this one scene added, so the test
// does not depend on how the match scenes are laid out.
const char* kBoutScene = R"({
  "objects": [
    {"name": "Main Camera", "tag": "MainCamera", "position": [0.0, -156.2, -6.0], "rotation": [12, 0, 0],
     "components": [{"type": "Camera", "fieldOfView": 40}]},
    {"template": "Arena3"},
    {"template": "Fighter0", "name": "Player1", "position": [-3.14, -157.82, 1.23], "rotation": [0, 90, 0]},
    {"template": "Fighter1", "name": "Player2", "position": [3.14, -157.82, 1.23], "rotation": [0, -90, 0]},
    {"template": "Twin0", "name": "Sumo1", "position": [-2.98, -157.4, 1.23], "rotation": [0, 90, 0]},
    {"template": "Twin1", "name": "Sumo2", "position": [2.98, -157.4, 1.23], "rotation": [0, -90, 0]}
  ]
})";

fs::path boutAssets(const ragbox::test::TempDir& dir) {
  const fs::path assets = dir / "assets";
  fs::create_directories(assets / "scenes");
  for (const char* sub : {"templates", "settings", "animations"})
    fs::create_directory_symlink(fs::absolute(ragbox::test::assetDir() / sub), assets / sub);
  ragbox::test::writeFile(assets / "scenes" / "RenderBout.json", kBoutScene);
  return assets;
}

// Under the sanitizers the game's leak check would also report what the GL driver keeps for
// the life of the process. The driver is unloaded before the check runs, so its allocations
// cannot even be named for a suppression: the windowed runs go without the leak check, which
// every headless run of the same code still makes.
void suppressDriverLeaks() {
#ifdef RAGBOX_LSAN_SUPPRESSIONS
  ::setenv("LSAN_OPTIONS", "suppressions=" RAGBOX_LSAN_SUPPRESSIONS ":print_suppressions=0", 0);
#endif
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    const std::string options = std::string(asan) + ":detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
  }
}

TEST(WindowSmoke, DrawsABoutCapturesItAndClosesCleanly) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY; the README's test command starts Xvfb";
  suppressDriverLeaks();
  ragbox::test::TempDir dir;
  const fs::path assets = boutAssets(dir);
  const fs::path shot = dir / "bout.png";
  const fs::path dump = dir / "state.json";
  const auto result = ragbox::test::runRagbox(
      {"--assets", assets.string(), "--data-dir", (dir / "data").string(), "--scene", "RenderBout",
       "--max-seconds", "3", "--screenshot-at", "2.5", shot.string(), "--dump-state", dump.string(),
       "--vsync", "off"});
  ASSERT_EQ(result.exitCode, 0) << result.err;

  rb::Image image;
  std::string error;
  ASSERT_TRUE(rb::readPng(shot, image, error)) << error;
  EXPECT_EQ(image.width, 1280);
  EXPECT_EQ(image.height, 720);

  // Not blank: a lit, shaded, textured scene has thousands of distinct colours.
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
    colours.insert(image.rgba[i] << 16 | image.rgba[i + 1] << 8 | image.rgba[i + 2]);
  EXPECT_GT(colours.size(), 2000u);

  // The fighters stand in the middle of the frame: fighter 0's red gloves and blue shorts,
  // fighter 1's blue gloves and red shorts show there as strongly red and strongly blue pixels.
  int red = 0, blue = 0;
  for (int y = image.height / 4; y < image.height * 3 / 4; ++y)
    for (int x = image.width / 8; x < image.width * 7 / 8; ++x) {
      const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      if (p[0] > 110 && p[1] < 60 && p[2] < 60) ++red;
      if (p[2] > 110 && p[0] < 70 && p[1] < 90) ++blue;
    }
  EXPECT_GT(red, 300);
  EXPECT_GT(blue, 300);

  // The run reports its frames, and the window closed cleanly with the size remembered.
  const rb::Json state = rb::Json::parse(ragbox::test::readFile(dump));
  ASSERT_TRUE(state.contains("frames")) << state.dump();
  EXPECT_GT(state["frames"]["count"].get<int>(), 10);
  EXPECT_FALSE(state["frames"]["gl_renderer"].get<std::string>().empty());
  EXPECT_GT(state["frames"]["draw_calls"].get<int>(), 20);
  EXPECT_EQ(state["preferences"]["windowWidth"], 1280);
}

TEST(WindowSmoke, CaptureIsRefusedInHeadlessRunsAndAMissedCaptureFailsTheRun) {
  ragbox::test::TempDir dir;
  const auto headless =
      ragbox::test::runRagbox({"--headless", "--data-dir", (dir / "data").string(),
                               "--screenshot-at", "1", (dir / "x.png").string()});
  EXPECT_EQ(headless.exitCode, 2);
  EXPECT_NE(headless.err.find("--screenshot-at needs a window"), std::string::npos) << headless.err;
  EXPECT_FALSE(fs::exists(dir / "x.png"));

  // With no display at all, the game says so, suggests --headless and fails.
  {
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const auto none =
        ragbox::test::runRagbox({"--data-dir", (dir / "data").string(), "--max-seconds", "0.5"});
    if (saved) ::setenv("DISPLAY", keep.c_str(), 1);
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("--headless"), std::string::npos) << none.err;
  }

  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY for the windowed half";
  suppressDriverLeaks();
  const auto missed = ragbox::test::runRagbox({"--data-dir", (dir / "data").string(),
                                               "--max-seconds", "0.5", "--screenshot-at", "5",
                                               (dir / "late.png").string(), "--vsync", "off"});
  EXPECT_EQ(missed.exitCode, 1);
  EXPECT_NE(missed.err.find("before --screenshot-at"), std::string::npos) << missed.err;
  EXPECT_FALSE(fs::exists(dir / "late.png"));
}

}  // namespace
