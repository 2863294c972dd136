/*
 * Plays one clip on one mixer channel while keeping its own clock of the playback. play() and
 * stop() set the source's own state, and startChannel passes it on to the mixer only when there is
 * a system, a loaded chunk and an open device; without them the source still counts as playing.
 * advance moves the clock on and ends or wraps the clip when its length is reached. The readers at
 * the end turn clip names from data files into clips.
 */
#include "platform/audio/audio_source.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/mixer_library.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/templates.h"

namespace rb {

// onDetached clears system_, so this cleans up only for a source that registered and was not
// detached afterwards.
AudioSource::~AudioSource() {
  if (system_) {
    system_->releaseChannel(channel_);
    system_->removeSource(*this);
  }
}

// Looks the system up on first use and registers the source once; a failed lookup is not
// remembered, so the next call tries again.
AudioSystem* AudioSource::system() {
  if (!system_) {
    system_ = engine().subsystem<AudioSystem>();
    if (system_) system_->addSource(*this);
  }
  return system_;
}

void AudioSource::load(FieldReader& fields) {
  readAudioClip(fields, "clip", clip_);
  fields.read("loop", loop_);
  fields.read("mute", mute_);
  fields.read("volume", volume_);
  fields.read("playOnAwake", playOnAwake_);
  if (fields.has("group")) {
    std::string group;
    fields.read("group", group);
    if (group == "music") {
      group_ = AudioGroup::Music;
    } else if (group == "effects") {
      group_ = AudioGroup::Effects;
    } else {
      fields.fail("group", "expected \"effects\" or \"music\", got \"" + group + "\"");
    }
  }
  if (volume_ < 0.0f || volume_ > 1.0f) fields.fail("volume", "volume runs from 0 to 1");
}

void AudioSource::onAttached() {
  system();
}

void AudioSource::onDetached() {
  // Must come before the fields are reset: stop() needs channel_ and system_ to halt the mixer.
  stop();
  if (system_) {
    system_->releaseChannel(channel_);
    system_->removeSource(*this);
  }
  channel_ = -1;
  system_ = nullptr;
}

void AudioSource::onCreate() {
  // The playing_ test keeps a play() made earlier from being restarted and counted twice.
  if (playOnAwake_ && !playing_) play();
}

void AudioSource::onEnable() {
  // Becoming active again starts a source that is marked to start by itself.
  if (playOnAwake_ && !playing_ && created()) play();
}

void AudioSource::onDisable() {
  stop();
}

void AudioSource::setClip(AudioClipRef clip) {
  if (clip == clip_) return;
  // Halts the channel while clip_ still holds the old clip, whose chunk the mixer may be playing.
  stop();
  clip_ = std::move(clip);
}

void AudioSource::setLoop(bool loop) {
  // A running channel keeps the loop count it was started with; advance reads the new flag when
  // the clip reaches its end.
  loop_ = loop;
}

void AudioSource::setMute(bool mute) {
  if (mute_ == mute) return;
  mute_ = mute;
  applyVolume();
}

void AudioSource::setVolume(float volume) {
  // The finite check comes first because clamp would let NaN through; 1.7 becomes 1, NaN and
  // infinity become 0.
  volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  applyVolume();
}

void AudioSource::setGroup(AudioGroup group) {
  group_ = group;
  if (channel_ >= 0) mixer().groupChannel(channel_, static_cast<int>(group_));
  applyVolume();
}

void AudioSource::applyVolume() {
  if (channel_ < 0 || !system_) return;
  const float level = mute_ ? 0.0f : volume_ * system_->groupVolume(group_);
  // With volume 0.5 and group volume 0.5 the level is 0.25, which gives 32 of the mixer's 128.
  mixer().volume(channel_, static_cast<int>(std::lround(level * MIX_MAX_VOLUME)));
}

void AudioSource::startChannel(bool restart) {
  if (!system_ || !clip_ || !clip_->chunk() || !system_->deviceOpen()) return;
  if (channel_ < 0) {
    channel_ = system_->acquireChannel();
    // With no channel free the source stays silent, but playing_ and the clock carry on.
    if (channel_ < 0) return;
    mixer().groupChannel(channel_, static_cast<int>(group_));
  }
  if (restart || !mixer().playing(channel_)) {
    applyVolume();
    // The mixer takes -1 as looping without end and 0 as playing once.
    if (mixer().playChannel(channel_, clip_->chunk(), loop_ ? -1 : 0) < 0)
      log::error("sound '{}' could not be played: {}", clip_->name(), Mix_GetError());
  }
}

void AudioSource::play() {
  if (!clip_) {
    log::error("audio source on '{}' has no clip to play", object().path());
    return;
  }
  system();
  playing_ = true;
  position_ = 0.0;
  startFrame_ = engine().frameCount();
  ++plays_;
  startChannel(true);
}

void AudioSource::stop() {
  // The channel is halted but kept, so the next play() reuses it.
  if (channel_ >= 0 && system_ && system_->deviceOpen()) mixer().haltChannel(channel_);
  playing_ = false;
  position_ = 0.0;
}

bool AudioSource::mixerPlaying() const {
  return channel_ >= 0 && system_ && system_->deviceOpen() && mixer().playing(channel_) != 0;
}

void AudioSource::advance(double seconds, std::uint64_t frame) {
  // The frame a clip starts in does not count: it has had no time to play yet.
  if (!playing_ || !clip_ || frame == startFrame_) return;
  position_ += seconds;
  const double length = clip_->seconds();
  if (position_ < length) return;
  // A clip of zero length ends even when looping, since fmod by zero gives NaN. With length 2.0,
  // position 2.3 wraps to 0.3.
  if (loop_ && length > 0.0) {
    position_ = std::fmod(position_, length);
    // Looping turned on after the clip started: the mixer played it once, so start it again.
    startChannel(false);
    return;
  }
  // Also cuts off a channel the mixer is still looping after loop_ was turned off.
  if (channel_ >= 0 && system_ && system_->deviceOpen()) mixer().haltChannel(channel_);
  playing_ = false;
  position_ = 0.0;
}

void AudioSource::dumpState(Json& out) const {
  Json entry = {{"clip", clip_ ? clip_->name() : std::string()},
                {"playing", playing_},
                {"time", position_},
                {"loop", loop_},
                {"mute", mute_},
                {"volume", volume_},
                {"group", audioGroupName(group_)},
                {"plays", plays_}};
  if (!out.contains("audio_sources")) out["audio_sources"] = Json::array();
  out["audio_sources"].push_back(std::move(entry));
}

void readAudioClip(FieldReader& fields, std::string_view name, AudioClipRef& out) {
  // A missing field leaves the bound clip alone, while an empty name unbinds it.
  if (!fields.has(name)) return;
  std::string clipName;
  fields.read(name, clipName);
  if (clipName.empty()) {
    out = nullptr;
    return;
  }
  AudioSystem* audio = fields.object().engine().subsystem<AudioSystem>();
  if (!audio) fields.fail(name, "sound clips need the audio system, which this run does not have");
  std::string error;
  out = audio->clip(clipName, &error);
  if (!out) fields.fail(name, "no sound clip '" + clipName + "': " + error);
}

void readAudioClips(FieldReader& fields, std::string_view name, std::vector<AudioClipRef>& out) {
  if (!fields.has(name)) return;
  std::vector<std::string> names;
  fields.read(name, names);
  AudioSystem* audio = fields.object().engine().subsystem<AudioSystem>();
  if (!audio) fields.fail(name, "sound clips need the audio system, which this run does not have");
  out.clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string error;
    AudioClipRef clip = audio->clip(names[i], &error);
    if (!clip)
      fields.fail(name, fmt::format("entry {}: no sound clip '{}': {}", i, names[i], error));
    out.push_back(std::move(clip));
  }
}

void registerAudioComponents(ComponentRegistry& registry) {
  registry.add<AudioSource>("AudioSource");
}

}  // namespace rb
