#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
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
  friend class AudioSystem;
  std::string name_;
  Mix_Chunk* chunk_;
  double seconds_;
  // The file a clip read while the device was still opening came from; its mixer data is
  // loaded from it once the device is open.
  std::filesystem::path file_;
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
  // Opens the device on a thread of its own, so that a window's first frame does not wait for
  // it (opening a sound card can take a tenth of a second, and trying one that is not there
  // before falling back to the dummy output longer still). Until it is open, clips are read
  // for their length and sources keep time silently; the first frame after it opened gives
  // the clips their mixer data and starts the music that is meant to be playing.
  bool openInBackground = false;
};

struct AudioOpening;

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
  // True while a device opened in the background is not yet in use.
  bool deviceOpening() const { return opener_.joinable(); }
  // Takes over a device opened in the background once it is ready (every frame does this);
  // with wait, waits for the opening to end first.
  void adoptOpenedDevice(bool wait);
  // For the end of the process: the output is paused at once and the device is left for the
  // process's exit to reap, instead of being closed, which waits for the audio thread to play
  // out its buffers (several tens of milliseconds). Only for an audio system that lives until
  // the process ends.
  void leaveDeviceToProcessExit();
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
  void startOpening();
  void useOpenDevice();

  AudioConfig config_;
  bool deviceOpen_ = false;
  bool sdlAudio_ = false;
  bool leftToExit_ = false;
  std::thread opener_;
  std::shared_ptr<AudioOpening> opening_;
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
