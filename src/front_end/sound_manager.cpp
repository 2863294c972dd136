/*
 * Keeps one looping music track going and plays effects through a second audio source on the same
 * object. The track is not switched by an event: onFrame picks it from the scene's name each
 * frame, binds it and asks for playback, which works because both steps can be repeated without
 * restarting the music. The last two entries of AudioFiles must be the home and the match track,
 * in that order. Other screens reach Play through the static current pointer, which they test for
 * null first.
 */
#include "front_end/sound_manager.h"

#include "game_state/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/templates.h"

SoundManager::SoundManager() {
  registerOperation("PlayBackgroundMusic", [this] { PlayBackgroundMusic(); });
  registerOperation("StopSound", [this] { StopSound(); });
}

SoundManager::~SoundManager() {
  if (current == this) current = nullptr;
}

void SoundManager::load(rb::FieldReader& fields) {
  rb::readAudioClips(fields, "AudioFiles", AudioFiles);
  // The two music tracks close the list, so without them there is nothing to play.
  if (fields.has("AudioFiles") && AudioFiles.size() < 2)
    fields.fail("AudioFiles", "needs the effect clips followed by the home and the match track");
}

void SoundManager::onCreate() {
  current = this;
  // Also guards the index below: size() is unsigned, so with a single clip size() - 2 would wrap
  // to a huge number.
  if (AudioFiles.size() < 2) {
    rb::log::error("SoundManager on '{}' has no music tracks", object().path());
    return;
  }
  BackGroundMusic = AddAudioBack(AudioFiles[AudioFiles.size() - 2]);
  PlayBackgroundMusic();
}

void SoundManager::onStart() {
  current = this;
}

void SoundManager::onFrame() {
  if (AudioFiles.size() < 2) return;
  // Counted from the end, so effects can be added without touching this: with nine clips the home
  // track is 7 and the match track 8.
  const std::size_t track =
      engine().sceneName() == "HomeScene" ? AudioFiles.size() - 2 : AudioFiles.size() - 1;
  // Binding the clip that is already bound leaves the music as it is; a new clip (the first
  // frame after a scene change) stops it, and the call below starts the new track.
  BackGroundMusic = AddAudioBack(AudioFiles[track]);
  PlayBackgroundMusic();
}

void SoundManager::onDestroy() {
  // Left alone when another instance has already taken over the pointer.
  if (current == this) current = nullptr;
}

void SoundManager::Play(int index, bool loop) {
  if (!isSound()) return;
  // The negative test must come first, because the cast would turn -1 into a huge index.
  if (index < 0 || static_cast<std::size_t>(index) >= AudioFiles.size()) {
    rb::log::error("SoundManager.Play: no sound at index {}", index);
    return;
  }
  rb::AudioSource* source = AddAudio(AudioFiles[static_cast<std::size_t>(index)]);
  if (!source) return;
  if (!loop) source->setLoop(false);
  source->play();
  source->setVolume(index == 1 || index == 2 || index == 6 ? kHitVolume : kEffectVolume);
}

bool SoundManager::isSound() const {
  return PrefKeys::sound.get() != 0;
}

void SoundManager::isSound(bool value) {
  // Written without a flush: the setting reaches the disk with the next save.
  PrefKeys::sound.set(value ? 1 : 0);
  // The argument means mute, hence the negation. It reaches the effect source as well, silencing
  // an effect that is still playing.
  SetAllAudioSources(!value);
}

void SoundManager::PlayBackgroundMusic() {
  if (!isSound() || !BackGroundMusic) return;
  // A playing track is only unmuted, not started again; onFrame calls this every frame and would
  // otherwise hold the music at its first moment.
  if (BackGroundMusic->isPlaying()) {
    BackGroundMusic->setMute(false);
  } else {
    BackGroundMusic->play();
  }
  BackGroundMusic->setVolume(kMusicVolume);
}

void SoundManager::StopSound() {
  if (BackGroundMusic) BackGroundMusic->setMute(true);
}

void SoundManager::SetAllAudioSources(bool val) {
  for (rb::AudioSource* source : object().getComponents<rb::AudioSource>()) source->setMute(val);
}

rb::AudioSource* SoundManager::AddAudioBack(const rb::AudioClipRef& clip) {
  // Relies on finding the source the object was built with, not the one AddAudio adds later.
  rb::AudioSource* source = object().getComponent<rb::AudioSource>();
  if (!source) {
    rb::log::error("SoundManager on '{}' has no audio source for the music", object().path());
    return nullptr;
  }
  source->setPlayOnAwake(true);
  source->setClip(clip);
  source->setLoop(true);
  return source;
}

rb::AudioSource* SoundManager::AddAudio(const rb::AudioClipRef& clip) {
  // Created on the first effect and kept, so the object does not gain a source with each sound.
  if (!audioSource) audioSource = &object().addComponent<rb::AudioSource>();
  audioSource->setPlayOnAwake(false);
  audioSource->setClip(clip);
  return audioSource;
}

void SoundManager::dumpState(rb::Json& out) const {
  // Gives an empty name when there is no source or no clip is bound.
  auto clipName = [](const rb::AudioSource* s) {
    return s && s->clip() ? s->clip()->name() : std::string();
  };
  out["SoundManager"] = {{"current", current == this},
                         {"isSound", isSound()},
                         {"music", clipName(BackGroundMusic)},
                         {"music_playing", BackGroundMusic && BackGroundMusic->isPlaying()},
                         {"music_muted", BackGroundMusic && BackGroundMusic->mute()},
                         {"effect", clipName(audioSource)},
                         {"effect_playing", audioSource && audioSource->isPlaying()},
                         {"sources", object().getComponents<rb::AudioSource>().size()}};
}
