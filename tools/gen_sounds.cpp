// Synthesises the game's sound effects and music loops into WAV files:
//   gen_sounds OUTPUT_FOLDER
// Everything is made from oscillators, filtered noise and envelopes with a fixed random seed,
// so every build produces the same files and no recording is kept in the repository.

#include "generators.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

using Buffer = std::vector<float>;

// A small deterministic noise source (xorshift), so the files are identical on every build.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1) {}
  float next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_) / 2147483648.0f - 1.0f;
  }

 private:
  std::uint32_t state_;
};

// A state-variable filter: low, band and high pass from one structure, stable for the
// frequencies used here.
struct Svf {
  double low = 0.0;
  double band = 0.0;
  double process(double input, double cutoff, double q, int mode) {
    const double f = 2.0 * std::sin(kPi * std::min(cutoff, kRate / 6.5) / kRate);
    const double damp = 1.0 / std::max(q, 0.5);
    low += f * band;
    const double high = input - low - damp * band;
    band += f * high;
    return mode == 0 ? low : mode == 1 ? band : high;
  }
};

struct OnePole {
  double state = 0.0;
  double lowpass(double input, double cutoff) {
    const double a = 1.0 - std::exp(-2.0 * kPi * cutoff / kRate);
    state += a * (input - state);
    return state;
  }
};

double midiToHz(double note) {
  return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// WAV files are little-endian throughout.
struct LittleEndian {
  std::ofstream& out;
  void u16(std::uint16_t v) const {
    out.put(static_cast<char>(v & 0xff));
    out.put(static_cast<char>(v >> 8));
  }
  void u32(std::uint32_t v) const {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
  }
};

std::int16_t toPcm16(float sample) {
  return static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

// Writes 16-bit mono PCM.
bool writeWav(const std::filesystem::path& file, const Buffer& samples) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const LittleEndian le{out};
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  le.u32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  le.u32(16);
  le.u16(1);  // PCM
  le.u16(1);  // mono
  le.u32(kRate);
  le.u32(kRate * 2);
  le.u16(2);
  le.u16(16);
  out.write("data", 4);
  le.u32(dataBytes);
  for (float s : samples) le.u16(static_cast<std::uint16_t>(toPcm16(s)));
  return static_cast<bool>(out);
}

// Writes 4-bit IMA ADPCM, a quarter of the size of 16-bit PCM, which SDL decodes on load. The
// browser build stores its long music loops this way, because the download is what a player
// waits for; the short effects stay PCM, where the loss would be heard on their attacks.
bool writeAdpcmWav(const std::filesystem::path& file, const Buffer& samples) {
  static constexpr int kSteps[89] = {
      7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
      25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
      88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
      307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
      1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
      3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
      12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  static constexpr int kIndexShift[16] = {-1, -1, -1, -1, 2, 4, 6, 8,
                                          -1, -1, -1, -1, 2, 4, 6, 8};
  constexpr std::uint32_t kBlockBytes = 1024;
  // The block's header holds its first sample; every other byte holds two more.
  constexpr std::uint32_t kSamplesPerBlock = (kBlockBytes - 4) * 2 + 1;

  std::vector<std::int16_t> pcm(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    pcm[i] = toPcm16(samples[i]);
  const std::uint32_t blocks =
      static_cast<std::uint32_t>((pcm.size() + kSamplesPerBlock - 1) / kSamplesPerBlock);

  std::vector<char> data;
  data.reserve(static_cast<std::size_t>(blocks) * kBlockBytes);
  int index = 0;
  for (std::uint32_t b = 0; b < blocks; ++b) {
    const std::size_t first = static_cast<std::size_t>(b) * kSamplesPerBlock;
    auto sampleAt = [&](std::size_t i) -> int { return i < pcm.size() ? pcm[i] : 0; };
    int predicted = sampleAt(first);
    data.push_back(static_cast<char>(predicted & 0xff));
    data.push_back(static_cast<char>((predicted >> 8) & 0xff));
    data.push_back(static_cast<char>(index));
    data.push_back(0);
    auto encode = [&](int sample) {
      int diff = sample - predicted;
      int nibble = 0;
      if (diff < 0) {
        nibble = 8;
        diff = -diff;
      }
      int step = kSteps[index];
      int delta = step >> 3;
      for (int bit = 4; bit > 0; bit >>= 1) {
        if (diff >= step) {
          nibble |= bit;
          diff -= step;
          delta += step;
        }
        step >>= 1;
      }
      predicted = std::clamp(predicted + ((nibble & 8) ? -delta : delta), -32768, 32767);
      index = std::clamp(index + kIndexShift[nibble], 0, 88);
      return nibble;
    };
    for (std::uint32_t k = 1; k < kSamplesPerBlock; k += 2) {
      const int low = encode(sampleAt(first + k));
      const int high = encode(sampleAt(first + k + 1));
      data.push_back(static_cast<char>(low | (high << 4)));
    }
  }

  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const LittleEndian le{out};
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(data.size());
  out.write("RIFF", 4);
  le.u32(4 + (8 + 20) + (8 + 4) + (8 + dataBytes));
  out.write("WAVEfmt ", 8);
  le.u32(20);
  le.u16(0x11);  // IMA ADPCM
  le.u16(1);     // mono
  le.u32(kRate);
  le.u32(static_cast<std::uint32_t>(std::uint64_t{kRate} * kBlockBytes / kSamplesPerBlock));
  le.u16(kBlockBytes);
  le.u16(4);
  le.u16(2);
  le.u16(kSamplesPerBlock);
  // The exact length, so the padding of the last block is not played as a gap in the loop.
  out.write("fact", 4);
  le.u32(4);
  le.u32(static_cast<std::uint32_t>(pcm.size()));
  out.write("data", 4);
  le.u32(dataBytes);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

void normalise(Buffer& b, float peak) {
  float most = 0.0f;
  for (float s : b) most = std::max(most, std::abs(s));
  if (most <= 0.0f) return;
  for (float& s : b) s *= peak / most;
}

// Short fades at both ends so an effect never starts or stops with a click of its own.
void fadeEdges(Buffer& b, double inSeconds, double outSeconds) {
  const std::size_t in = static_cast<std::size_t>(inSeconds * kRate);
  const std::size_t out = static_cast<std::size_t>(outSeconds * kRate);
  for (std::size_t i = 0; i < in && i < b.size(); ++i) b[i] *= static_cast<float>(i) / in;
  for (std::size_t i = 0; i < out && i < b.size(); ++i)
    b[b.size() - 1 - i] *= static_cast<float>(i) / out;
}

// Effects

// A UI click: a bright, very short tick with a little body under it.
Buffer click() {
  Buffer b(static_cast<std::size_t>(0.045 * kRate));
  Noise noise(7);
  Svf hp;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double tick = std::sin(2 * kPi * 2100 * t) * std::exp(-t / 0.004);
    const double body = std::sin(2 * kPi * 950 * t) * std::exp(-t / 0.011) * 0.55;
    const double snap = hp.process(noise.next(), 4000, 0.7, 2) * std::exp(-t / 0.0015) * 0.5;
    b[i] = static_cast<float>(tick + body + snap);
  }
  fadeEdges(b, 0.0004, 0.005);
  normalise(b, 0.85f);
  return b;
}

// A punch cutting the air: band-passed noise whose pitch sweeps up and down as it swells.
Buffer punchThrown() {
  const double length = 0.30;
  Buffer b(static_cast<std::size_t>(length * kRate));
  Noise noise(11);
  Svf band;
  Svf body;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double u = t / length;
    // The swell peaks a little before the middle, as the fist passes closest.
    const double swell = std::pow(std::sin(kPi * std::pow(u, 0.8)), 2.0);
    const double centre = 450.0 + 2300.0 * std::sin(kPi * std::min(u * 1.15, 1.0));
    const double n = noise.next();
    const double air = band.process(n, centre, 2.2, 1);
    const double low = body.process(n, 300, 0.8, 0) * 0.35;
    b[i] = static_cast<float>((air + low) * swell);
  }
  fadeEdges(b, 0.002, 0.02);
  normalise(b, 0.8f);
  return b;
}

// A fist caught on a forearm: a sharp slap over a short, hollow knock.
Buffer armHit() {
  const double length = 0.20;
  Buffer b(static_cast<std::size_t>(length * kRate));
  Noise noise(23);
  Svf slap;
  Svf cloth;
  double phase = 0.0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double n = noise.next();
    const double crack = slap.process(n, 1700, 1.3, 1) * std::exp(-t / 0.012) * 1.4;
    const double rustle = cloth.process(n, 900, 0.7, 0) * std::exp(-t / 0.05) * 0.4;
    const double freq = 140.0 + 110.0 * std::exp(-t / 0.02);
    phase += 2 * kPi * freq / kRate;
    const double knock = std::sin(phase) * std::exp(-t / 0.045) * 0.9;
    b[i] = static_cast<float>(std::tanh((crack + rustle + knock) * 1.3));
  }
  fadeEdges(b, 0.0005, 0.03);
  normalise(b, 0.9f);
  return b;
}

// A punch landing on the body: a deep thump with a dull smack on top.
Buffer bodyHit() {
  const double length = 0.38;
  Buffer b(static_cast<std::size_t>(length * kRate));
  Noise noise(41);
  Svf smack;
  Svf thud;
  double phase = 0.0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double freq = 42.0 + 110.0 * std::exp(-t / 0.035);
    phase += 2 * kPi * freq / kRate;
    const double boom = std::sin(phase) * std::exp(-t / 0.11) * 1.2;
    const double n = noise.next();
    const double hit = smack.process(n, 2400, 1.0, 1) * std::exp(-t / 0.007) * 1.1;
    const double flesh = thud.process(n, 650, 0.9, 0) * std::exp(-t / 0.035) * 1.0;
    b[i] = static_cast<float>(std::tanh((boom + hit + flesh) * 1.6));
  }
  fadeEdges(b, 0.0005, 0.05);
  normalise(b, 0.92f);
  return b;
}

// Music. Loops are rendered into a ring: whatever rings on past the end is added back at the
// start, so the loop point is seamless.

class Loop {
 public:
  Loop(double bpm, int beats)
      : beat_(60.0 / bpm), samples_(static_cast<std::size_t>(beats * 60.0 / bpm * kRate)) {}
  double beat() const { return beat_; }
  Buffer& samples() { return samples_; }

  // Renders a voice starting at a beat for a number of seconds (tail included).
  void voice(double startBeat, double seconds, const std::function<double(double t)>& sample,
             double gain) {
    const std::size_t start = static_cast<std::size_t>(startBeat * beat_ * kRate);
    const std::size_t count = static_cast<std::size_t>(seconds * kRate);
    for (std::size_t i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / kRate;
      samples_[(start + i) % samples_.size()] += static_cast<float>(sample(t) * gain);
    }
  }

 private:
  double beat_;
  Buffer samples_;
};

double saw(double phase) {
  return 2.0 * (phase - std::floor(phase + 0.5));
}
double triangle(double phase) {
  return 1.0 - 4.0 * std::abs(phase - std::floor(phase + 0.5));
}
double square(double phase) {
  return phase - std::floor(phase) < 0.5 ? 1.0 : -1.0;
}

// A warm pad chord: detuned saws, softened by a low pass, with slow attack and release.
void pad(Loop& loop, double beat, double beats, const std::vector<int>& notes, double gain) {
  const double hold = beats * loop.beat();
  for (int note : notes) {
    const double hz = midiToHz(note);
    auto filter = std::make_shared<OnePole>();
    auto filter2 = std::make_shared<OnePole>();
    loop.voice(
        beat, hold + 0.8,
        [=](double t) {
          const double attack = std::min(t / 0.35, 1.0);
          const double release = t > hold ? std::exp(-(t - hold) / 0.25) : 1.0;
          const double tone = saw(hz * t) + saw(hz * 1.004 * t + 0.3) + saw(hz * 0.996 * t + 0.6);
          return filter2->lowpass(filter->lowpass(tone, 1100), 1100) * attack * release;
        },
        gain);
  }
}

// A plucked note: a triangle with a faint octave, dying away.
void pluck(Loop& loop, double beat, int note, double gain) {
  const double hz = midiToHz(note);
  loop.voice(
      beat, 0.9,
      [=](double t) {
        const double env = std::exp(-t / 0.22) * std::min(t / 0.003, 1.0);
        return (triangle(hz * t) + 0.3 * std::sin(2 * kPi * 2 * hz * t)) * env;
      },
      gain);
}

void softKick(Loop& loop, double beat, double gain) {
  loop.voice(
      beat, 0.45,
      [](double t) {
        const double phase =
            2 * kPi * (45.0 * t + (110.0 - 45.0) * 0.03 * (1.0 - std::exp(-t / 0.03)));
        return std::sin(phase) * std::exp(-t / 0.13) * std::min(t / 0.002, 1.0);
      },
      gain);
}

void hardKick(Loop& loop, double beat, double gain) {
  loop.voice(
      beat, 0.4,
      [](double t) {
        const double phase =
            2 * kPi * (42.0 * t + (160.0 - 42.0) * 0.025 * (1.0 - std::exp(-t / 0.025)));
        return std::tanh(2.2 * std::sin(phase) * std::exp(-t / 0.14)) * std::min(t / 0.001, 1.0);
      },
      gain);
}

void hat(Loop& loop, double beat, double decay, double gain, std::uint32_t seed) {
  auto noise = std::make_shared<Noise>(seed);
  auto filter = std::make_shared<Svf>();
  loop.voice(
      beat, decay * 6,
      [=](double t) { return filter->process(noise->next(), 8000, 0.9, 2) * std::exp(-t / decay); },
      gain);
}

void snare(Loop& loop, double beat, double gain, std::uint32_t seed) {
  auto noise = std::make_shared<Noise>(seed);
  auto filter = std::make_shared<Svf>();
  loop.voice(
      beat, 0.35,
      [=](double t) {
        const double rattle =
            filter->process(noise->next(), 2600, 0.8, 1) * std::exp(-t / 0.08) * 1.6;
        const double tone = std::sin(2 * kPi * 190 * t) * std::exp(-t / 0.04);
        return rattle + tone;
      },
      gain);
}

void rim(Loop& loop, double beat, double gain, std::uint32_t seed) {
  auto noise = std::make_shared<Noise>(seed);
  auto filter = std::make_shared<Svf>();
  loop.voice(
      beat, 0.12,
      [=](double t) {
        return (filter->process(noise->next(), 1900, 2.5, 1) * 1.5 + std::sin(2 * kPi * 420 * t)) *
               std::exp(-t / 0.018);
      },
      gain);
}

void finishLoop(Buffer& b, float peak) {
  for (float& s : b) s = static_cast<float>(std::tanh(s * 1.1));
  normalise(b, peak);
}

// The home screen: an easy-going loop in C major at 100 beats a minute, eight bars.
Buffer homeMusic() {
  Loop loop(100.0, 32);
  // Cmaj7, Am7, Fmaj7, G7: two bars each.
  const std::vector<std::vector<int>> chords = {
      {48, 55, 59, 64}, {45, 52, 55, 60}, {41, 48, 52, 57}, {43, 50, 53, 59}};
  const std::vector<int> roots = {36, 33, 29, 31};
  for (int c = 0; c < 4; ++c) {
    const double at = c * 8.0;
    pad(loop, at, 8.0, chords[static_cast<std::size_t>(c)], 0.05);
    for (int bar = 0; bar < 2; ++bar) {
      const double b0 = at + bar * 4.0;
      const int root = roots[static_cast<std::size_t>(c)];
      // Bass: the root on one and three, a fifth leading back on four and a half.
      for (double beat : {0.0, 2.0}) {
        const double hz = midiToHz(root);
        loop.voice(
            b0 + beat, 1.2,
            [hz](double t) {
              return (std::sin(2 * kPi * hz * t) + 0.25 * triangle(2 * hz * t)) *
                     std::exp(-t / 0.45) * std::min(t / 0.01, 1.0);
            },
            0.55);
      }
      const double fifth = midiToHz(root + 7);
      loop.voice(
          b0 + 3.5, 0.6,
          [fifth](double t) {
            return std::sin(2 * kPi * fifth * t) * std::exp(-t / 0.2) * std::min(t / 0.01, 1.0);
          },
          0.35);
      // Arpeggio on eighths through the chord, one octave up.
      const auto& chord = chords[static_cast<std::size_t>(c)];
      const int pattern[8] = {0, 1, 2, 3, 2, 1, 3, 2};
      for (int e = 0; e < 8; ++e)
        pluck(loop, b0 + e * 0.5, chord[static_cast<std::size_t>(pattern[e])] + 12,
              e % 2 == 0 ? 0.16 : 0.11);
      // Drums: a soft kick, a rim on two and four, light hats on the off-beats.
      softKick(loop, b0, 0.6);
      softKick(loop, b0 + 2.0, 0.5);
      rim(loop, b0 + 1.0, 0.18, 100 + c * 8 + bar);
      rim(loop, b0 + 3.0, 0.18, 200 + c * 8 + bar);
      for (int e = 0; e < 4; ++e) hat(loop, b0 + e + 0.5, 0.025, 0.12, 300 + c * 16 + bar * 4 + e);
    }
  }
  finishLoop(loop.samples(), 0.85f);
  return loop.samples();
}

// The fight: a driving loop in A minor at 132 beats a minute, eight bars.
Buffer matchMusic() {
  Loop loop(132.0, 32);
  // Am, F, C, G: two bars each.
  const std::vector<std::vector<int>> chords = {
      {57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
  const std::vector<int> roots = {33, 29, 36, 31};
  for (int c = 0; c < 4; ++c) {
    for (int bar = 0; bar < 2; ++bar) {
      const double b0 = c * 8.0 + bar * 4.0;
      const int root = roots[static_cast<std::size_t>(c)];
      // Bass: eighths on the root with an octave jump, each note's filter opening and closing.
      for (int e = 0; e < 8; ++e) {
        const double hz = midiToHz(root + (e % 4 == 3 ? 12 : 0));
        auto f1 = std::make_shared<OnePole>();
        auto f2 = std::make_shared<OnePole>();
        loop.voice(
            b0 + e * 0.5, 0.24,
            [=](double t) {
              const double cutoff = 250.0 + 1400.0 * std::exp(-t / 0.05);
              const double env = std::exp(-t / 0.12) * std::min(t / 0.003, 1.0);
              return f2->lowpass(f1->lowpass(saw(hz * t) + 0.5 * square(hz * 0.5 * t), cutoff),
                                 cutoff) *
                     env;
            },
            0.55);
      }
      // Four on the floor, snare on two and four, hats on every eighth, an open hat at the end.
      for (int beat = 0; beat < 4; ++beat) hardKick(loop, b0 + beat, 0.75);
      snare(loop, b0 + 1.0, 0.42, 500 + c * 8 + bar);
      snare(loop, b0 + 3.0, 0.42, 600 + c * 8 + bar);
      for (int e = 0; e < 8; ++e)
        hat(loop, b0 + e * 0.5, e % 2 ? 0.03 : 0.018, e % 2 ? 0.16 : 0.1,
            700 + c * 32 + bar * 8 + e);
      if (bar == 1) hat(loop, b0 + 3.5, 0.12, 0.14, 900 + c);
      // Chord stabs on the off-beats of two and four.
      const auto& chord = chords[static_cast<std::size_t>(c)];
      for (double at : {1.5, 3.5}) {
        for (int note : chord) {
          const double hz = midiToHz(note);
          auto f = std::make_shared<OnePole>();
          loop.voice(
              b0 + at, 0.3,
              [=](double t) {
                const double env = std::exp(-t / 0.07) * std::min(t / 0.002, 1.0);
                return f->lowpass(square(hz * t) + 0.6 * saw(hz * 1.005 * t), 2600) * env;
              },
              0.09);
        }
      }
    }
    // A short lead figure at the end of every chord's second bar, to mark the phrase.
    const int figure[4] = {0, 2, 1, 2};
    const auto& chord = chords[static_cast<std::size_t>(c)];
    for (int n = 0; n < 4; ++n) {
      const double hz = midiToHz(chord[static_cast<std::size_t>(figure[n])] + 12);
      auto f = std::make_shared<OnePole>();
      loop.voice(
          c * 8.0 + 6.0 + n * 0.5, 0.45,
          [=](double t) {
            const double vibrato = 1.0 + 0.004 * std::sin(2 * kPi * 5.5 * t);
            const double env = std::exp(-t / 0.18) * std::min(t / 0.005, 1.0);
            return f->lowpass(square(hz * vibrato * t) * 0.6 + saw(hz * t) * 0.4, 3200) * env;
          },
          0.12);
    }
  }
  finishLoop(loop.samples(), 0.85f);
  return loop.samples();
}

}  // namespace

int ragboxGenerateSounds(int argc, char** argv) {
  // --compact-music stores the music loops as IMA ADPCM (the browser build's choice).
  const bool compactMusic = argc == 3 && std::string(argv[1]) == "--compact-music";
  if (argc != 2 && !compactMusic) {
    std::fprintf(stderr, "usage: gen_sounds [--compact-music] OUTPUT_FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[argc - 1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "gen_sounds: cannot create %s: %s\n", folder.string().c_str(),
                 ec.message().c_str());
    return 1;
  }
  const std::vector<std::pair<const char*, std::function<Buffer()>>> sounds = {
      {"click", click},      {"punch_thrown", punchThrown}, {"arm_hit", armHit},
      {"body_hit", bodyHit}, {"home_music", homeMusic},     {"match_music", matchMusic}};
  for (const auto& [name, make] : sounds) {
    // Write beside the final name and rename, so a build that stops half-way never leaves a
    // truncated sound that looks finished.
    const std::filesystem::path file = folder / (std::string(name) + ".wav");
    std::filesystem::path temp = file;
    temp += ".tmp";
    const bool music = std::string(name).find("music") != std::string::npos;
    const bool written =
        compactMusic && music ? writeAdpcmWav(temp, make()) : writeWav(temp, make());
    if (!written) {
      std::fprintf(stderr, "gen_sounds: cannot write %s\n", temp.string().c_str());
      return 1;
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
      std::fprintf(stderr, "gen_sounds: cannot write %s: %s\n", file.string().c_str(),
                   ec.message().c_str());
      return 1;
    }
  }
  return 0;
}

// Built as a library (RAGBOX_GENERATOR_LIBRARY), the generator is the function above alone.
#ifndef RAGBOX_GENERATOR_LIBRARY
int main(int argc, char** argv) { return ragboxGenerateSounds(argc, argv); }
#endif
