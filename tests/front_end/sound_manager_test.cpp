/*
 * Runs the sound manager and the toast inside a real engine and audio system and checks them
 * through their public state. A test creates its object once the fixture has loaded HomeScene,
 * then steps time with frames(), because track changes, delayed starts and timed hides need engine
 * ticks. Both components publish themselves through a static current pointer that outlives the
 * engine, so the fixture clears it after each test. Preferences are likewise reached through a
 * process-wide pointer, here to the fixture's own store.
 */
#include "front_end/sound_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "front_end/front_end.h"
#include "front_end/toast.h"
#include "game_state/pref_keys.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_source.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/storage/pref_store.h"
#include "platform/core/templates.h"
#include "platform/ui/ui.h"
#include "support/test_support.h"

namespace {

// The real sound manager template with the build's clips, in a run whose scenes are empty.
class SoundManagerTest : public ::testing::Test {
 protected:
  // Component types are registered before the template library is built and filled, so they are
  // already known when a template is read or instantiated.
  SoundManagerTest() {
    rb::setPreferences(&prefs);
    rb::AudioConfig config;
    config.clipFolder = RAGBOX_TEST_SOUND_DIR;
    audio = std::make_unique<rb::AudioSystem>(config);
    engine = std::make_unique<rb::Engine>();
    engine->addSubsystem(*audio);
    rb::registerUiComponents(registry);
    rb::registerAudioComponents(registry);
    ragbox::front_end::registerComponents(registry);
    templates = std::make_unique<rb::TemplateLibrary>(registry);
    engine->setTemplates(templates.get());
    const auto file = ragbox::test::assetDir() / "templates" / "SoundManager.json";
    // EXPECT_ and not ASSERT_, since gtest's fatal assertions return from the function and cannot
    // be used in a constructor.
    EXPECT_TRUE(
        templates->addFromText("SoundManager", ragbox::test::readFile(file), file.string()));
    // The scene functions build nothing and report success; the scene's name alone decides which
    // track the tests expect.
    for (const char* scene : {"HomeScene", "SingleMode", "VSMode"})
      engine->registerScene(scene, [](rb::Engine&) { return true; });
    engine->loadSceneNow("HomeScene");
  }
  ~SoundManagerTest() override {
    // The engine goes first, while the preferences and the audio system still exist. The statics
    // are reset last, when no component is left to change them.
    engine.reset();
    rb::setPreferences(nullptr);
    SoundManager::resetStatics();
    Toast::resetStatics();
  }

  // What the home screen does on the first visit of a run.
  SoundManager& makeSoundObject() {
    rb::SceneObject* sound = engine->instantiate("SoundManager");
    EXPECT_NE(sound, nullptr);
    sound->setName("Sound");
    // Lets the object outlive scene loads; the scene test expects current to be this same object
    // after three of them.
    sound->setSurvivesLoads(true);
    return *sound->getComponent<SoundManager>();
  }
  // One tick is 1/16 s, which a double holds exactly, so sums of ticks can be compared with
  // EXPECT_EQ: 32 ticks are exactly 2.0.
  void frames(int n) {
    for (int i = 0; i < n; ++i) engine->tick(0.0625);
  }
  std::size_t sourceCount(const SoundManager& m) {
    return m.object().getComponents<rb::AudioSource>().size();
  }

  rb::PrefStore prefs;
  std::unique_ptr<rb::AudioSystem> audio;
  rb::ComponentRegistry registry;
  std::unique_ptr<rb::TemplateLibrary> templates;
  std::unique_ptr<rb::Engine> engine;
};

TEST_F(SoundManagerTest, SoundOnStartsTheHomeTrackAtCreation) {
  SoundManager& m = makeSoundObject();
  EXPECT_EQ(SoundManager::current, &m);
  ASSERT_NE(m.BackGroundMusic, nullptr);
  EXPECT_TRUE(m.BackGroundMusic->isPlaying());
  EXPECT_EQ(m.BackGroundMusic->clip()->name(), "home_music");
  EXPECT_TRUE(m.BackGroundMusic->loop());
  EXPECT_FLOAT_EQ(m.BackGroundMusic->volume(), 0.2f);
  // The effect source does not exist until the first effect plays.
  EXPECT_EQ(m.audioSource, nullptr);
}

TEST_F(SoundManagerTest, SoundOffAtStartPlaysNothingUntilTurnedOn) {
  // Must come before the object is created, because the manager decides at creation whether to
  // start the music.
  PrefKeys::sound.set(0);
  SoundManager& m = makeSoundObject();
  frames(4);
  EXPECT_FALSE(m.BackGroundMusic->isPlaying());
  m.Play(0);
  EXPECT_EQ(m.audioSource, nullptr);
  // The one source is the music's: an effect refused while sound is off does not even create its
  // source.
  EXPECT_EQ(sourceCount(m), 1u);

  // Turning sound on stores 1 and starts the music within one frame step.
  m.isSound(true);
  // The fallback of -1 tells a stored value from a missing one.
  EXPECT_EQ(prefs.getInt("sound", -1), 1);
  EXPECT_FALSE(m.BackGroundMusic->isPlaying());
  frames(2);
  EXPECT_TRUE(m.BackGroundMusic->isPlaying());
  EXPECT_FALSE(m.BackGroundMusic->mute());

  // Turning it off mutes music and effects at once.
  m.Play(1);
  ASSERT_NE(m.audioSource, nullptr);
  m.isSound(false);
  EXPECT_EQ(prefs.getInt("sound", -1), 0);
  EXPECT_TRUE(m.BackGroundMusic->mute());
  EXPECT_TRUE(m.audioSource->mute());
  // With sound off an effect changes nothing.
  const auto plays = m.audioSource->playCount();
  m.Play(6);
  EXPECT_EQ(m.audioSource->playCount(), plays);
  EXPECT_EQ(m.audioSource->clip()->name(), "punch_thrown");
  // And back on: both unmuted, the music still going.
  m.isSound(true);
  EXPECT_FALSE(m.BackGroundMusic->mute());
  EXPECT_FALSE(m.audioSource->mute());
  EXPECT_TRUE(m.BackGroundMusic->isPlaying());
}

TEST_F(SoundManagerTest, EachEffectCutsOffTheLastAtItsOwnVolume) {
  SoundManager& m = makeSoundObject();
  m.Play(1);
  frames(2);
  EXPECT_TRUE(m.audioSource->isPlaying());
  EXPECT_GT(m.audioSource->time(), 0.0);
  m.Play(6);
  EXPECT_EQ(m.audioSource->clip()->name(), "body_hit");
  EXPECT_TRUE(m.audioSource->isPlaying());
  // Zero although the previous effect had already advanced: the shared source restarts with the
  // new clip.
  EXPECT_EQ(m.audioSource->time(), 0.0);
  EXPECT_FLOAT_EQ(m.audioSource->volume(), 0.1f);

  // All effects share one source, so each must set its own volume. Index 0 comes again at the end
  // to show the volume rising from 0.1 back to 0.2.
  struct Case {
    int index;
    const char* clip;
    float volume;
  } cases[] = {{0, "click", 0.2f},
               {1, "punch_thrown", 0.1f},
               {2, "arm_hit", 0.1f},
               {6, "body_hit", 0.1f},
               {0, "click", 0.2f}};
  for (const Case& c : cases) {
    m.Play(c.index);
    EXPECT_EQ(m.audioSource->clip()->name(), c.clip) << c.index;
    EXPECT_FLOAT_EQ(m.audioSource->volume(), c.volume) << c.index;
    EXPECT_FALSE(m.audioSource->loop());
  }
  // Music and one effect source, however many effects have played.
  EXPECT_EQ(sourceCount(m), 2u);
  EXPECT_FLOAT_EQ(m.BackGroundMusic->volume(), 0.2f);

  rb::log::clearRecentLines();
  // An unknown index is logged and leaves the last clip, the click from the table's end, in place.
  m.Play(42);
  EXPECT_EQ(m.audioSource->clip()->name(), "click");
  EXPECT_TRUE(ragbox::test::logContains("no sound at index 42"));
}

TEST_F(SoundManagerTest, TheMusicFollowsTheSceneFromTheStartOfEachTrack) {
  SoundManager& m = makeSoundObject();
  frames(32);
  EXPECT_EQ(m.BackGroundMusic->time(), 2.0);

  struct Step {
    const char* scene;
    const char* track;
    bool restarted;
  } steps[] = {{"SingleMode", "match_music", true},
               {"VSMode", "match_music", false},
               {"HomeScene", "home_music", true}};
  for (const Step& s : steps) {
    const double before = m.BackGroundMusic->time();
    engine->loadScene(s.scene);
    frames(1);  // the load happens at the end of this frame
    frames(1);  // the first frame step in the new scene binds its track
    ASSERT_EQ(SoundManager::current, &m) << "the sound manager survives the load";
    EXPECT_EQ(m.BackGroundMusic->clip()->name(), s.track) << s.scene;
    EXPECT_TRUE(m.BackGroundMusic->isPlaying()) << s.scene;
    if (s.restarted) {
      EXPECT_EQ(m.BackGroundMusic->time(), 0.0) << s.scene;
    } else {
      // Both match scenes share a track, so it plays on through the two frames: 2 x 0.0625 = 0.125
      // s.
      EXPECT_EQ(m.BackGroundMusic->time(), before + 0.125) << s.scene;
    }
    frames(8);
  }
  EXPECT_EQ(sourceCount(m), 1u);
}

TEST_F(SoundManagerTest, StopSoundMutesTheMusicAndPlayBackgroundMusicUnmutesIt) {
  SoundManager& m = makeSoundObject();
  m.StopSound();
  EXPECT_TRUE(m.BackGroundMusic->mute());
  // Muting does not stop the track; it keeps running silently.
  EXPECT_TRUE(m.BackGroundMusic->isPlaying());
  EXPECT_TRUE(m.callOperation("PlayBackgroundMusic"));
  EXPECT_FALSE(m.BackGroundMusic->mute());
}

class ToastTest : public SoundManagerTest {
 protected:
  // Toast is added last, so its group and its child label are already there when it is created.
  Toast& makeToast(const std::string& name) {
    rb::SceneObject& o = engine->createObject(name);
    o.addComponent<rb::UiGroup>();
    rb::SceneObject& label = engine->createObject("Message", &o);
    label.addComponent<rb::UiText>();
    return o.addComponent<Toast>();
  }
  float alpha(const Toast& t) { return t.opacity->alpha; }
};

// Hides are not cancelled by a later Show. The first is due at 1.5 s, tick 24; the second message
// appears at tick 16 and would be due at tick 40, yet it vanishes at tick 24 with the first one's
// hide.
TEST_F(ToastTest, ASecondMessageIsHiddenByTheFirstMessagesHide) {
  Toast& toast = makeToast("Toast");
  EXPECT_EQ(Toast::current, &toast);
  ASSERT_NE(toast.toast_Text, nullptr);
  EXPECT_EQ(alpha(toast), 0.0f) << "a new toast hides itself";

  toast.Show("first", 1.5f);
  EXPECT_EQ(alpha(toast), 1.0f);
  EXPECT_EQ(toast.toast_Text->text(), "first");
  frames(16);  // 1 s
  toast.Show("second", 1.5f);
  EXPECT_EQ(toast.toast_Text->text(), "second");
  frames(6);  // 1.375 s
  EXPECT_EQ(alpha(toast), 1.0f);
  frames(2);  // 1.5 s: the first message's hide
  EXPECT_EQ(alpha(toast), 0.0f);
  EXPECT_EQ(toast.toast_Text->text(), "second");
  toast.Show("third", 0.25f);
  // Four ticks are the 0.25 s asked for, so the hide falls on the last of them.
  frames(4);
  EXPECT_EQ(alpha(toast), 0.0f);
}

TEST_F(ToastTest, TheToastCreatedLastIsCurrentUntilItGoes) {
  Toast& first = makeToast("First");
  Toast& second = makeToast("Second");
  EXPECT_EQ(Toast::current, &second);
  engine->destroyImmediately(second.object());
  // A destroyed toast is never left behind as the current one.
  EXPECT_EQ(Toast::current, nullptr);
  (void)first;
}

}  // namespace
