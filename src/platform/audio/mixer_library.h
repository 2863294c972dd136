#pragma once

#include <SDL_mixer.h>

#include <string>

namespace rb {

// The sound mixer's functions that the audio system calls. On the desktop the mixer's shared
// library, with the dozen codec and synthesiser libraries it pulls in, is loaded only when a
// sound device is opened: headless runs and the lab tools, which open none, start without
// them, which saves their start-up the loader's time and a couple of megabytes of memory. In
// the browser the mixer is part of the program and the table points straight at it.
struct MixerFunctions {
  int (*openAudio)(int frequency, Uint16 format, int channels, int chunkSize) = nullptr;
  void (*closeAudio)() = nullptr;
  int (*querySpec)(int* frequency, Uint16* format, int* channels) = nullptr;
  int (*allocateChannels)(int count) = nullptr;
  Mix_Chunk* (*loadWav)(const char* file) = nullptr;
  void (*freeChunk)(Mix_Chunk* chunk) = nullptr;
  int (*playChannel)(int channel, Mix_Chunk* chunk, int loops) = nullptr;
  int (*haltChannel)(int channel) = nullptr;
  int (*volume)(int channel, int volume) = nullptr;
  int (*groupChannel)(int channel, int tag) = nullptr;
  int (*playing)(int channel) = nullptr;
};

// Loads the mixer once per process, from any thread; false (with the reason) when its library
// or one of its functions is missing, in which case the game plays without sound.
bool loadMixer(std::string& why);

// The loaded mixer's functions; only valid after loadMixer has returned true.
const MixerFunctions& mixer();

}  // namespace rb
