#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "platform/audio/audio_source.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/templates.h"
#include "support/test_support.h"

namespace {

using ragbox::test::TempDir;

// A plain tone of the given length, as 16-bit mono PCM.
void writeTone(const std::filesystem::path& file, double seconds, double hz = 440.0) {
  const int rate = 22050;
  const auto count = static_cast<std::uint32_t>(seconds * rate);
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + count * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(count * 2);
  for (std::uint32_t i = 0; i < count; ++i)
    u16(static_cast<std::uint16_t>(
        static_cast<std::int16_t>(std::sin(2 * 3.14159265 * hz * i / rate) * 12000)));
}

class AudioTest : public ::testing::Test {
 protected:
  AudioTest() {
    writeTone(clips / "half.wav", 0.5);
    writeTone(clips / "other.wav", 0.3, 660.0);
    writeFile(clips / "broken.wav", "not a sound");
    rb::AudioConfig config;
    config.clipFolder = clips.path();
    config.dummyDevice = true;
    audio = std::make_unique<rb::AudioSystem>(config);
    engine = std::make_unique<rb::Engine>();
    engine->addSubsystem(*audio);
    rb::registerAudioComponents(registry);
    templates = std::make_unique<rb::TemplateLibrary>(registry);
    engine->setTemplates(templates.get());
  }
  ~AudioTest() override { engine.reset(); }

  static void writeFile(const std::filesystem::path& f, const std::string& text) {
    ragbox::test::writeFile(f, text);
  }
  rb::AudioSource& source(const std::string& clip) {
    rb::SceneObject& o = engine->createObject("Speaker");
    auto& s = o.addComponent<rb::AudioSource>();
    s.setClip(audio->clip(clip));
    return s;
  }
  // Frames of a sixteenth of a second, which add up without rounding.
  void frames(int n, double seconds = 0.0625) {
    for (int i = 0; i < n; ++i) engine->tick(seconds);
  }

  TempDir clips;
  std::unique_ptr<rb::AudioSystem> audio;
  rb::ComponentRegistry registry;
  std::unique_ptr<rb::TemplateLibrary> templates;
  std::unique_ptr<rb::Engine> engine;
};

TEST_F(AudioTest, TheDummyOutputPlaysAndClipsKeepTheirLength) {
  ASSERT_TRUE(audio->deviceOpen());
  EXPECT_EQ(audio->driver(), "dummy");
  auto clip = audio->clip("half");
  ASSERT_TRUE(clip);
  EXPECT_NEAR(clip->seconds(), 0.5, 0.001);
  EXPECT_EQ(audio->clip("half"), clip) << "a clip is loaded once and shared";
  std::string error;
  EXPECT_FALSE(audio->clip("missing", &error));
  EXPECT_NE(error.find("missing.wav"), std::string::npos);
  EXPECT_FALSE(audio->clip("broken", &error));
  EXPECT_NE(error.find("broken.wav"), std::string::npos);
  EXPECT_FALSE(audio->clip("../half", &error));
}

TEST_F(AudioTest, APlayedClipStopsAfterItsLengthOfRealTime) {
  rb::AudioSource& s = source("half");
  frames(2);
  s.play();
  EXPECT_TRUE(s.isPlaying());
  EXPECT_TRUE(s.mixerPlaying());
  // The clip ends when half a second of frames has passed since it started.
  frames(6);
  EXPECT_TRUE(s.isPlaying());
  EXPECT_EQ(s.time(), 0.375);
  frames(2);
  EXPECT_FALSE(s.isPlaying());
  EXPECT_FALSE(s.mixerPlaying());
  // Time scale does not slow sound.
  engine->setTimeScale(0.0);
  s.play();
  frames(6);
  EXPECT_TRUE(s.isPlaying());
  frames(2);
  EXPECT_FALSE(s.isPlaying());
}

TEST_F(AudioTest, LoopingMutingAndVolume) {
  rb::AudioSource& s = source("half");
  s.setLoop(true);
  s.play();
  frames(26);
  EXPECT_TRUE(s.isPlaying());
  EXPECT_EQ(s.time(), 0.125);
  // Muting keeps the clip going silently.
  s.setMute(true);
  frames(4);
  EXPECT_TRUE(s.isPlaying());
  EXPECT_TRUE(s.mixerPlaying());
  s.setMute(false);
  s.setVolume(3.0f);
  EXPECT_FLOAT_EQ(s.volume(), 1.0f);
  s.setVolume(-1.0f);
  EXPECT_FLOAT_EQ(s.volume(), 0.0f);
  // Looping turned off lets the clip end at the end of its current turn.
  s.setLoop(false);
  frames(2);
  EXPECT_FALSE(s.isPlaying());
  s.stop();
  EXPECT_EQ(s.time(), 0.0);
}

TEST_F(AudioTest, BindingAnotherClipStopsTheSourceButTheSameClipDoesNot) {
  rb::AudioSource& s = source("half");
  s.play();
  frames(4);
  s.setClip(audio->clip("half"));
  EXPECT_TRUE(s.isPlaying());
  EXPECT_EQ(s.time(), 0.25);
  s.setClip(audio->clip("other"));
  EXPECT_FALSE(s.isPlaying());
  // Playing again restarts from the beginning.
  s.play();
  frames(4);
  s.play();
  EXPECT_EQ(s.time(), 0.0);
  EXPECT_EQ(s.playCount(), 3u);
}

TEST_F(AudioTest, PlayOnAwakeStartsOnEveryActivationAndDeactivationStops) {
  ASSERT_TRUE(templates->addFromText("Speaker", R"({"active": false, "components": [
      {"type": "AudioSource", "clip": "half", "playOnAwake": true, "group": "music"}]})"));
  rb::SceneObject* o = engine->instantiate("Speaker");
  ASSERT_NE(o, nullptr);
  auto* s = o->getComponent<rb::AudioSource>();
  EXPECT_FALSE(s->isPlaying());
  o->setActive(true);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_EQ(s->playCount(), 1u);
  o->setActive(false);
  EXPECT_FALSE(s->isPlaying());
  o->setActive(true);
  EXPECT_EQ(s->playCount(), 2u);
  EXPECT_EQ(s->group(), rb::AudioGroup::Music);
  // A source marked not to start by itself never does.
  ASSERT_TRUE(templates->addFromText("Quiet", R"({"components": [
      {"type": "AudioSource", "clip": "half"}]})"));
  EXPECT_FALSE(engine->instantiate("Quiet")->getComponent<rb::AudioSource>()->isPlaying());
}

TEST_F(AudioTest, BadSourceFieldsRefuseTheTemplateNamingTheField) {
  struct Case {
    const char* fields;
    const char* message;
  } cases[] = {
      {R"("clip": "nothing")", "AudioSource.clip"},
      {R"("clip": "half", "volume": 2)", "AudioSource.volume"},
      {R"("clip": "half", "group": "voices")", "AudioSource.group"},
  };
  for (const Case& c : cases) {
    rb::log::clearRecentLines();
    ASSERT_TRUE(templates->addFromText(
        "Bad", std::string(R"({"components": [{"type": "AudioSource", )") + c.fields + "}]}"));
    EXPECT_EQ(engine->instantiate("Bad"), nullptr) << c.fields;
    bool said = false;
    for (const auto& line : rb::log::recentLines())
      said = said || line.text.find(c.message) != std::string::npos;
    EXPECT_TRUE(said) << c.fields;
  }
}

TEST_F(AudioTest, GroupVolumeScalesItsSourcesOnly) {
  rb::AudioSource& music = source("half");
  music.setGroup(rb::AudioGroup::Music);
  audio->setGroupVolume(rb::AudioGroup::Music, 0.5f);
  EXPECT_FLOAT_EQ(audio->groupVolume(rb::AudioGroup::Music), 0.5f);
  EXPECT_FLOAT_EQ(audio->groupVolume(rb::AudioGroup::Effects), 1.0f);
  rb::Json root;
  audio->dumpState(root);
  EXPECT_EQ(root["audio"]["music_volume"], 0.5f);
}

// Headless runs open no output at all; their sources must still keep the clips' time, and the
// state dump says there is no device.
TEST(NoAudioDevice, SourcesKeepTimeFromTheClipLengths) {
  TempDir clips;
  writeTone(clips / "half.wav", 0.5);
  rb::AudioConfig config;
  config.clipFolder = clips.path();
  config.noDevice = true;
  rb::AudioSystem audio(config);
  EXPECT_FALSE(audio.deviceOpen());
  rb::Engine engine;
  engine.addSubsystem(audio);
  rb::ComponentRegistry registry;
  rb::registerAudioComponents(registry);
  rb::TemplateLibrary templates(registry);
  engine.setTemplates(&templates);
  auto clip = audio.clip("half");
  ASSERT_TRUE(clip);
  EXPECT_NEAR(clip->seconds(), 0.5, 0.001);
  auto& s = engine.createObject("Speaker").addComponent<rb::AudioSource>();
  s.setClip(clip);
  s.play();
  for (int i = 0; i < 6; ++i) engine.tick(0.0625);
  EXPECT_TRUE(s.isPlaying());
  EXPECT_FALSE(s.mixerPlaying());
  for (int i = 0; i < 2; ++i) engine.tick(0.0625);
  EXPECT_FALSE(s.isPlaying());
  rb::Json root;
  audio.dumpState(root);
  EXPECT_EQ(root["audio"]["device_open"], false);
  EXPECT_EQ(root["audio"]["driver"], "none");
}

#ifdef __linux__
// Whether the sound mixer's library is mapped into this process.
bool mixerLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libSDL2_mixer") != std::string::npos) return true;
  return false;
}

// A run without a sound device never loads the mixer and its codec libraries; the first
// device to open loads it. (Each test runs in a process of its own.)
TEST(NoAudioDevice, LeavesTheMixerUnloadedUntilADeviceOpens) {
  rb::AudioConfig config;
  config.noDevice = true;
  { rb::AudioSystem silent(config); }
  EXPECT_FALSE(mixerLoaded());
  config.noDevice = false;
  config.dummyDevice = true;
  rb::AudioSystem audio(config);
  EXPECT_TRUE(audio.deviceOpen());
  EXPECT_TRUE(mixerLoaded());
}
#endif

// The build's own clips: every one the game names exists and has the length of what it is.
TEST(GeneratedSounds, EveryClipIsThereWithAFittingLength) {
  rb::AudioConfig config;
  config.clipFolder = RAGBOX_TEST_SOUND_DIR;
  rb::AudioSystem audio(config);
  struct Case {
    const char* name;
    double shortest;
    double longest;
  } cases[] = {
      {"click", 0.01, 0.1},    {"punch_thrown", 0.15, 0.5}, {"arm_hit", 0.08, 0.4},
      {"body_hit", 0.15, 0.6}, {"home_music", 10.0, 40.0},  {"match_music", 10.0, 40.0},
  };
  for (const Case& c : cases) {
    std::string error;
    auto clip = audio.clip(c.name, &error);
    ASSERT_TRUE(clip) << c.name << ": " << error;
    EXPECT_GE(clip->seconds(), c.shortest) << c.name;
    EXPECT_LE(clip->seconds(), c.longest) << c.name;
  }
}

}  // namespace

// A window's audio system opens its device on a thread: until it is open, clips are read for
// their length and sources keep time; once it is, the clips can be mixed and the music that
// was started before is heard. Whether a sound card or the dummy output answers, a device is
// open in the end.
TEST(DeviceOpenedInTheBackground, WhatStartedBeforeItOpenedIsHeardOnceItIs) {
  TempDir clips;
  writeTone(clips / "half.wav", 0.5);
  rb::AudioConfig config;
  config.clipFolder = clips.path();
  config.dummyDevice = false;
  config.openInBackground = true;
  rb::AudioSystem audio(config);
  rb::Engine engine;
  engine.addSubsystem(audio);
  rb::ComponentRegistry registry;
  rb::registerAudioComponents(registry);
  rb::TemplateLibrary templates(registry);
  engine.setTemplates(&templates);

  auto clip = audio.clip("half");
  ASSERT_TRUE(clip);
  EXPECT_NEAR(clip->seconds(), 0.5, 0.001);
  auto& music = engine.createObject("Speaker").addComponent<rb::AudioSource>();
  music.setClip(clip);
  music.setLoop(true);
  music.play();

  audio.adoptOpenedDevice(/*wait=*/true);
  ASSERT_TRUE(audio.deviceOpen());
  EXPECT_FALSE(audio.deviceOpening());
  EXPECT_NE(clip->chunk(), nullptr);
  EXPECT_TRUE(music.isPlaying());
  EXPECT_TRUE(music.mixerPlaying());
  // A clip asked for after the opening is loaded for the device directly.
  writeTone(clips / "later.wav", 0.25);
  auto later = audio.clip("later");
  ASSERT_TRUE(later);
  EXPECT_NE(later->chunk(), nullptr);
}
