#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"

struct Mix_Chunk;

namespace rb {

class AudioSource;

// A sound loaded once and shared by every source that plays it.
class AudioClip {
 public:
  AudioClip(std::string name, Mix_Chunk* chunk, double seconds);
  ~AudioClip();
  AudioClip(const AudioClip&) = delete;
  AudioClip& operator=(const AudioClip&) = delete;

  const std::string& name() const { return name_; }
  double seconds() const { return seconds_; }
  // Null when no audio device could be opened: the clip then still has its length, so sources
  // keep time as if they played it.
  Mix_Chunk* chunk() const { return chunk_; }

 private:
  std::string name_;
  Mix_Chunk* chunk_;
  double seconds_;
};
using AudioClipRef = std::shared_ptr<const AudioClip>;

// Music and sound effects are mixed as two groups with their own volume.
enum class AudioGroup { Effects, Music };
const char* audioGroupName(AudioGroup group);

struct AudioConfig {
  // Clips are "<name>.wav" files in this folder.
  std::filesystem::path clipFolder;
  // SDL's dummy output: the mixer runs and every source keeps its playing state and time as
  // with a sound card, but nothing is heard. The mixer's own tests use it.
  bool dummyDevice = true;
  // No output at all, not even the dummy one: clips are read only for their length and
  // sources keep time without a mixer. Headless runs and the lab tools use it, so they start
  // no audio thread and never wait for one to wind down at exit.
  bool noDevice = false;
};

// The audio device and mixer, the clip cache and the clock of every audio source.
//
// A source's playing state and position follow the engine's unscaled clock (real time in a
// window, the fed frame time in a headless run), so a headless run that races ahead of real
// time still reports exactly what a player would hear at that moment of the game, and runs
// with the same inputs report the same. Time scale does not slow sound: music keeps playing
// through slow motion and pause.
class AudioSystem : public Subsystem {
 public:
  explicit AudioSystem(AudioConfig config);
  ~AudioSystem() override;
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  bool deviceOpen() const { return deviceOpen_; }
  const std::string& driver() const { return driver_; }
  const std::filesystem::path& clipFolder() const { return config_.clipFolder; }

  // A clip of the clip folder by name, loaded on first use. Null, with the reason in error,
  // when there is no such file or it is not a sound the mixer can read.
  AudioClipRef clip(std::string_view name, std::string* error = nullptr);
  // Loads a clip from any file under a name of its own (tests, tools).
  AudioClipRef loadClip(std::string name, const std::filesystem::path& file, std::string& error);

  void setGroupVolume(AudioGroup group, float volume);
  float groupVolume(AudioGroup group) const;

  std::size_t sourceCount() const { return sources_.size(); }
  const std::vector<AudioSource*>& sources() const { return sources_; }

  void onRender(Engine& engine) override;
  void dumpState(Json& root) const override;

 private:
  friend class AudioSource;
  void addSource(AudioSource& source);
  void removeSource(AudioSource& source);
  int acquireChannel();
  void releaseChannel(int channel);

  AudioConfig config_;
  bool deviceOpen_ = false;
  bool sdlAudio_ = false;
  std::string driver_;
  int frequency_ = 0;
  int channels_ = 0;
  int bytesPerSample_ = 0;
  std::map<std::string, AudioClipRef, std::less<>> clips_;
  std::vector<AudioSource*> sources_;
  std::vector<bool> channelUsed_;
  float groupVolume_[2] = {1.0f, 1.0f};
};

}  // namespace rb
