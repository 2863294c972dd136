#pragma once

#include <cstdint>

#include "platform/audio/audio.h"
#include "platform/core/component.h"

namespace rb {

class ComponentRegistry;
class FieldReader;

// Plays one clip at a time on a mixer channel of its own. Fields in data files:
//   "clip": a clip name of the clip folder, "loop", "mute", "volume" (0 to 1),
//   "playOnAwake" (start whenever the source becomes active), "group" ("effects" or "music").
// Playing again restarts the clip; binding a different clip stops the source; muting keeps it
// playing silently, so unmuting picks up where the clip is now.
class AudioSource : public Behaviour {
 public:
  AudioSource() = default;
  ~AudioSource() override;

  void load(FieldReader& fields) override;
  void onAttached() override;
  void onDetached() override;
  void onCreate() override;
  void onEnable() override;
  void onDisable() override;
  void dumpState(Json& out) const override;
  // A sound is only for show, and game code adds sources as it needs them (a sound manager's
  // first effect of a fight): a saved step of an online match leaves them out, so going back
  // to a step from before the first sound is still going back to the same scene.
  bool keptInState() const override { return false; }

  const AudioClipRef& clip() const { return clip_; }
  void setClip(AudioClipRef clip);
  bool loop() const { return loop_; }
  void setLoop(bool loop);
  bool mute() const { return mute_; }
  void setMute(bool mute);
  float volume() const { return volume_; }
  void setVolume(float volume);
  bool playOnAwake() const { return playOnAwake_; }
  void setPlayOnAwake(bool play) { playOnAwake_ = play; }
  AudioGroup group() const { return group_; }
  void setGroup(AudioGroup group);

  void play();
  void stop();
  bool isPlaying() const { return playing_; }
  // Seconds into the clip.
  double time() const { return position_; }
  // How many times the clip has been started, for tests and the state dump.
  std::uint64_t playCount() const { return plays_; }
  // Whether the mixer itself is playing the channel (false without a device).
  bool mixerPlaying() const;

 private:
  friend class AudioSystem;
  AudioSystem* system();
  void advance(double seconds, std::uint64_t frame);
  void applyVolume();
  void startChannel(bool restart);

  AudioClipRef clip_;
  bool loop_ = false;
  bool mute_ = false;
  float volume_ = 1.0f;
  bool playOnAwake_ = false;
  AudioGroup group_ = AudioGroup::Effects;
  bool playing_ = false;
  double position_ = 0.0;
  std::uint64_t startFrame_ = 0;
  std::uint64_t plays_ = 0;
  int channel_ = -1;
  AudioSystem* system_ = nullptr;
};

// Reads a clip name (or a list of them) and binds the clips from the engine's audio system;
// a name with no clip refuses the file with an error naming the field.
void readAudioClip(FieldReader& fields, std::string_view name, AudioClipRef& out);
void readAudioClips(FieldReader& fields, std::string_view name, std::vector<AudioClipRef>& out);

// "AudioSource".
void registerAudioComponents(ComponentRegistry& registry);

}  // namespace rb
