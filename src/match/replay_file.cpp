/*
 * Turns a recording into bytes and back: a text header of "key value" lines, then a binary body
 * whose length and checksum stand in the header's last line. The body has no field tags, so the
 * encoding and decoding functions must go through the same fields in the same order and widths.
 * Both sides also carry the same running state through the events (keys held, last whole
 * coordinates, last frame), and a difference in one step garbles what follows. Reading checks the
 * header, then the body's length and checksum, and only then picks the decoder for the format
 * number. Writing has one format, the current one.
 */
#include "match/replay_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "platform/input/input.h"

#include <fmt/format.h>

namespace ragbox::match {
namespace {

constexpr std::string_view kMagic = "ragbox replay ";
// No recording of a real match comes near these; a header that claims more is damaged.
constexpr std::uint64_t kMaxItems = 50'000'000;

// The common reflected CRC-32, one byte at a time through a table that is built on the first call.
// The start value and the final XOR are both all ones, so an empty body gives 0.
std::uint32_t crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  // Seven bits a byte, lowest group first; the high bit says that another byte follows. 300 is
  // 0x12C, so it becomes 0xAC (its low seven bits plus the high bit) and then 0x02. A full 64-bit
  // value takes ten bytes.
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      u8(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    u8(static_cast<std::uint8_t>(v));
  }
  // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
  // become 0, 1, 2, 3. Without it -1 would take ten bytes.
  void svarint(std::int64_t v) {
    varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
  }
  // Lowest byte first by shifting, so the file is the same whatever the machine's byte order.
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  void f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  // A frame time: whole milliseconds (what the window's frames are rounded to) in one or two
  // bytes, anything else exactly.
  void seconds(double s) {
    // The number written is the milliseconds plus one, because 0 announces an exact double: 0.016
    // becomes 17. The test repeats the division that Reader::seconds does, so the short form is
    // used only when reading gives back the identical double. NaN and negative times fail the
    // comparisons and go the exact way.
    const double ms = s * 1000.0;
    if (ms >= 0.0 && ms < 1e6 && static_cast<double>(static_cast<std::uint64_t>(ms)) / 1000.0 == s) {
      varint(static_cast<std::uint64_t>(ms) + 1);
    } else {
      varint(0);
      f64(s);
    }
  }
  // The low `width` bits of each value, packed from the lowest bit of each byte up.
  void packed(const std::vector<std::uint8_t>& values, int width) {
    // Values 1, 2, 3 at width 2 become 1 + (2 << 2) + (3 << 4) = 0x39. At most seven bits wait in
    // `acc` between values, and the last ones go out as a byte padded with zeros. The number of
    // values is not written here; the caller has to store it.
    unsigned acc = 0;
    int used = 0;
    for (std::uint8_t v : values) {
      acc |= (static_cast<unsigned>(v) & ((1u << width) - 1u)) << used;
      used += width;
      while (used >= 8) {
        u8(static_cast<std::uint8_t>(acc));
        acc >>= 8;
        used -= 8;
      }
    }
    if (used > 0) u8(static_cast<std::uint8_t>(acc));
  }
  std::string& bytes() { return out_; }

 private:
  std::string out_;
};

// The bytes Writer::varint would use for `v`, found without writing, so that encodeBody can
// compare two layouts first.
std::size_t varintSize(std::uint64_t v) {
  std::size_t n = 1;
  for (; v >= 0x80; v >>= 7) ++n;
  return n;
}

// Rounds up to whole bytes: 5 values of 2 bits are 10 bits, so 2 bytes.
std::size_t packedSize(std::size_t count, int width) {
  return (count * static_cast<std::size_t>(width) + 7) / 8;
}

// A cursor over the body that never reads past its end. A failure sticks: reads beyond the end
// give 0 and set the flag, so a caller may read a row of fields and ask failed() once afterwards.
// It keeps a view, not a copy, so the bytes must outlive it.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : in_(bytes) {}
  bool failed() const { return failed_; }
  bool atEnd() const { return pos_ == in_.size(); }
  std::uint8_t u8() {
    if (pos_ >= in_.size()) {
      failed_ = true;
      return 0;
    }
    return static_cast<std::uint8_t>(in_[pos_++]);
  }
  // Ten bytes at most, as the last shift is 63; a tenth byte that still announces another is a
  // failure.
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const std::uint8_t b = u8();
      if (failed_) return 0;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return v;
    }
    failed_ = true;
    return 0;
  }
  // Undoes Writer::svarint: 3 gives 1 ^ -1 = -2.
  std::int64_t svarint() {
    const std::uint64_t v = varint();
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(u8()) << (8 * i);
    return v;
  }
  double f64() {
    const std::uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  float f32() {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(u8()) << (8 * i);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  double seconds() {
    const std::uint64_t code = varint();
    return code == 0 ? f64() : static_cast<double>(code - 1) / 1000.0;
  }
  // A count of items that follow; one larger than the bytes left can hold is damage.
  std::uint64_t count(std::size_t minBytesEach) {
    // Callers size vectors with the result, so a bad count must be caught here, before memory is
    // taken for it. The kMaxItems test comes first and keeps the product from overflowing. After
    // any failure, even an earlier one, the result is 0 and the caller's loop has nothing to do.
    const std::uint64_t n = varint();
    if (n > kMaxItems || n * minBytesEach > in_.size() - pos_) failed_ = true;
    return failed_ ? 0 : n;
  }
  // `count` values of `width` bits each, as Writer::packed wrote them.
  void packed(std::vector<std::uint8_t>& out, std::size_t count, int width) {
    // The vector takes its size before the length check, so callers put their own limit on `count`
    // first. On failure it keeps that size, filled with zeros, and the caller has to look at
    // failed().
    out.assign(count, 0);
    if (packedSize(count, width) > in_.size() - pos_) {
      failed_ = true;
      return;
    }
    unsigned acc = 0;
    int have = 0;
    for (std::uint8_t& v : out) {
      // One new byte is enough for a value because widths do not exceed 8.
      if (have < width) {
        acc |= static_cast<unsigned>(u8()) << have;
        have += 8;
      }
      v = static_cast<std::uint8_t>(acc & ((1u << width) - 1u));
      acc >>= width;
      have -= width;
    }
  }
  std::size_t left() const { return in_.size() - pos_; }
  // A value outside int's range marks the reader as failed; the narrowed number returned with it
  // is not meant to be used.
  int smallInt() {
    const std::int64_t v = svarint();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) failed_ = true;
    return static_cast<int>(v);
  }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// Serves both the recording's start and each snapshot. decodeStart reads the same fields in the
// same order, so a field added to one must go into the other at the same place, and files already
// written would no longer match.
void encodeStart(Writer& w, const ReplayStart& s) {
  w.u64(s.random.seed);
  for (std::uint64_t word : s.random.words) w.u64(word);
  w.f64(s.clock.time);
  w.f64(s.clock.physicsTime);
  w.f64(s.clock.unscaledTime);
  w.f64(s.clock.timeScale);
  w.f64(s.clock.accumulator);
  w.varint(s.clock.frameCount);
  w.varint(s.clock.physicsSteps);
  w.svarint(s.blueScore);
  w.svarint(s.redScore);
  w.svarint(s.maxLimit);
  w.u8(s.cameraReached ? 1 : 0);
  w.f32(s.averageTimePrim);
  w.f32(s.averageTimeSec);
  w.f32(s.screenWidth);
  w.f32(s.screenHeight);
  w.varint(s.heldKeys.size());
  for (int k : s.heldKeys) w.varint(static_cast<std::uint32_t>(k));
  w.varint(static_cast<std::uint32_t>(s.padBits));
}

void encodeMarksAndSnapshots(Writer& w, const Replay& r) {
  w.varint(r.marks.size());
  for (const ReplayMark& m : r.marks) {
    w.u8(static_cast<std::uint8_t>(m.kind));
    w.varint(m.frame);
    w.varint(m.step);
    w.svarint(m.blue);
    w.svarint(m.red);
    w.u64(m.hash);
  }
  w.varint(r.snapshots.size());
  for (const ReplaySnapshot& s : r.snapshots) {
    w.varint(s.frame);
    encodeStart(w, s.start);
  }
}

// The key events' types follow from the key's state: a press of a key that is up, a release of
// one that is down. Such an event is written as the key alone (a "toggle"); any other is written
// with its type. Reading runs the same state through the events, so the coding loses nothing.
class HeldKeys {
 public:
  explicit HeldKeys(const std::vector<int>& held) {
    for (int k : held)
      if (valid(k)) held_[static_cast<std::size_t>(k)] = true;
  }
  // Takes 64 bits so that a value can be tested before it is narrowed. Key 0 is refused along with
  // those from Count up.
  static bool valid(std::int64_t key) { return key > 0 && key < static_cast<int>(rb::Key::Count); }
  // Has no range check of its own: the key must have passed valid().
  bool held(int key) const { return held_[static_cast<std::size_t>(key)]; }
  // Only the four key types change the state. A Pads event also uses `value`, and its bits may
  // look like a valid key, but it falls to the default case and changes nothing.
  void apply(const ReplayEvent& e) {
    if (!valid(e.value)) return;
    bool& h = held_[static_cast<std::size_t>(e.value)];
    switch (e.type) {
      case ReplayEvent::Type::KeyDown:
      case ReplayEvent::Type::KeyHeld: h = true; break;
      case ReplayEvent::Type::KeyUp:
      case ReplayEvent::Type::KeyLetGo: h = false; break;
      default: break;
    }
  }
  // Judges the event against the state before it, so it has to be asked before apply(). KeyHeld
  // and KeyLetGo change the state too but are not toggles, nor is a KeyDown of a key already down;
  // these need their type written.
  bool isToggle(const ReplayEvent& e) const {
    if (!valid(e.value)) return false;
    return (e.type == ReplayEvent::Type::KeyDown && !held(e.value)) ||
           (e.type == ReplayEvent::Type::KeyUp && held(e.value));
  }

 private:
  std::array<bool, static_cast<std::size_t>(rb::Key::Count)> held_{};
};

// An event's symbol: a toggle of one of the recording's keys, a pointer event (the commonest
// kind with a touch screen), or an escape followed by the event's type.
constexpr std::uint64_t kPointerSymbols = 4;
// With n keys, symbols 0 to n-1 are the keys, the next four are the pointer types and n+4 is the
// escape. For 3 keys that makes 8 symbols: 0-2, 3-6 and 7.
constexpr std::uint64_t kExtraSymbols = kPointerSymbols + 1;
// Relies on the four pointer types having consecutive values from PointerDown to PointerCancel, as
// does the symbol arithmetic in encodeBody and decodeBodyV2.
bool isPointer(ReplayEvent::Type type) {
  return type >= ReplayEvent::Type::PointerDown && type <= ReplayEvent::Type::PointerCancel;
}

// A pointer coordinate: window pixels are mostly whole, written as the change from the last
// whole coordinate on the same axis; anything else is written exactly.
void encodeCoord(Writer& w, float v, float& last) {
  // Below 2^24 a float holds whole numbers exactly, so the trip through an integer loses nothing.
  // Negative zero is kept out because an integer would drop its sign. The lowest bit of the code
  // tells the forms apart, 0 for a change and 1 for a raw float: from 100 to 103 the change 3
  // folds to 6 and is written as 12. `last` moves only with whole coordinates.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 16777216.0f &&
      !(v == 0.0f && std::signbit(v))) {
    const std::int64_t d = static_cast<std::int64_t>(v) - static_cast<std::int64_t>(last);
    w.varint(((static_cast<std::uint64_t>(d) << 1) ^ static_cast<std::uint64_t>(d >> 63)) << 1);
    last = v;
  } else {
    w.varint(1);
    w.f32(v);
  }
}

// Takes 12 after 100 back to 103: 12 >> 1 is 6, which unfolds to +3. A raw float leaves `last`
// alone, just as in encodeCoord. NaN is the sign of damage, and decodePayload turns it into a
// failure.
float decodeCoord(Reader& in, float& last) {
  const std::uint64_t code = in.varint();
  if (code & 1) return in.f32();
  // Two whole coordinates under 2^24 in size differ by less than 2^25, and folding in the sign
  // doubles that to less than 2^26, the limit below.
  const std::uint64_t z = code >> 1;
  // No whole coordinate lies that far from another; a change this large is damage.
  if (z > (std::uint64_t{1} << 26)) return std::numeric_limits<float>::quiet_NaN();
  const std::int64_t d = static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
  const std::int64_t v = static_cast<std::int64_t>(last) + d;
  if (v <= -16777216 || v >= 16777216) return std::numeric_limits<float>::quiet_NaN();
  return last = static_cast<float>(v);
}

// Writes what follows the type, which the caller has already given through the symbol or the
// escape's type byte. A new event type needs a case here and in decodePayload, which refuses types
// it does not list.
void encodePayload(Writer& w, const ReplayEvent& e, float& lastX, float& lastY) {
  switch (e.type) {
    case ReplayEvent::Type::KeyDown:
    case ReplayEvent::Type::KeyUp:
    case ReplayEvent::Type::KeyHeld:
    case ReplayEvent::Type::KeyLetGo:
    case ReplayEvent::Type::Pads:
      w.varint(static_cast<std::uint32_t>(e.value));
      break;
    case ReplayEvent::Type::PointerDown:
    case ReplayEvent::Type::PointerMove:
    case ReplayEvent::Type::PointerUp:
    case ReplayEvent::Type::PointerCancel:
      w.svarint(e.pointer);
      encodeCoord(w, e.x, lastX);
      encodeCoord(w, e.y, lastY);
      break;
    case ReplayEvent::Type::Screen:
      w.f32(e.x);
      w.f32(e.y);
      break;
    case ReplayEvent::Type::EndHeld:
      break;
  }
}

// Format 2's body: the frame times as a palette and either runs or packed palette indices,
// the inputs as one number per event (frames since the last event and what it is), two bits
// of every step's hash, and two bits of every body's hash every kFileCheckpointSteps steps.
std::string encodeBody(const Replay& r) {
  Writer w;
  encodeStart(w, r.start);

  // The distinct frame times in order of first use. The index is capped at 255 to fit a byte; a
  // palette too large for that is not packed, so the capped values never reach the file.
  std::vector<double> palette;
  std::vector<std::uint8_t> runIndex;
  std::uint64_t total = 0;
  for (const ReplayFrameRun& run : r.frames) {
    auto it = std::find(palette.begin(), palette.end(), run.seconds);
    if (it == palette.end()) it = palette.insert(palette.end(), run.seconds);
    runIndex.push_back(static_cast<std::uint8_t>(std::min<std::ptrdiff_t>(it - palette.begin(), 255)));
    total += run.count;
  }
  w.varint(palette.size());
  for (double seconds : palette) w.seconds(seconds);
  const std::uint64_t p = palette.size();
  // What the run layout would cost, to set against one packed index per frame. A run must have at
  // least one frame, since its count is stored less one.
  std::size_t runBytes = varintSize(r.frames.size());
  for (std::size_t i = 0; i < r.frames.size(); ++i)
    runBytes += varintSize((static_cast<std::uint64_t>(r.frames[i].count) - 1) * p +
                           (palette.size() > 255 ? 0 : runIndex[i]));
  // decodeBodyV2 works out the same width from the palette's size, as it is not written. The
  // widths divide 8, so an index never straddles two bytes.
  const int width = p <= 2 ? 1 : p <= 4 ? 2 : p <= 16 ? 4 : 8;
  // Packing pays when the time changes often: 600 frames that alternate between two times take 2 +
  // 75 bytes packed, but 2 + 600 as runs of one. A single frame time always goes as runs.
  const bool pack = p <= 256 && p > 1 && total <= kMaxItems &&
                    varintSize(total) + packedSize(total, width) < runBytes;
  w.u8(pack ? 1 : 0);
  if (pack) {
    std::vector<std::uint8_t> perFrame;
    perFrame.reserve(total);
    for (std::size_t i = 0; i < r.frames.size(); ++i) perFrame.insert(perFrame.end(), r.frames[i].count, runIndex[i]);
    w.varint(total);
    w.packed(perFrame, width);
  } else {
    w.varint(r.frames.size());
    for (const ReplayFrameRun& run : r.frames) {
      const auto idx = static_cast<std::uint64_t>(std::find(palette.begin(), palette.end(), run.seconds) - palette.begin());
      // Count and index share one number: with two times, 300 frames of index 1 give 299 * 2 + 1 =
      // 599. Reading divides by 2 for 299, adds the one back, and takes the remainder 1 as the
      // index.
      w.varint((static_cast<std::uint64_t>(run.count) - 1) * p + idx);
    }
  }

  // The keys that toggle, in order of first use, then the events.
  std::vector<int> keys;
  {
    // A pass of its own, because the number of keys sets the number of symbols and must be known
    // before the first event is written. The second pass starts again from the start's held keys.
    HeldKeys held(r.start.heldKeys);
    for (const ReplayEvent& e : r.events) {
      if (held.isToggle(e) && std::find(keys.begin(), keys.end(), e.value) == keys.end())
        keys.push_back(e.value);
      held.apply(e);
    }
  }
  w.varint(keys.size());
  for (int k : keys) w.varint(static_cast<std::uint32_t>(k));
  const std::uint64_t symbols = keys.size() + kExtraSymbols;
  w.varint(r.events.size());
  HeldKeys held(r.start.heldKeys);
  std::uint32_t frame = 0;
  float lastX = 0.0f, lastY = 0.0f;
  for (const ReplayEvent& e : r.events) {
    // Events must be in frame order; an earlier frame would wrap the unsigned difference. With 8
    // symbols, key 1 toggled two frames after the previous event is 2 * 8 + 1 = 17, which reading
    // splits into 17 / 8 = 2 and 17 % 8 = 1.
    const std::uint64_t delta = e.frame - frame;
    frame = e.frame;
    if (held.isToggle(e)) {
      const auto k = static_cast<std::uint64_t>(std::find(keys.begin(), keys.end(), e.value) - keys.begin());
      w.varint(delta * symbols + k);
    } else if (isPointer(e.type)) {
      w.varint(delta * symbols + keys.size() + static_cast<std::uint64_t>(e.type) -
               static_cast<std::uint64_t>(ReplayEvent::Type::PointerDown));
      encodePayload(w, e, lastX, lastY);
    } else {
      w.varint(delta * symbols + keys.size() + kPointerSymbols);
      w.u8(static_cast<std::uint8_t>(e.type));
      encodePayload(w, e, lastX, lastY);
    }
    // Comes after the event is written, since the choice of symbol depends on the state before it.
    // The decoder updates at the same point.
    held.apply(e);
  }

  w.varint(r.stepHashes.size());
  w.packed(r.stepHashes, Replay::kFileStepHashBits);
  std::vector<const ReplayCheckpoint*> kept;
  for (const ReplayCheckpoint& c : r.checkpoints)
    if (c.step % Replay::kFileCheckpointSteps == 0) kept.push_back(&c);
  w.varint(kept.size());
  std::uint64_t lastStep = 0;
  for (const ReplayCheckpoint* c : kept) {
    // Steps are stored as distances from the last kept checkpoint. decodeBodyV2 refuses a distance
    // of 0, so the kept steps must rise strictly, starting above 0.
    w.varint(c->step - lastStep);
    lastStep = c->step;
    w.varint(c->bodies.size());
    w.packed(c->bodies, Replay::kFileBodyHashBits);
  }
  encodeMarksAndSnapshots(w, r);
  return std::move(w.bytes());
}

bool decodeStart(Reader& in, ReplayStart& s) {
  s.random.seed = in.u64();
  for (std::uint64_t& word : s.random.words) word = in.u64();
  s.clock.time = in.f64();
  s.clock.physicsTime = in.f64();
  s.clock.unscaledTime = in.f64();
  s.clock.timeScale = in.f64();
  s.clock.accumulator = in.f64();
  s.clock.frameCount = in.varint();
  s.clock.physicsSteps = in.varint();
  s.blueScore = in.smallInt();
  s.redScore = in.smallInt();
  s.maxLimit = in.smallInt();
  s.cameraReached = in.u8() != 0;
  s.averageTimePrim = in.f32();
  s.averageTimeSec = in.f32();
  s.screenWidth = in.f32();
  s.screenHeight = in.f32();
  // A held key takes at least one byte, which gives count() its limit.
  s.heldKeys.resize(in.count(1));
  for (int& k : s.heldKeys) {
    const std::uint64_t key = in.varint();
    // A read past the end gives 0 and so stops here as well.
    if (key == 0 || key >= static_cast<std::uint64_t>(rb::Key::Count)) return false;
    k = static_cast<int>(key);
  }
  const std::uint64_t pads = in.varint();
  if (pads > 0xFF) return false;
  s.padBits = static_cast<int>(pads);
  // The plain fields above were taken unchecked; this is where a cut-off among them shows.
  return !in.failed();
}

// The last part of both formats, which is why it also demands that no bytes are left over.
bool decodeMarksAndSnapshots(Reader& in, Replay& r, std::uint32_t frames) {
  // A mark takes at least 13 bytes (five short fields and an 8-byte hash), so 12 is a loose lower
  // bound.
  r.marks.resize(in.count(12));
  for (ReplayMark& m : r.marks) {
    const std::uint8_t kind = in.u8();
    if (kind < 1 || kind > 5) return false;
    m.kind = static_cast<ReplayMark::Kind>(kind);
    const std::uint64_t markFrame = in.varint();
    // A mark may stand at `frames` itself, just past the last frame, whereas an event must lie
    // before it.
    if (markFrame > frames) return false;
    m.frame = static_cast<std::uint32_t>(markFrame);
    m.step = in.varint();
    m.blue = in.smallInt();
    m.red = in.smallInt();
    m.hash = in.u64();
  }
  r.snapshots.resize(in.count(2));
  std::uint64_t last = 0;
  for (ReplaySnapshot& s : r.snapshots) {
    const std::uint64_t frame = in.varint();
    // Snapshots must be in frame order; two on the same frame are accepted.
    if (frame > frames || frame < last) return false;
    s.frame = static_cast<std::uint32_t>(last = frame);
    if (!decodeStart(in, s.start)) return false;
  }
  return !in.failed() && in.atEnd();
}

// Format 1's body: every frame run and event written out, a byte of every step's hash and of
// every body's hash each second.
bool decodePayload(Reader& in, ReplayEvent& e, float& lastX, float& lastY, bool coordsAsDeltas);

bool decodeBodyV1(std::string_view bytes, Replay& r) {
  Reader in(bytes);
  r.stepHashBits = 8;
  r.bodyHashBits = 8;
  if (!decodeStart(in, r.start)) return false;
  r.frames.resize(in.count(2));
  for (ReplayFrameRun& run : r.frames) {
    const std::uint64_t count = in.varint();
    // Checked in 64 bits, before the narrowing below could hide a huge count.
    if (count > kMaxItems) return false;
    run.count = static_cast<std::uint32_t>(count);
    run.seconds = in.seconds();
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(run.seconds >= 0.0 && run.seconds <= 1.0)) return false;
  }
  const std::uint32_t frames = r.frameCount();
  r.events.resize(in.count(2));
  std::uint64_t frame = 0;
  for (ReplayEvent& e : r.events) {
    frame += in.varint();
    if (frame >= frames) return false;
    e.frame = static_cast<std::uint32_t>(frame);
    // Any byte is taken as a type for now; decodePayload's default case turns down the unknown
    // ones.
    e.type = static_cast<ReplayEvent::Type>(in.u8());
    // Format 1 kept pointer coordinates whole, as floats.
    float unusedX = 0.0f, unusedY = 0.0f;
    if (!decodePayload(in, e, unusedX, unusedY, /*coordsAsDeltas=*/false)) return false;
  }
  r.stepHashes.resize(in.count(1));
  for (std::uint8_t& h : r.stepHashes) h = in.u8();
  r.checkpoints.resize(in.count(2));
  for (ReplayCheckpoint& c : r.checkpoints) {
    // An absolute step here, where format 2 stores the distance from the previous checkpoint.
    c.step = in.varint();
    c.bodies.resize(in.count(1));
    for (std::uint8_t& h : c.bodies) h = in.u8();
  }
  return decodeMarksAndSnapshots(in, r, frames);
}

// One event's payload after its type. Format 2 codes pointer coordinates as deltas from the
// last ones (`coordsAsDeltas`); format 1 kept them whole.
bool decodePayload(Reader& in, ReplayEvent& e, float& lastX, float& lastY, bool coordsAsDeltas) {
  switch (e.type) {
    case ReplayEvent::Type::KeyDown:
    case ReplayEvent::Type::KeyUp:
    case ReplayEvent::Type::KeyHeld:
    case ReplayEvent::Type::KeyLetGo:
    case ReplayEvent::Type::Pads: {
      const std::uint64_t v = in.varint();
      // Keeps the narrowing to 32 bits exact. It does not prove a key valid; HeldKeys tests that
      // for itself.
      if (v > 0xFFFF) return false;
      e.value = static_cast<std::int32_t>(v);
      break;
    }
    case ReplayEvent::Type::PointerDown:
    case ReplayEvent::Type::PointerMove:
    case ReplayEvent::Type::PointerUp:
    case ReplayEvent::Type::PointerCancel:
      e.pointer = in.svarint();
      if (!coordsAsDeltas) {
        e.x = in.f32();
        e.y = in.f32();
        break;
      }
      e.x = decodeCoord(in, lastX);
      e.y = decodeCoord(in, lastY);
      // Catches decodeCoord's damage sign and also a NaN that was stored as a raw float.
      if (std::isnan(e.x) || std::isnan(e.y)) return false;
      break;
    case ReplayEvent::Type::Screen:
      e.x = in.f32();
      e.y = in.f32();
      break;
    case ReplayEvent::Type::EndHeld:
      break;
    default:
      return false;
  }
  return !in.failed();
}

bool decodeBodyV2(std::string_view bytes, Replay& r) {
  Reader in(bytes);
  r.stepHashBits = Replay::kFileStepHashBits;
  r.bodyHashBits = Replay::kFileBodyHashBits;
  if (!decodeStart(in, r.start)) return false;

  std::vector<double> palette(in.count(1));
  for (double& seconds : palette) {
    seconds = in.seconds();
    if (!(seconds >= 0.0 && seconds <= 1.0)) return false;
  }
  const std::uint64_t p = palette.size();
  const std::uint8_t mode = in.u8();
  if (mode == 1) {
    const std::uint64_t total = in.varint();
    const int width = p <= 2 ? 1 : p <= 4 ? 2 : p <= 16 ? 4 : 8;
    // These tests come before in.packed sizes its vector from `total`. A palette of fewer than two
    // times never goes with this mode.
    if (p < 2 || p > 256 || total > kMaxItems || packedSize(total, width) > in.left()) return false;
    std::vector<std::uint8_t> perFrame;
    in.packed(perFrame, total, width);
    for (std::size_t i = 0; i < perFrame.size(); ++i) {
      // An index can have room for more than the palette holds: three times use 2 bits, and those
      // can also say 3.
      if (perFrame[i] >= p) return false;
      // Rebuilds runs from single frames by extending the last run while the index stays the same,
      // so 0, 0, 1 becomes a run of two and a run of one.
      if (i > 0 && perFrame[i] == perFrame[i - 1])
        ++r.frames.back().count;
      else
        r.frames.push_back({1, palette[perFrame[i]]});
    }
  } else if (mode == 0) {
    r.frames.resize(in.count(1));
    for (ReplayFrameRun& run : r.frames) {
      const std::uint64_t code = in.varint();
      // The empty palette is caught before the division; it is acceptable only when there are no
      // runs. The limit on the quotient keeps the count within 32 bits.
      if (p == 0 || code / p >= kMaxItems) return false;
      run.count = static_cast<std::uint32_t>(code / p + 1);
      run.seconds = palette[code % p];
    }
  } else {
    return false;
  }
  if (in.failed()) return false;
  const std::uint32_t frames = r.frameCount();

  std::vector<int> keys(in.count(1));
  for (int& k : keys) {
    const std::uint64_t key = in.varint();
    // The clamp lets a huge unsigned number be cast to a signed one without changing sign. Its
    // bound has to stay above Key::Count, or such a number would pass.
    if (!HeldKeys::valid(static_cast<std::int64_t>(std::min<std::uint64_t>(key, 1u << 20)))) return false;
    k = static_cast<int>(key);
  }
  const std::uint64_t symbols = keys.size() + kExtraSymbols;
  r.events.resize(in.count(1));
  HeldKeys held(r.start.heldKeys);
  std::uint64_t frame = 0;
  float lastX = 0.0f, lastY = 0.0f;
  for (ReplayEvent& e : r.events) {
    const std::uint64_t code = in.varint();
    frame += code / symbols;
    // A failed read returns 0, which would otherwise pass for a toggle of the first key in the
    // same frame.
    if (in.failed() || frame >= frames) return false;
    e.frame = static_cast<std::uint32_t>(frame);
    const std::uint64_t symbol = code % symbols;
    if (symbol < keys.size()) {
      e.value = keys[symbol];
      // The type was not stored: a key that is down can only toggle up, and one that is up only
      // down.
      e.type = held.held(e.value) ? ReplayEvent::Type::KeyUp : ReplayEvent::Type::KeyDown;
    } else {
      const std::uint64_t extra = symbol - keys.size();
      e.type = extra < kPointerSymbols
                   ? static_cast<ReplayEvent::Type>(
                         extra + static_cast<std::uint64_t>(ReplayEvent::Type::PointerDown))
                   : static_cast<ReplayEvent::Type>(in.u8());
      if (!decodePayload(in, e, lastX, lastY, /*coordsAsDeltas=*/true)) return false;
    }
    held.apply(e);
  }

  const std::uint64_t steps = in.varint();
  // count() works in whole bytes and these hashes are smaller, so the number gets its limit here
  // and packed() checks the length.
  if (steps > kMaxItems) return false;
  in.packed(r.stepHashes, steps, Replay::kFileStepHashBits);
  r.checkpoints.resize(in.count(2));
  std::uint64_t step = 0;
  for (ReplayCheckpoint& c : r.checkpoints) {
    const std::uint64_t delta = in.varint();
    if (delta == 0 || delta > kMaxItems) return false;
    c.step = step += delta;
    const std::uint64_t bodies = in.varint();
    if (bodies > 100'000) return false;
    in.packed(c.bodies, bodies, Replay::kFileBodyHashBits);
    // Asked at each checkpoint, so that a cut-off body ends the loop instead of filling further
    // vectors with zeros.
    if (in.failed()) return false;
  }
  return decodeMarksAndSnapshots(in, r, frames);
}

// One header value on one line: line breaks in free text (a result label) become spaces.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The whole text has to be the number. std::stoull stops quietly at the first foreign character,
// hence the length test, and it would wrap a negative number round, hence the test for a minus.
// Its exceptions for no digits or overflow become false. `out` may have been changed even when the
// result is false, as with "12x".
bool parseU64(const std::string& text, std::uint64_t& out, int base = 10) {
  if (text.empty()) return false;
  std::size_t used = 0;
  try {
    out = std::stoull(text, &used, base);
  } catch (...) {
    return false;
  }
  return used == text.size() && text[0] != '-';
}

bool parseIndex(const std::string& text, int& out) {
  std::uint64_t v = 0;
  // The limit makes the cast to int exact; whether such a fighter or arena exists is not asked
  // here.
  if (!parseU64(text, v) || v > 1000) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

std::uint32_t Replay::frameCount() const {
  std::uint64_t n = 0;
  for (const ReplayFrameRun& run : frames) n += run.count;
  // Summed in 64 bits and capped, so that very long runs cannot wrap round to a small count,
  // against which event frames are checked.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
}

int Replay::rounds() const {
  int n = 0;
  for (const ReplayMark& m : marks)
    if (m.kind == ReplayMark::Kind::Round) ++n;
  return n;
}

std::uint8_t foldHash(std::uint64_t hash) {
  // Each step folds the upper half onto the lower, so the byte returned is the XOR of all eight:
  // 0x0102 gives 0x01 ^ 0x02 = 0x03. A change in one byte of the hash therefore always shows.
  std::uint64_t h = hash;
  h ^= h >> 32;
  h ^= h >> 16;
  h ^= h >> 8;
  return static_cast<std::uint8_t>(h);
}

std::string encodeReplay(const Replay& r) {
  // The body is built first because the header states its size and checksum.
  const std::string body = encodeBody(r);
  std::ostringstream header;
  header << kMagic << Replay::kFormatVersion << '\n';
  header << "build " << oneLine(r.build) << '\n';
  header << "settings " << oneLine(r.settingsDigest) << '\n';
  header << "scene " << oneLine(r.scene) << '\n';
  header << "seed " << r.seed << '\n';
  header << "fighters " << r.player1 << ' ' << r.player2 << '\n';
  header << "arena " << r.arena << '\n';
  header << "difficulty " << oneLine(r.difficulty) << '\n';
  header << "recorded " << oneLine(r.recorded) << '\n';
  header << "frames " << r.frameCount() << '\n';
  header << "steps " << r.stepHashes.size() << '\n';
  header << "rounds " << r.rounds() << '\n';
  header << "result " << oneLine(r.result) << '\n';
  header << "end-hash " << fmt::format("{:016x}", r.endHash) << '\n';
  if (r.online) header << "online yes\n";
  // Has to be the last header line: the reader takes everything after its line end as the body.
  header << "body " << body.size() << ' ' << fmt::format("{:08x}", crc32(body)) << '\n';
  return header.str() + body;
}

// Works on a local Replay and moves it to `out` only at the very end, so a failed read leaves the
// caller's object as it was. Header keys other than the scene and the body may be absent and then
// keep their defaults.
ReplayReadResult decodeReplay(std::string_view bytes, Replay& out) {
  auto fail = [](ReplayReadError error, std::string message) {
    ReplayReadResult r;
    r.error = error;
    r.message = std::move(message);
    return r;
  };
  if (bytes.substr(0, kMagic.size()) != kMagic)
    return fail(ReplayReadError::NotAReplay, "not a ragbox replay (it does not begin with \"ragbox replay\")");
  Replay r;
  std::size_t pos = 0;
  int lineNumber = 0;
  bool sawBody = false;
  std::uint64_t bodySize = 0;
  std::uint32_t bodyCrc = 0;
  while (!sawBody) {
    const std::size_t end = bytes.find('\n', pos);
    // A header line is short; a missing line end in the first kilobytes is not a header.
    if (end == std::string_view::npos || end - pos > 512)
      return fail(ReplayReadError::Damaged,
                  fmt::format("the header is cut off or damaged at line {}", lineNumber + 1));
    const std::string line(bytes.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    // A line without a space is all key and has an empty value.
    const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
    auto bad = [&](const char* what) {
      return fail(ReplayReadError::Damaged,
                  fmt::format("line {} ('{}'): {}", lineNumber, key, what));
    };
    if (lineNumber == 1) {
      std::uint64_t version = 0;
      if (!parseU64(line.substr(kMagic.size()), version) || version == 0)
        return fail(ReplayReadError::NotAReplay, "not a ragbox replay (no format version)");
      if (version > static_cast<std::uint64_t>(Replay::kFormatVersion))
        return fail(ReplayReadError::NewerFormat,
                    fmt::format("the replay is in format {}, newer than this game reads ({})",
                                version, Replay::kFormatVersion));
      r.formatVersion = static_cast<int>(version);
    } else if (key == "build") {
      r.build = value;
    } else if (key == "settings") {
      r.settingsDigest = value;
    } else if (key == "scene") {
      if (value != "SingleMode" && value != "VSMode") return bad("not a match scene");
      r.scene = value;
    } else if (key == "seed") {
      if (!parseU64(value, r.seed)) return bad("not a number");
    } else if (key == "fighters") {
      std::istringstream parts(value);
      std::string a, b, rest;
      parts >> a >> b >> rest;
      // `rest` catches a third word; a missing one leaves its text empty, which parseIndex
      // refuses.
      if (!rest.empty() || !parseIndex(a, r.player1) || !parseIndex(b, r.player2))
        return bad("expected two fighter indices");
    } else if (key == "arena") {
      if (!parseIndex(value, r.arena)) return bad("not an arena index");
    } else if (key == "difficulty") {
      r.difficulty = value;
    } else if (key == "recorded") {
      r.recorded = value;
    } else if (key == "result") {
      r.result = value;
    } else if (key == "end-hash") {
      if (!parseU64(value, r.endHash, 16)) return bad("not a hexadecimal hash");
    } else if (key == "online") {
      if (value != "yes" && value != "no") return bad("expected yes or no");
      r.online = value == "yes";
    } else if (key == "body") {
      std::istringstream parts(value);
      std::string size, crc;
      parts >> size >> crc;
      std::uint64_t crcValue = 0;
      if (!parseU64(size, bodySize) || !parseU64(crc, crcValue, 16) || crcValue > 0xFFFFFFFFu)
        return bad("expected the body's size and checksum");
      bodyCrc = static_cast<std::uint32_t>(crcValue);
      sawBody = true;
    }
    // Other keys (frames, steps, rounds, and any a later build adds) are for people; the
    // body is what a re-run reads.
  }
  const std::string_view body = bytes.substr(pos);
  // Tested before the checksum so that a file cut short is reported as such, not merely as a
  // mismatch.
  if (body.size() != bodySize)
    return fail(ReplayReadError::Damaged,
                fmt::format("the body is {} bytes long, the header says {}: the file is {}",
                            body.size(), bodySize, body.size() < bodySize ? "cut off" : "damaged"));
  if (crc32(body) != bodyCrc)
    return fail(ReplayReadError::Damaged, "the body does not match its checksum: the file is damaged");
  if (r.scene.empty()) return fail(ReplayReadError::Damaged, "the header names no scene");
  // The header loop has limited the version to 1 up to kFormatVersion. Any version but 1 is read
  // as format 2, so raising kFormatVersion calls for a new choice here.
  if (!(r.formatVersion == 1 ? decodeBodyV1(body, r) : decodeBodyV2(body, r)))
    return fail(ReplayReadError::Damaged, "the body does not read as a recording");
  out = std::move(r);
  return {};
}

}  // namespace ragbox::match
