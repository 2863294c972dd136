#pragma once

#include <vector>

#include "platform/audio/audio_source.h"
#include "platform/core/component.h"

// Plays the background music (one track for the home scene, another for the match scenes) and
// the sound effects, and keeps the player's sound setting. It lives on the object "Sound",
// which is made once per run and survives every scene load, so the music carries on across
// scenes. It uses two audio sources for the whole run: the one its template carries, for the
// music, and one it adds on the first effect, which every later effect reuses (so a new effect
// cuts off the one still playing).
class SoundManager : public rb::Behaviour {
 public:
  // Music plays at this volume; punches and hits (effects 1, 2 and 6) at the lower one, every
  // other effect at the higher one.
  static constexpr float kMusicVolume = 0.2f;
  static constexpr float kHitVolume = 0.1f;
  static constexpr float kEffectVolume = 0.2f;

  // The instance in use; empty until the sound manager object exists.
  static inline SoundManager* current = nullptr;

  // Effect clips by index (0 click, 1 punch thrown, 2 hit on an arm, 6 hit on the body),
  // followed by the home track and the match track.
  std::vector<rb::AudioClipRef> AudioFiles;
  rb::AudioSource* BackGroundMusic = nullptr;
  rb::AudioSource* audioSource = nullptr;

  SoundManager();
  ~SoundManager() override;
  void load(rb::FieldReader& fields) override;
  void onCreate() override;
  void onStart() override;
  void onFrame() override;
  void onDestroy() override;
  void dumpState(rb::Json& out) const override;

  void Play(int index, bool loop = false);
  // The sound setting: on unless the preference "sound" holds 0.
  bool isSound() const;
  void isSound(bool value);
  void PlayBackgroundMusic();
  void StopSound();
  void SetAllAudioSources(bool val);
  rb::AudioSource* AddAudioBack(const rb::AudioClipRef& clip);
  rb::AudioSource* AddAudio(const rb::AudioClipRef& clip);

  // Puts the static state back to its value at process start (tests stand in for a restart).
  static void resetStatics() { current = nullptr; }
};
