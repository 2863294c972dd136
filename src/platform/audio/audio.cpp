#include "platform/audio/audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <cmath>

#include "platform/audio/audio_source.h"
#include "platform/audio/mixer_library.h"
#include "platform/core/log.h"

namespace rb {
namespace {

// The mixer is one per process; clips freed after it closed must not touch it.
int g_openMixers = 0;

int bytesPerSample(Uint16 format) {
  return SDL_AUDIO_BITSIZE(format) / 8;
}

}  // namespace

AudioClip::AudioClip(std::string name, Mix_Chunk* chunk, double seconds)
    : name_(std::move(name)), chunk_(chunk), seconds_(seconds) {}

AudioClip::~AudioClip() {
  if (chunk_ && g_openMixers > 0) mixer().freeChunk(chunk_);
}

const char* audioGroupName(AudioGroup group) {
  return group == AudioGroup::Music ? "music" : "effects";
}

// What the thread that opens the device in the background hands back: whether a device is
// open and what it had to say on the way, which the main thread logs when it takes over.
struct AudioOpening {
  std::atomic<bool> done{false};
  bool open = false;
  std::vector<std::pair<bool, std::string>> messages;  // (is an error, text)
};

namespace {

// Small buffers keep a punch in step with the picture; 1024 frames is 23 ms. Nobody hears
// the dummy output, so it mixes mono, the format the generated clips are made in: they load
// without a conversion, which would otherwise hold several times their size.
bool openMixer(bool dummy, std::string& why) {
  const int rate = 44100;
  const int channels = dummy ? 1 : 2;
  const int frames = 1024;
  if (!loadMixer(why)) return false;
  if (mixer().openAudio(rate, AUDIO_S16SYS, channels, frames) != 0) {
    why = Mix_GetError();
    return false;
  }
  return true;
}

}  // namespace

AudioSystem::AudioSystem(AudioConfig config) : config_(std::move(config)) {
  // Compressed clips pad their last block; the length they declare is the one to play, or a
  // music loop would gain a gap at its seam.
  SDL_SetHint(SDL_HINT_WAVE_FACT_CHUNK, "truncate");
  auto tryOpen = [](bool dummy) {
    if (dummy) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      log::error("the audio output{} did not start: {}", dummy ? " (dummy)" : "", SDL_GetError());
      return false;
    }
    std::string why;
    if (!openMixer(dummy, why)) {
      log::error("the audio device{} could not be opened: {}", dummy ? " (dummy)" : "", why);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    return true;
  };
  if (config_.noDevice) {
    driver_ = "none";
    return;
  }
  if (config_.openInBackground && !config_.dummyDevice) {
    // The subsystem itself starts here, on the main thread, because SDL's bookkeeping of its
    // subsystems is not safe to share with the window's start; only the device is opened on
    // the thread.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      sdlAudio_ = true;
      startOpening();
      return;
    }
    log::error("the audio output did not start: {}", SDL_GetError());
  }
  bool open = tryOpen(config_.dummyDevice);
  if (!open && !config_.dummyDevice) {
    // Without a sound card the game still plays, and its sounds still keep time.
    log::info("playing without sound: falling back to the dummy audio output");
    open = tryOpen(true);
  }
  if (!open) {
    log::error("no audio at all: sounds will keep time but nothing is mixed");
    return;
  }
  sdlAudio_ = true;
  useOpenDevice();
}

void AudioSystem::startOpening() {
  opening_ = std::make_shared<AudioOpening>();
  opener_ = std::thread([state = opening_] {
    std::string why;
    if (openMixer(false, why)) {
      state->open = true;
    } else {
      state->messages.emplace_back(true, "the audio device could not be opened: " + why);
      state->messages.emplace_back(false,
                                   "playing without sound: falling back to the dummy audio output");
      // Only SDL's audio part restarts, with the dummy driver, leaving the subsystem's count
      // alone; the wait for the failed driver's own threads to end falls on this thread, not
      // on a frame.
      SDL_AudioQuit();
      if (SDL_AudioInit("dummy") != 0) {
        state->messages.emplace_back(
            true, std::string("the audio output (dummy) did not start: ") + SDL_GetError());
      } else if (openMixer(true, why)) {
        state->open = true;
      } else {
        state->messages.emplace_back(true, "the audio device (dummy) could not be opened: " + why);
      }
    }
    state->done.store(true, std::memory_order_release);
  });
}

void AudioSystem::useOpenDevice() {
  deviceOpen_ = true;
  ++g_openMixers;
  const char* driver = SDL_GetCurrentAudioDriver();
  driver_ = driver ? driver : "";
  Uint16 format = 0;
  mixer().querySpec(&frequency_, &format, &channels_);
  bytesPerSample_ = bytesPerSample(format);
  mixer().allocateChannels(16);
  channelUsed_.assign(16, false);
  mixer().volume(-1, MIX_MAX_VOLUME);
}

void AudioSystem::adoptOpenedDevice(bool wait) {
  if (!opener_.joinable()) return;
  if (!wait && !opening_->done.load(std::memory_order_acquire)) return;
  opener_.join();
  const std::shared_ptr<AudioOpening> opening = std::move(opening_);
  for (const auto& [isError, text] : opening->messages) {
    if (isError)
      log::error("{}", text);
    else
      log::info("{}", text);
  }
  if (!opening->open) {
    log::error("no audio at all: sounds will keep time but nothing is mixed");
    return;
  }
  useOpenDevice();
  // The clips read while the device was opening get their mixer data, in the device's format.
  for (auto& [name, ref] : clips_) {
    auto& clip = const_cast<AudioClip&>(*ref);
    if (clip.chunk_ || clip.file_.empty()) continue;
    clip.chunk_ = mixer().loadWav(clip.file_.string().c_str());
    if (!clip.chunk_) log::error("sound '{}' cannot be mixed: {}", name, Mix_GetError());
  }
  // What is meant to be playing now is heard from here on: the looping music, and a sound
  // that began a moment ago; one that is nearly over is not started late.
  for (AudioSource* s : sources_)
    if (s->playing_ && (s->loop_ || s->position_ < 0.25)) s->startChannel(true);
}

void AudioSystem::leaveDeviceToProcessExit() {
  leftToExit_ = true;
}

AudioSystem::~AudioSystem() {
  adoptOpenedDevice(true);
  for (AudioSource* s : sources_) {
    if (s->channel_ >= 0 && deviceOpen_) mixer().haltChannel(s->channel_);
    s->channel_ = -1;
    s->system_ = nullptr;
  }
  sources_.clear();
  if (deviceOpen_) mixer().haltChannel(-1);
  clips_.clear();
  if (leftToExit_) {
    // Every channel is halted, so the mixer hands the device silence until the process ends
    // and takes the device and its thread with it; nothing waits for the buffers to play out.
    return;
  }
  if (deviceOpen_) {
    --g_openMixers;
    mixer().closeAudio();
  }
  if (sdlAudio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

AudioClipRef AudioSystem::clip(std::string_view name, std::string* error) {
  auto it = clips_.find(name);
  if (it != clips_.end()) return it->second;
  std::string why;
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find("..") != std::string_view::npos) {
    why = "a clip name is a file name without folder or extension";
  } else {
    const std::filesystem::path file = config_.clipFolder / (std::string(name) + ".wav");
    if (AudioClipRef loaded = loadClip(std::string(name), file, why)) return loaded;
  }
  if (error) *error = why;
  return nullptr;
}

AudioClipRef AudioSystem::loadClip(std::string name, const std::filesystem::path& file,
                                   std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    error = "no sound file " + file.string();
    return nullptr;
  }
  AudioClipRef clip;
  const bool opening = opener_.joinable();
  if (deviceOpen_) {
    Mix_Chunk* chunk = mixer().loadWav(file.string().c_str());
    if (!chunk) {
      error = file.string() + ": not a sound the mixer can read (" + Mix_GetError() + ")";
      return nullptr;
    }
    const double frameBytes = static_cast<double>(bytesPerSample_ * channels_);
    const double seconds =
        frameBytes > 0 && frequency_ > 0 ? chunk->alen / frameBytes / frequency_ : 0.0;
    clip = std::make_shared<AudioClip>(name, chunk, seconds);
  } else {
    // No device: read the file only for its length, so sources still keep time.
    SDL_AudioSpec wavFormat;
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(file.string().c_str(), &wavFormat, &buffer, &length)) {
      error = file.string() + ": not a WAV sound (" + SDL_GetError() + ")";
      return nullptr;
    }
    const double frameBytes =
        static_cast<double>(bytesPerSample(wavFormat.format) * wavFormat.channels);
    const double seconds =
        frameBytes > 0 && wavFormat.freq > 0 ? length / frameBytes / wavFormat.freq : 0.0;
    SDL_FreeWAV(buffer);
    auto readForLength = std::make_shared<AudioClip>(name, nullptr, seconds);
    if (opening) readForLength->file_ = file;
    clip = std::move(readForLength);
  }
  if (clip->seconds() <= 0.0) {
    error = file.string() + ": the sound is empty";
    return nullptr;
  }
  clips_[std::move(name)] = clip;
  return clip;
}

void AudioSystem::setGroupVolume(AudioGroup group, float volume) {
  groupVolume_[static_cast<int>(group)] =
      std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  for (AudioSource* s : sources_)
    if (s->group() == group) s->applyVolume();
}

float AudioSystem::groupVolume(AudioGroup group) const {
  return groupVolume_[static_cast<int>(group)];
}

void AudioSystem::addSource(AudioSource& source) {
  if (std::find(sources_.begin(), sources_.end(), &source) == sources_.end())
    sources_.push_back(&source);
}

void AudioSystem::removeSource(AudioSource& source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), &source), sources_.end());
}

int AudioSystem::acquireChannel() {
  if (!deviceOpen_) return -1;
  for (std::size_t i = 0; i < channelUsed_.size(); ++i)
    if (!channelUsed_[i]) {
      channelUsed_[i] = true;
      return static_cast<int>(i);
    }
  const int grown = static_cast<int>(channelUsed_.size()) + 16;
  mixer().allocateChannels(grown);
  const int channel = static_cast<int>(channelUsed_.size());
  channelUsed_.resize(static_cast<std::size_t>(grown), false);
  channelUsed_[static_cast<std::size_t>(channel)] = true;
  return channel;
}

void AudioSystem::releaseChannel(int channel) {
  if (channel < 0 || static_cast<std::size_t>(channel) >= channelUsed_.size()) return;
  if (deviceOpen_) {
    mixer().haltChannel(channel);
    mixer().groupChannel(channel, -1);
    mixer().volume(channel, MIX_MAX_VOLUME);
  }
  channelUsed_[static_cast<std::size_t>(channel)] = false;
}

void AudioSystem::onRender(Engine& engine) {
  adoptOpenedDevice(false);
  const double seconds = engine.unscaledDeltaTime();
  const std::uint64_t frame = engine.frameCount();
  // A source may stop itself here; walk a copy in case stopping leads to removal.
  const std::vector<AudioSource*> sources = sources_;
  for (AudioSource* s : sources) s->advance(seconds, frame);
}

void AudioSystem::dumpState(Json& root) const {
  Json playing = Json::array();
  for (const AudioSource* s : sources_)
    if (s->isPlaying() && s->clip()) playing.push_back(s->clip()->name());
  root["audio"] = {{"device_open", deviceOpen_},      {"driver", driver_},
                   {"sources", sources_.size()},      {"playing", std::move(playing)},
                   {"music_volume", groupVolume_[1]}, {"effects_volume", groupVolume_[0]}};
}

}  // namespace rb
