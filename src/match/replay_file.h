#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/random.h"

namespace ragbox::match {

// One input that reached the game in a recorded frame, as the window or a script gave it:
// keys, pointers (mouse and touch, in window pixels), the players' pad actions, the screen's
// size. Fed back in the same frames, they drive the same fight.
struct ReplayEvent {
  enum class Type : std::uint8_t {
    KeyDown = 1,
    KeyUp = 2,
    PointerDown = 3,
    PointerMove = 4,
    PointerUp = 5,
    PointerCancel = 6,
    // The pad actions both players hold, one bit per action and player (bit 4p+a).
    Pads = 7,
    Screen = 8,
    // The simulation was held (a full-screen advert opened) before the frame ended, so the
    // frame's end-of-frame work and scene load waited for the advert to close.
    EndHeld = 9,
    // A key went down (KeyHeld) or came up (KeyLetGo) while the simulation was held: the game
    // took the new state but saw no press or release, so the feed changes it without one.
    KeyHeld = 10,
    KeyLetGo = 11,
  };
  std::uint32_t frame = 0;
  Type type = Type::KeyDown;
  std::int32_t value = 0;    // the key, or the pad bits
  std::int64_t pointer = 0;  // the pointer's id
  float x = 0.0f;
  float y = 0.0f;
};

// A run of frames of the same real frame time.
struct ReplayFrameRun {
  std::uint32_t count = 0;
  double seconds = 0.0;
};

// Something worth finding in a recording: where each round ended, the pauses, the reloads of
// the match scene (next round, restart, continue), the end.
struct ReplayMark {
  enum class Kind : std::uint8_t { Round = 1, Pause = 2, Resume = 3, Reload = 4, End = 5 };
  Kind kind = Kind::Round;
  std::uint32_t frame = 0;
  std::uint64_t step = 0;  // the physics step count of the engine at the mark
  int blue = 0;            // the score after a round (player 1, player 2)
  int red = 0;
  std::uint64_t hash = 0;  // the physics state hash at the mark
};

// Every body's hash folded to one byte (or, read from a file, to the bits the file keeps), at a
// physics step, to name the bodies that differ.
struct ReplayCheckpoint {
  std::uint64_t step = 0;
  std::vector<std::uint8_t> bodies;
};

// The state a recorded match scene was loaded with: what the scene's own set-up reads and the
// engine's clock and random source, so a re-run starts where the recording did.
struct ReplayStart {
  rb::Random::State random;
  rb::ClockState clock;
  int blueScore = 0;
  int redScore = 0;
  int maxLimit = 3;
  bool cameraReached = false;
  float averageTimePrim = 1.0f;
  float averageTimeSec = 1.0f;
  float screenWidth = 1280.0f;
  float screenHeight = 720.0f;
  // The keys and pad actions held as the scene loaded (a walk held into the next round).
  std::vector<int> heldKeys;
  int padBits = 0;
};

// The same state at a later load of the match scene (the next round, a restart): a re-run can
// begin there, so seeking to a round is one scene load and not a re-run of those before it.
struct ReplaySnapshot {
  std::uint32_t frame = 0;  // the first frame of the new scene
  ReplayStart start;
};

struct Replay {
  // Format 2 keeps two bits of each step's and each body's hash and a body checkpoint every
  // two seconds, and codes frame times and inputs more tightly; format 1 files (a byte per step
  // and per body each second) still read, so replays that players kept stay playable.
  static constexpr int kFormatVersion = 2;
  // What a file written now keeps of the hashes: two bits of every step's state hash, and two
  // bits of every body's hash at each checkpoint, which falls on whole multiples of this many
  // steps (a multiple of the recorder's own checkpoint interval).
  static constexpr int kFileStepHashBits = 2;
  static constexpr int kFileBodyHashBits = 2;
  static constexpr int kFileCheckpointSteps = 100;

  // The readable header.
  int formatVersion = kFormatVersion;
  std::string build;           // the game's version
  std::string settingsDigest;  // of the tuning values and templates the fight was played with
  std::string scene;           // SingleMode or VSMode
  std::uint64_t seed = 1;
  int player1 = 0;
  int player2 = 0;
  int arena = 0;
  // The computer opponent's difficulty; "-" until the game has difficulty levels to record.
  std::string difficulty = "-";
  std::string recorded;  // when, in UTC
  std::string result;    // "You Won! 3-1", "left", ...
  std::uint64_t endHash = 0;
  // Played online: its physics ran in the canonical collision mode that online matches use,
  // which a re-run must use too, and its inputs are the two players' pad actions only.
  bool online = false;

  // The body.
  ReplayStart start;
  std::vector<ReplayFrameRun> frames;
  std::vector<ReplayEvent> events;
  // The physics state hash after every step, folded to one byte: the first step whose byte
  // differs is where a re-run left the recording (a later one by a chance of 1 in 256).
  std::vector<std::uint8_t> stepHashes;
  std::vector<ReplayCheckpoint> checkpoints;
  // How many low bits of each step hash and checkpoint body hash are kept: all eight in a
  // recording in memory, fewer in one read from a file. Comparisons use the fewer of two.
  int stepHashBits = 8;
  int bodyHashBits = 8;
  std::vector<ReplayMark> marks;
  std::vector<ReplaySnapshot> snapshots;

  std::uint32_t frameCount() const;
  int rounds() const;
};

// The recorded file: a header of "key value" lines a person can read, then the body as
// compact binary, its length and checksum named on the header's last line. It is always
// written in the current format, whatever format the replay was read from.
std::string encodeReplay(const Replay& replay);

enum class ReplayReadError { None, NotAReplay, NewerFormat, Damaged };
struct ReplayReadResult {
  ReplayReadError error = ReplayReadError::None;
  std::string message;  // what is wrong, for the player or the log
  bool ok() const { return error == ReplayReadError::None; }
};
ReplayReadResult decodeReplay(std::string_view bytes, Replay& out);

// A 64-bit hash folded to the byte the step track keeps.
std::uint8_t foldHash(std::uint64_t hash);

// Whether two folded hashes agree in the low bits both of them keep.
inline bool sameHashBits(std::uint8_t a, std::uint8_t b, int bits) {
  const unsigned mask = bits >= 8 ? 0xFFu : (1u << bits) - 1u;
  return ((a ^ b) & mask) == 0;
}

}  // namespace ragbox::match
