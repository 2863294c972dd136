#include "platform/audio/mixer_library.h"

#include <SDL.h>

#include <mutex>

namespace rb {
namespace {

MixerFunctions g_mixer;
bool g_loaded = false;
std::string g_failure;

#ifdef __EMSCRIPTEN__

// Lambdas rather than the functions' addresses, because some of the mixer's versions define a
// few of these as macros.
void fillTable() {
  g_mixer.openAudio = [](int f, Uint16 format, int c, int s) { return Mix_OpenAudio(f, format, c, s); };
  g_mixer.closeAudio = [] { Mix_CloseAudio(); };
  g_mixer.querySpec = [](int* f, Uint16* format, int* c) { return Mix_QuerySpec(f, format, c); };
  g_mixer.allocateChannels = [](int n) { return Mix_AllocateChannels(n); };
  g_mixer.loadWav = [](const char* file) { return Mix_LoadWAV(file); };
  g_mixer.freeChunk = [](Mix_Chunk* chunk) { Mix_FreeChunk(chunk); };
  g_mixer.playChannel = [](int ch, Mix_Chunk* chunk, int loops) { return Mix_PlayChannel(ch, chunk, loops); };
  g_mixer.haltChannel = [](int ch) { return Mix_HaltChannel(ch); };
  g_mixer.volume = [](int ch, int v) { return Mix_Volume(ch, v); };
  g_mixer.groupChannel = [](int ch, int tag) { return Mix_GroupChannel(ch, tag); };
  g_mixer.playing = [](int ch) { return Mix_Playing(ch); };
  g_loaded = true;
}

#else

// The soname of the mixer the game is built against; its functions have kept their signatures
// through the 2.x series.
constexpr const char* kMixerLibrary = "libSDL2_mixer-2.0.so.0";

template <typename Function>
bool resolve(void* library, const char* name, Function& out) {
  out = reinterpret_cast<Function>(SDL_LoadFunction(library, name));
  if (!out) g_failure = std::string("the sound mixer has no function ") + name;
  return out != nullptr;
}

void fillTable() {
  void* library = SDL_LoadObject(kMixerLibrary);
  if (!library) {
    g_failure = std::string("the sound mixer (") + kMixerLibrary + ") cannot be loaded: " + SDL_GetError();
    return;
  }
  MixerFunctions& m = g_mixer;
  g_loaded = resolve(library, "Mix_OpenAudio", m.openAudio) &&
             resolve(library, "Mix_CloseAudio", m.closeAudio) &&
             resolve(library, "Mix_QuerySpec", m.querySpec) &&
             resolve(library, "Mix_AllocateChannels", m.allocateChannels) &&
             resolve(library, "Mix_LoadWAV", m.loadWav) &&
             resolve(library, "Mix_FreeChunk", m.freeChunk) &&
             resolve(library, "Mix_PlayChannel", m.playChannel) &&
             resolve(library, "Mix_HaltChannel", m.haltChannel) &&
             resolve(library, "Mix_Volume", m.volume) &&
             resolve(library, "Mix_GroupChannel", m.groupChannel) &&
             resolve(library, "Mix_Playing", m.playing);
  // The library stays loaded to the end of the process, as a linked one would: the mixer's
  // device thread may still be running when the game leaves the device to the process's exit.
}

#endif

}  // namespace

bool loadMixer(std::string& why) {
  static std::once_flag once;
  std::call_once(once, fillTable);
  if (!g_loaded) why = g_failure;
  return g_loaded;
}

const MixerFunctions& mixer() { return g_mixer; }

}  // namespace rb
