// The settings screen driven through its real UI by scripts, headless: every change is saved
// at once, reaches what it drives, and a damaged stored setting reads as its default.
#include "front_end/settings_menu.h"

#include "front_end/language.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/core/json.h"
#include "platform/storage/pref_store.h"
#include "support/test_support.h"

namespace {

using ragbox::test::TempDir;

// One finished run and its parsed state dump, read by exact object path. Pointers and references
// handed out by its methods lead into dump, so the GameRun must outlive them.
struct GameRun {
  ragbox::test::ProcessResult process;
  rb::Json dump;

  const rb::Json* object(const std::string& path) const {
    for (const auto& o : dump["objects"])
      if (o["path"] == path) return &o;
    return nullptr;
  }
  bool shown(const std::string& path) const { return object(path) != nullptr; }
  std::string text(const std::string& path) const {
    const rb::Json* o = object(path);
    return o && o->contains("text") ? (*o)["text"].get<std::string>() : "<none>";
  }
  // The Settings object must be in the dump, since the pointer is not checked. It is separate from
  // the settings panel, so its values can be read while the panel is closed.
  const rb::Json& settings() const { return (*object("Settings"))["SettingsMenu"]; }
};

// Runs the game once with a script. Calls with the same folder share its stored settings, which is
// how the tests play out a restart.
GameRun runGame(const TempDir& dir, const std::string& script) {
  ragbox::test::writeFile(dir / "script.txt", script);
  GameRun run;
  // The limit on frames ends a run whose script would otherwise wait for something that does not
  // come.
  run.process = ragbox::test::runRagbox({"--headless", "--data-dir", (dir / "data").string(),
                                         "--script", (dir / "script.txt").string(),
                                         "--dump-state", (dir / "dump.json").string(),
                                         "--max-frames", "3000"});
  run.dump = rb::Json::parse(ragbox::test::readFile(dir / "dump.json"), nullptr, false);
  return run;
}

// The cross-promotion panel covers the home screen at the start of a run and has to go before
// anything on that screen is tapped.
const std::string kCloseMoreGames = "wait 0.1\ntap CloseMoreGames\n";
// Every row names its buttons alike, Up and Down or Value, so taps and checks go through the row's
// own path.
const std::string kRows = "Canvas/SettingsPanel/Panel/";

TEST(SettingsScreen, ChangesApplyAtOnceSurviveARestartAndBackClosesOnlyTheScreen) {
  TempDir dir;
  // Volumes go in steps of 10 from 100: three taps on Music/Down give 70, one on Effects/Down
  // gives 90. One tap on a Value button moves to the next choice, so the text size goes from 100
  // to 125 and the quality from medium to high.
  GameRun changed = runGame(dir, kCloseMoreGames + "tap SettingsButton\n" +
                                 "tap " + kRows + "Music/Down\ntap " + kRows + "Music/Down\n" +
                                 "tap " + kRows + "Music/Down\ntap " + kRows + "Effects/Down\n" +
                                 // A path may start at a row's name instead of the canvas.
                                 "tap TextSize/Value\ntap HighContrast/Value\ntap " + kRows +
                                 "Quality/Value\ntap " +
                                 kRows + "HoldToToggle/Value\ntap " + kRows +
                                 "ReducedMotion/Value\ntap " + kRows +
                                 "FrameCounter/Value\nwait 0.1\nquit\n");
  ASSERT_EQ(changed.process.exitCode, 0) << changed.process.err;
  EXPECT_TRUE(changed.shown("Canvas/SettingsPanel"));
  EXPECT_EQ(changed.text(kRows + "Music/Value"), "70%");
  EXPECT_EQ(changed.text(kRows + "TextSize/Value/Label"), "125%");
  EXPECT_EQ(changed.text(kRows + "Quality/Value/Label"), "HIGH");
  const rb::Json& prefs = changed.dump["preferences"];
  // Stored as whole percentages. The mixer gets them as fractions, so 70 here has to be 0.7 below,
  // and a text size of 125 has to be a scale of 1.25.
  EXPECT_EQ(prefs["musicVolume"], 70);
  EXPECT_EQ(prefs["effectsVolume"], 90);
  EXPECT_EQ(prefs["textSize"], 125);
  EXPECT_EQ(prefs["highContrast"], 1);
  EXPECT_EQ(prefs["renderQuality"], "high");
  EXPECT_EQ(prefs["holdToToggle"], 1);
  EXPECT_EQ(prefs["reducedMotion"], 1);
  // What the settings drive: the mixer's groups, the UI's text size and contrast, the counter.
  EXPECT_FLOAT_EQ(changed.dump["audio"]["music_volume"].get<float>(), 0.7f);
  EXPECT_FLOAT_EQ(changed.dump["audio"]["effects_volume"].get<float>(), 0.9f);
  EXPECT_FLOAT_EQ(changed.dump["ui"]["text_scale"].get<float>(), 1.25f);
  EXPECT_EQ(changed.dump["ui"]["high_contrast"], true);
  EXPECT_TRUE(changed.shown("Canvas/FrameCounter"));

  // A new run starts with them applied; the back key closes the screen, not the game.
  GameRun again = runGame(dir, kCloseMoreGames + "tap SettingsButton\nkey down Escape\nwait 0.1\n"
                                         "key up Escape\nwait 0.1\nquit\n");
  ASSERT_EQ(again.process.exitCode, 0) << again.process.err;
  EXPECT_FALSE(again.shown("Canvas/SettingsPanel"));
  EXPECT_TRUE(again.shown("Canvas/Background/HomePanel"));
  EXPECT_FLOAT_EQ(again.dump["audio"]["music_volume"].get<float>(), 0.7f);
  EXPECT_FLOAT_EQ(again.dump["ui"]["text_scale"].get<float>(), 1.25f);
  // Readable although the screen was closed again before the dump.
  EXPECT_EQ(again.settings()["textSize"], 125);
}

TEST(SettingsScreen, ReachedFromThePauseMenuAndBackReturnsToIt) {
  TempDir dir;
  // The waits after the pause are real ones, so they do not depend on game time passing in a
  // paused match.
  GameRun run = runGame(dir, kCloseMoreGames +
                             "tap SinglePlayer\ntap SingleSelect\ntap Play\nwait 4\ntap Pause\n"
                             "tap SettingsButton\ntap " + kRows + "Effects/Up\nkey down Escape\n"
                             "wait 0.1 real\nkey up Escape\nwait 0.1 real\nquit\n");
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_EQ(run.dump["scene"], "SingleMode");
  EXPECT_FALSE(run.shown("Canvas/SettingsPanel"));
  EXPECT_TRUE(run.shown("Canvas/PausePanel")) << "closing the settings leaves the match paused";
  // Up at 100 leaves 100: the volume neither goes past the top nor wraps round to the bottom.
  EXPECT_EQ(run.dump["preferences"]["effectsVolume"], 100) << "already at the top";
}

TEST(SettingsScreen, AKeyIsChangedByPressingItEscapeCancelsAndResetRestoresTheDefaults) {
  TempDir dir;
  const std::string keys = "Canvas/SettingsPanel/Controls/";
  // Three rebindings in one run: a free key for Punch, a cancelled change of Crouch, and for
  // player 2's Forwards a key that player 1 already uses.
  GameRun bound = runGame(dir, kCloseMoreGames + "tap SettingsButton\ntap " + kRows + "Keys/Value\n" +
                                   "tap " + keys + "P1/Punch/Value\nkey down J\nwait 0.1\nkey up J\n" +
                                   "tap " + keys + "P1/Crouch/Value\nkey down Escape\nwait 0.1\n" +
                                   "key up Escape\n" + "tap " + keys + "P2/Forwards/Value\n" +
                                   "key down D\nwait 0.1\nkey up D\nwait 0.1\nquit\n");
  ASSERT_EQ(bound.process.exitCode, 0) << bound.process.err;
  // Player 2 took player 1's forwards key, so player 1 has player 2's old one.
  EXPECT_EQ(bound.dump["preferences"]["keysPlayer1"], "Left,A,J,G,S");
  EXPECT_EQ(bound.dump["preferences"]["keysPlayer2"], "D,Right,K,L,Down");
  EXPECT_EQ(bound.text(keys + "P1/Punch/Value/Label"), "J");
  EXPECT_EQ(bound.text(keys + "P1/Crouch/Value/Label"), "S") << "Escape kept the old key";
  EXPECT_TRUE(bound.shown("Canvas/SettingsPanel/Controls"))
      << "Escape while waiting for a key leaves the page open";
  // The cancelled change and the completed ones must all have stopped listening, or the next key
  // pressed would be taken as a new binding.
  EXPECT_EQ(bound.settings()["waitingForKey"], false);

  // Starts from the changed keys that the run before stored in the same folder, so there is
  // something to reset.
  GameRun reset = runGame(dir, kCloseMoreGames + "tap SettingsButton\ntap " + kRows + "Keys/Value\n" +
                                   "tap " + keys + "Reset\nkey down Escape\nwait 0.1\nkey up Escape\n" +
                                   "wait 0.1\nquit\n");
  ASSERT_EQ(reset.process.exitCode, 0) << reset.process.err;
  EXPECT_EQ(reset.dump["preferences"]["keysPlayer1"], "");
  EXPECT_EQ(reset.dump["preferences"]["keysPlayer2"], "");
  EXPECT_FALSE(reset.shown("Canvas/SettingsPanel/Controls"))
      << "the back key leaves the key page for the settings";
  EXPECT_TRUE(reset.shown("Canvas/SettingsPanel/Panel"));
}

TEST(SettingsScreen, TapToHoldLatchesTheOnScreenCrouchButtonUntilTheNextTap) {
  TempDir dir;
  std::filesystem::create_directories(dir / "data");
  {
    // The option is stored beforehand instead of tapped in the settings. The inner scope closes
    // the store before the game opens the same file.
    rb::PrefStore store(dir / "data" / "prefs.db");
    store.setInt("holdToToggle", 1);
    ASSERT_TRUE(store.flush());
  }
  // The wait of 0.7 outlasts the delay before the arena screen appears, and the wait of 4 lets the
  // match get going before the button is tapped.
  const std::string toMatch = kCloseMoreGames + "tap TwoPlayers\ntap P1Select\ntap P2Select\nwait 0.7\n"
                                            "tap Play\nwait 4\n";
  const std::string crouch = "Canvas/UI/Buttons/P1Crouch";
  GameRun held = runGame(dir, toMatch + "tap P1Crouch\nwait 0.5\nquit\n");
  ASSERT_EQ(held.process.exitCode, 0) << held.process.err;
  ASSERT_EQ(held.dump["scene"], "VSMode");
  // Stops the test before the null pointer is dereferenced on the next line.
  ASSERT_NE(held.object(crouch), nullptr);
  // The tap pressed and released the button well before the dump, so it can still read as pressed
  // only because it latched.
  EXPECT_EQ((*held.object(crouch))["button"]["pressed"], true) << "a tap holds the button";

  // Plays the whole way into a new match again, because a latched button does not carry over from
  // the run before.
  GameRun let = runGame(dir, toMatch + "tap P1Crouch\nwait 0.5\ntap P1Crouch\nwait 0.5\nquit\n");
  ASSERT_EQ(let.process.exitCode, 0) << let.process.err;
  EXPECT_EQ((*let.object(crouch))["button"]["pressed"], false) << "the second tap lets go";
}

// Every text on screen in a dump is translated by the catalogue, apart from names and figures
// that read the same in every language.
void expectEveryTextTranslated(const GameRun& run, const rb::UiCatalogue& french) {
  // Texts that may look the same in French, compared whole: a longer text that merely contains one
  // of them is still checked.
  const std::set<std::string> same = {"RAGBOX", "VS", "f", "+", "-", "Score", "Double", "FRANÇAIS"};
  // Counts the texts that were really compared, so that a dump with few or no texts cannot pass
  // for a translated screen.
  int checked = 0;
  for (const auto& o : run.dump["objects"]) {
    if (!o.contains("text")) continue;
    const std::string text = o["text"];
    const std::string path = o["path"];
    // Fighter and arena names are names; numbers and percentages are figures.
    if (text.empty() || same.count(text) || path.find("/Pages/") != std::string::npos ||
        text.find_first_not_of("0123456789%") == std::string::npos)
      continue;
    ++checked;
    // The catalogue is process-wide state held by pointer, so it is set just for this call and
    // cleared again. Left in place, it would point at a dead object once the caller's catalogue is
    // gone.
    rb::setUiCatalogue(&french);
    const std::string shown = rb::translateUiText(text);
    rb::setUiCatalogue(nullptr);
    // The dump's text field holds the English source text. If translating it changes nothing, the
    // catalogue does not cover it.
    EXPECT_NE(shown, text) << path << " shows '" << text << "' untranslated";
    // The dump's shown field is what the game itself displayed. It must match the translation made
    // here from the same catalogue, which catches a text that has an entry but is drawn
    // untranslated.
    EXPECT_EQ(o.value("shown", std::string()), shown) << path;
  }
  EXPECT_GE(checked, 4);
}

TEST(SettingsScreen, TheLanguageSwitchTranslatesEveryTextOfTheHomeScreenAndTheMatch) {
  rb::UiCatalogue french;
  std::string error;
  // Loads the same catalogue file that the game ships, so a text missing from it fails the checks
  // below.
  ASSERT_TRUE(Languages::loadCatalogue(ragbox::test::assetDir() / "lang" / "fr.json", french, error))
      << error;
  TempDir dir;
  // One tap on the language row goes from English to French, and the dump is taken with the
  // settings screen still open.
  GameRun home = runGame(dir, kCloseMoreGames + "tap SettingsButton\ntap " + kRows +
                                  "Language/Value\nwait 0.1\nquit\n");
  ASSERT_EQ(home.process.exitCode, 0) << home.process.err;
  EXPECT_EQ(home.dump["preferences"]["language"], "fr");
  EXPECT_EQ(home.text(kRows + "Language/Value/Label"), "FRANÇAIS");
  expectEveryTextTranslated(home, french);

  // Taps nothing, so the cross-promotion panel stays open and its texts are checked too. The
  // language now comes from the store.
  GameRun closed = runGame(dir, "wait 0.3\nquit\n");
  ASSERT_EQ(closed.process.exitCode, 0) << closed.process.err;
  expectEveryTextTranslated(closed, french);
  GameRun match = runGame(dir, kCloseMoreGames + "tap TwoPlayers\ntap P1Select\ntap P2Select\n"
                                             "wait 0.7\ntap Play\nwait 4\ntap Pause\nquit\n");
  ASSERT_EQ(match.process.exitCode, 0) << match.process.err;
  ASSERT_EQ(match.dump["scene"], "VSMode");
  expectEveryTextTranslated(match, french);
  // The log stays in English.
  EXPECT_EQ(match.process.err.find("Pause"), std::string::npos);
}

TEST(LanguageCatalogue, BadCataloguesAreRefusedNamingTheFileAndField) {
  // A catalogue's whole text, and the part of the error message that tells a translator what to
  // mend.
  struct Case {
    const char* text;
    const char* expected;
  };
  // Each case breaks one rule: the wrong kind of document, a missing field, English itself, a
  // translation that is not a string, and one that drops the {} placeholder, so that "{} FPS"
  // would lose its number as "IPS".
  const std::vector<Case> cases = {
      {"[1]", "not a JSON object"},
      {"{\"name\": \"X\", \"texts\": {}}", "'language'"},
      {"{\"language\": \"xx\", \"texts\": {}}", "'name'"},
      {"{\"language\": \"en\", \"name\": \"E\", \"texts\": {}}", "needs no catalogue"},
      {"{\"language\": \"xx\", \"name\": \"X\"}", "'texts'"},
      {"{\"language\": \"xx\", \"name\": \"X\", \"texts\": {\"YES\": 3}}", "texts['YES']"},
      {"{\"language\": \"xx\", \"name\": \"X\", \"texts\": {\"{} FPS\": \"IPS\"}}", "{}"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ragbox::test::writeFile(dir / "xx.json", c.text);
    // A new catalogue and error for each case, so a message left by the case before cannot satisfy
    // the checks.
    rb::UiCatalogue catalogue;
    std::string error;
    EXPECT_FALSE(Languages::loadCatalogue(dir / "xx.json", catalogue, error));
    EXPECT_NE(error.find("xx.json"), std::string::npos) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

// The layer a text belongs to: texts of one panel must not overlap, while a dialog's texts lie
// over the screen below it by design.
std::string layerOf(const std::string& path) {
  // Keeps the first two parts of the path: "Canvas/SettingsPanel/Panel/Music/Value" gives
  // "Canvas/SettingsPanel". A path with fewer than two slashes is returned whole, as substr with
  // npos takes everything.
  const std::size_t first = path.find('/');
  const std::size_t second = first == std::string::npos ? first : path.find('/', first + 1);
  return path.substr(0, second);
}

TEST(SettingsScreen, LargestTextStaysInsideItsRectanglesWithoutOverlapsAtSmallAndLargeScreens) {
  const std::vector<std::pair<int, int>> sizes = {{800, 600}, {1920, 1080}};
  // Each entry is a name for the failure message and the steps that open the screen.
  const std::vector<std::pair<const char*, std::string>> screens = {
      {"home", kCloseMoreGames},
      {"settings", kCloseMoreGames + "tap SettingsButton\n"},
      {"keys", kCloseMoreGames + "tap SettingsButton\ntap " + kRows + "Keys/Value\n"},
      {"match paused",
       kCloseMoreGames + "tap TwoPlayers\ntap P1Select\ntap P2Select\nwait 0.7\ntap Play\nwait 4\n"
                     "tap Pause\n"},
  };
  for (const auto& [width, height] : sizes) {
    for (const auto& [name, steps] : screens) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(width) + "x" + std::to_string(height));
      TempDir dir;
      std::filesystem::create_directories(dir / "data");
      {
        rb::PrefStore store(dir / "data" / "prefs.db");
        // The largest text size, stored beforehand so that the layout uses it from the first
        // frame.
        store.setInt("textSize", 150);
        store.setString("language", "fr");  // the longer texts
        ASSERT_TRUE(store.flush());
      }
      // The screen size is set before the other steps, so every panel they open is laid out for
      // it.
      GameRun run = runGame(dir, "screen " + std::to_string(width) + " " + std::to_string(height) +
                                     "\n" + steps + "wait 0.1 real\nquit\n");
      ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
      // Without this check a rejected text size would let the test pass on text of ordinary size.
      ASSERT_FLOAT_EQ(run.dump["ui"]["text_scale"].get<float>(), 1.5f);
      const rb::Json& texts = run.dump["ui"]["texts"];
      ASSERT_GT(texts.size(), 3u);
      // Allows for rounding at the edges, so texts that just touch do not count as spilling or
      // overlapping.
      constexpr float slack = 1.0f;
      for (const auto& t : texts) {
        const auto& box = t["box"];
        const auto& drawn = t["drawn"];
        // Both are four numbers, the low corner first and the high corner after it, so the drawn
        // text must start no earlier than its box and end no later, on both axes.
        EXPECT_TRUE(drawn[0] >= box[0].get<float>() - slack && drawn[1] >= box[1].get<float>() - slack &&
                    drawn[2] <= box[2].get<float>() + slack && drawn[3] <= box[3].get<float>() + slack)
            << t["path"] << " spills out of its rectangle: " << t;
      }
      // The inner loop starts after i, so each pair is compared once and no text is compared with
      // itself.
      for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
          const auto& a = texts[i];
          const auto& b = texts[j];
          if (layerOf(a["path"]) != layerOf(b["path"])) continue;
          const auto& p = a["drawn"];
          const auto& q = b["drawn"];
          // Two rectangles are apart if one ends before the other begins on either axis. One from
          // 10 to 50 and one from 49 to 90 still pass, as 50 <= 49 + 1.
          const bool apart = p[2].get<float>() <= q[0].get<float>() + slack ||
                             q[2].get<float>() <= p[0].get<float>() + slack ||
                             p[3].get<float>() <= q[1].get<float>() + slack ||
                             q[3].get<float>() <= p[1].get<float>() + slack;
          EXPECT_TRUE(apart) << a["path"] << " overlaps " << b["path"];
        }
    }
  }
}

TEST(SettingsScreen, APadButtonIsChangedByPressingItAndThenDrivesTheAction) {
  TempDir dir;
  const std::string keys = "Canvas/SettingsPanel/Controls/";
  // The same button is given to two actions in turn, first crouch and then punch, to show what
  // becomes of the action that loses it.
  GameRun bound = runGame(dir, kCloseMoreGames + "tap SettingsButton\ntap " + kRows + "Keys/Value\n" +
                                   "tap " + keys + "P1/Crouch/Pad\npad 1 x down\nwait 0.1\n" +
                                   "pad 1 x up\nwait 0.1\n" + "tap " + keys +
                                   "P1/Punch/Pad\npad 1 x down\nwait 0.1\npad 1 x up\nwait 0.1\nquit\n");
  ASSERT_EQ(bound.process.exitCode, 0) << bound.process.err;
  // X went to crouch, then to punch: crouch takes punch's old button in exchange.
  EXPECT_EQ(bound.dump["preferences"]["padPlayer1"], "x,b,right_shoulder,a");
  EXPECT_EQ(bound.text(keys + "P1/Punch/Pad/Label"), "PAD X");
  EXPECT_EQ(bound.text(keys + "P1/Crouch/Pad/Label"), "PAD A");

  // In a match the new button holds the crouch button down and the old one no longer does.
  const std::string toMatch = kCloseMoreGames + "tap TwoPlayers\ntap P1Select\ntap P2Select\nwait 0.7\n"
                                            "tap Play\nwait 4\n";
  // The button goes down and is not released, so it is still held when the dump is written.
  GameRun fresh = runGame(dir, toMatch + "pad 1 a down\nwait 0.2\nquit\n");
  ASSERT_EQ(fresh.process.exitCode, 0) << fresh.process.err;
  EXPECT_EQ((*fresh.object("ScriptManager"))["MatchKeys"]["held"], rb::Json::array({"p1Crouch"}));
  // Left shoulder was the crouch button before the change. Holding it now must leave the list of
  // held keys empty.
  GameRun old = runGame(dir, toMatch + "pad 1 left_shoulder down\nwait 0.2\nquit\n");
  ASSERT_EQ(old.process.exitCode, 0) << old.process.err;
  EXPECT_EQ((*old.object("ScriptManager"))["MatchKeys"]["held"], rb::Json::array());
}

TEST(SettingsScreen, DamagedStoredSettingsReadAsTheirDefaultsWithALogLine) {
  struct Case {
    // The stored key and the field in the dump can have different names, as with renderQuality and
    // quality, so a case carries both.
    const char* key;
    rb::PrefStore::Value stored;
    const char* settingField;
    rb::Json expected;
  };
  // Values out of range on either side, between two steps, of the wrong type or not among the
  // choices all give the default. They are not moved to the nearest valid value: 250 and 55 both
  // read as 100, and so does -5.
  const std::vector<Case> cases = {
      {"musicVolume", 250, "musicVolume", 100},
      {"effectsVolume", -5, "effectsVolume", 100},
      {"musicVolume", 55, "musicVolume", 100},  // between the steps
      {"textSize", 110, "textSize", 100},
      {"textSize", std::string("big"), "textSize", 100},  // wrong type
      {"highContrast", 7, "highContrast", 0},
      {"vsync", -1, "vsync", 1},
      {"renderQuality", std::string("ultra"), "quality", "medium"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TempDir dir;
    std::filesystem::create_directories(dir / "data");
    {
      rb::PrefStore store(dir / "data" / "prefs.db");
      // The setter follows the type held in the case, which is how a string gets stored under a
      // key that should hold a number.
      if (const int* i = std::get_if<int>(&c.stored)) {
        store.setInt(c.key, *i);
      } else {
        store.setString(c.key, std::get<std::string>(c.stored));
      }
      ASSERT_TRUE(store.flush());
    }
    // No settings screen is opened: the stored values are read and checked as the game starts.
    GameRun run = runGame(dir, "wait 0.2\nquit\n");
    ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
    EXPECT_EQ(run.settings()[c.settingField], c.expected);
    // The log has to name the key, or a player whose setting was dropped could not tell which one
    // it was.
    EXPECT_NE(run.process.err.find(c.key), std::string::npos) << run.process.err;
  }
}

}  // namespace
