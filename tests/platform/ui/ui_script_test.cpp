/*
 * Drives the UI gallery scene from outside: each test writes a text script, runs the program
 * headless as a separate process and judges it by exit code, error text and a JSON dump of the
 * final state. The helpers form one path, from script to process to parsed dump to lookups by
 * object path. The tests expect exit code 0 for a script that runs through, 1 for one that fails
 * at a control, and 2 for one refused while being read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/json.h"
#include "support/test_support.h"

namespace {

using ragbox::test::TempDir;

// Result of one gallery process. The dump can be a discarded JSON value, so a test checks that, or
// the exit code, before it relies on what the dump holds.
struct GalleryRun {
  ragbox::test::ProcessResult process;
  rb::Json dump;
};

// Runs the UI gallery headless with a script and returns the state dump.
GalleryRun runGallery(const TempDir& dir, const std::string& script) {
  // The expected error messages begin with this file name, so renaming it breaks the failure cases
  // below.
  ragbox::test::writeFile(dir / "script.txt", script);
  GalleryRun run;
  run.process = ragbox::test::runRagbox(
      {"--headless", "--scene", "UiGallery", "--data-dir", (dir / "data").string(), "--script",
       (dir / "script.txt").string(), "--dump-state", (dir / "dump.json").string()});
  const std::string text = ragbox::test::readFile(dir / "dump.json");
  // With exceptions turned off, text that is not valid JSON gives a discarded value instead of
  // throwing, and the test can then report the process's own error output.
  run.dump = rb::Json::parse(text, nullptr, false);
  return run;
}

// Finds the first object whose full path matches exactly, or null if there is none. The pointer
// refers into the dump, so the dump must outlive it, and the dump must hold an "objects" list.
const rb::Json* object(const rb::Json& dump, const std::string& path) {
  for (const auto& o : dump["objects"])
    if (o["path"] == path) return &o;
  return nullptr;
}

std::string label(const rb::Json& dump, const std::string& path) {
  const rb::Json* o = object(dump, path);
  return o && o->contains("text") ? (*o)["text"].get<std::string>() : "<none>";
}

TEST(UiScript, ControlsOfTheGalleryAnswerPressReleaseAndTap) {
  TempDir dir;
  const GalleryRun run = runGallery(dir, R"(# buttons
tap ClickButton
tap Canvas/Left/ClickButton
press HoldButton
press HoldButton2
release HoldButton
wait 0.1
release HoldButton2
# the scroller, its page label and the dialog
tap Next
tap Next
wait 0.5
tap ModalButton
tap InsideButton
tap CloseButton
tap ToastButton
wait 0.2
quit
)");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  ASSERT_FALSE(run.dump.is_discarded());
  EXPECT_EQ(label(run.dump, "Canvas/Left/Clicks"), "Clicks: 3");
  // HoldButton2 is released last of the two held buttons, and the taps that follow must leave this
  // text alone.
  EXPECT_EQ(label(run.dump, "Canvas/Status"), "HoldButton2: release");
  EXPECT_EQ(label(run.dump, "Canvas/Right/PageLabel"), "Page 3 of 9");
  // The dumped page counts from zero while the label counts from one: two taps on Next go from 0
  // to 2, shown as "Page 3".
  EXPECT_EQ((*object(run.dump, "Canvas/Right/Scroller"))["scroller"]["page"], 2);
  EXPECT_EQ(object(run.dump, "Canvas/Dialog"), nullptr) << "the dialog is closed again";
  EXPECT_EQ((*object(run.dump, "Canvas/Toast"))["Toast"]["shown"], true);
  // The gallery made the run's sound manager; the gallery is not the home scene, so the music
  // is the match track.
  const rb::Json* sound = object(run.dump, "Sound");
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ((*sound)["SoundManager"]["music"], "match_music");
  EXPECT_EQ((*sound)["SoundManager"]["music_playing"], true);
  EXPECT_EQ((*sound)["SoundManager"]["effect"], "click");
}

TEST(UiScript, AControlThatCannotBeReachedFailsTheScriptAtItsLine) {
  struct Case {
    const char* script;
    const char* failure;
  } cases[] = {
      {"wait 0.1\ntap Nowhere\n", "script.txt:2: no control named 'Nowhere'"},
      {"tap CloseButton\n", "script.txt:1: control 'CloseButton' is hidden"},
      {"tap ModalButton\ntap ClickButton\n",
       "script.txt:2: control 'ClickButton' is covered by 'Canvas/Dialog'"},
      {"tap FadeToggle\n\ntap FadedButton\n", "script.txt:3: control 'FadedButton' is faded out"},
      {"tap DisabledButton\n", "script.txt:1: control 'DisabledButton' is not interactable"},
      {"release HoldButton\n", "script.txt:1: control 'HoldButton' is not pressed"},
      {"press HoldButton\npress HoldButton\n",
       "script.txt:2: control 'HoldButton' is already pressed"},
      {"tap Canvas/Title\n", "script.txt:1: control 'Canvas/Title' is not a button or a scroller"},
      {"tap Canvas/Right/Scroller/Pages/Page3/Select\n",
       "script.txt:1: control 'Canvas/Right/Scroller/Pages/Page3/Select' lies outside"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const GalleryRun run = runGallery(dir, c.script);
    EXPECT_EQ(run.process.exitCode, 1) << c.script;
    // Only a part of the error output has to match, so an expected text may stop early, as "lies
    // outside" does.
    EXPECT_NE(run.process.err.find(c.failure), std::string::npos) << c.script << "\n"
                                                                  << run.process.err;
  }
  // A covered control does not react: the click counter stays at 0.
  TempDir dir;
  // This script fails at its second line, yet the dump is still needed: without one the label
  // could not read "Clicks: 0".
  const GalleryRun run = runGallery(dir, "tap ModalButton\ntap ClickButton\n");
  EXPECT_EQ(label(run.dump, "Canvas/Left/Clicks"), "Clicks: 0");
}

TEST(UiScript, RawPointersDragTheScrollerInReferenceUnits) {
  TempDir dir;
  // The scroller sits at x 880 to 1220, y 190 to 510 in the gallery's 1280 x 720.
  const GalleryRun run = runGallery(dir, R"(pointer down 7 1150 300
pointer move 7 1000 300
pointer move 7 900 300
pointer up 7 900 300
wait 0.5
quit
)");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  // The pointer travels from x 1150 to 900, which is 250 of the scroller's 340 units or about 0.74
  // of its width, and that must turn exactly one page.
  EXPECT_EQ((*object(run.dump, "Canvas/Right/Scroller"))["scroller"]["page"], 1);
  EXPECT_EQ(label(run.dump, "Canvas/Right/PageLabel"), "Page 2 of 9");
}

TEST(UiScript, BadUiScriptLinesAreRefusedBeforeTheRun) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"tap\n", "script.txt:1: tap takes the name"},
      {"pointer down x 1 2\n", "script.txt:1: pointer ids are whole numbers"},
      {"pointer sideways 1 1 2\n", "script.txt:1: pointer takes down, move or up"},
      {"pad 3 punch down\n", "script.txt:1: pad players are 1 and 2"},
      {"pad 1 kick down\n", "script.txt:1: unknown pad button 'kick'"},
      {"pad 1 left_x 1.5\n", "script.txt:1: a pad axis takes a value from -1 to 1, got '1.5'"},
      {"pad 1 left_x down\n", "script.txt:1: a pad axis takes a value from -1 to 1, got 'down'"},
      {"focus\n", "script.txt:1: focus takes the name"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const GalleryRun run = runGallery(dir, c.script);
    // Code 2 sets a script that cannot be read apart from one that fails while running, which
    // gives 1.
    EXPECT_EQ(run.process.exitCode, 2) << c.script;
    EXPECT_NE(run.process.err.find(c.error), std::string::npos) << c.script << run.process.err;
  }
}

}  // namespace
