#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rb {

// A pad's controls by where they sit, as most pads label them. What a control does in the game
// is for the game to say; this layer only reports them.
enum class PadButton {
  A,
  B,
  X,
  Y,
  Back,
  Start,
  LeftStick,   // the left stick pressed in
  RightStick,  // the right stick pressed in
  LeftShoulder,
  RightShoulder,
  DpadUp,
  DpadDown,
  DpadLeft,
  DpadRight,
  Count
};

// Sticks in [-1, 1], x to the right and y downwards; triggers in [0, 1], at rest at 0. Raw
// readings are divided by 32768, so exactly half the travel reads 0.5.
enum class PadAxis { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, Count };

constexpr std::size_t kPadButtonCount = static_cast<std::size_t>(PadButton::Count);
constexpr std::size_t kPadAxisCount = static_cast<std::size_t>(PadAxis::Count);

// "a", "b", "x", "y", "back", "start", "left_stick", "right_stick", "left_shoulder",
// "right_shoulder", "dpad_up", "dpad_down", "dpad_left", "dpad_right".
const char* padButtonName(PadButton button);
// "left_x", "left_y", "right_x", "right_y", "left_trigger", "right_trigger".
const char* padAxisName(PadAxis axis);

// What one pad reports at one moment.
struct PadReading {
  std::array<bool, kPadButtonCount> buttons{};
  std::array<float, kPadAxisCount> axes{};
};

// The system's game pads, behind an interface so that tests can plug and unplug pads of their
// own. Pads are named by an id that stays the same while the pad stays plugged in.
class PadDevices {
 public:
  struct Attached {
    std::int32_t id = -1;
    // Where the system lists the pad now; opening goes by this.
    int index = 0;
  };
  virtual ~PadDevices() = default;
  // Brings the readings up to date; called once at the start of every poll.
  virtual void update() = 0;
  // A count that changes whenever a device comes or goes, so the list is read only then.
  virtual int deviceCount() = 0;
  // The game pads plugged in now, in the system's order.
  virtual std::vector<Attached> pads() = 0;
  // Opens a listed pad for reading. False, with the reason, when it cannot be opened.
  virtual bool open(const Attached& pad, std::string& name, std::string& error) = 0;
  virtual bool stillAttached(std::int32_t id) = 0;
  virtual void close(std::int32_t id) = 0;
  virtual PadReading read(std::int32_t id) = 0;
};

// The system's pads through SDL. Null, with the reason, when the system has no pad support.
std::unique_ptr<PadDevices> openSystemPadDevices(std::string& error);

// Game pads, one per slot. The first pad plugged in takes slot 0, the next slot 1; a pad that
// comes back after being unplugged takes the lowest free slot, and a pad that finds every slot
// taken waits until one is free. A slot counts as in use from its pad's first press (a button
// going down, or a stick or trigger moving past half its travel) until the pad is unplugged.
//
// Beside the system's pads there is a virtual pad per slot, for tests and scripts: setting one
// of its controls makes the slot read as a connected pad from the next poll on. A real pad
// never takes a slot that a virtual pad holds.
class GamePads {
 public:
  // What a poll found, for whoever keeps the log.
  struct Notice {
    enum class Kind { Connected, Disconnected, OpenFailed };
    Kind kind = Kind::Connected;
    int slot = -1;
    std::string name;
    std::string error;
  };

  explicit GamePads(int slots = 4);
  ~GamePads();
  GamePads(const GamePads&) = delete;
  GamePads& operator=(const GamePads&) = delete;

  // Reads the system's pads from the next poll on (or the given stand-in's, in tests). Pads
  // already open on the previous devices are closed and their slots freed.
  void useDevices(std::unique_ptr<PadDevices> devices);

  // Brings every slot's state up to date. Called once per frame, in its input phase.
  std::vector<Notice> poll();

  int slotCount() const { return static_cast<int>(slots_.size()); }
  // The state of a slot as of the last poll. Slots out of range read as nothing held.
  bool connected(int slot) const;
  bool inUse(int slot) const;
  const std::string& padName(int slot) const;
  bool held(int slot, PadButton button) const;
  bool wentDown(int slot, PadButton button) const;
  bool wentUp(int slot, PadButton button) const;
  float axis(int slot, PadAxis axis) const;

  // The virtual pad of a slot.
  void setVirtualButton(int slot, PadButton button, bool held);

  // While set, the first `slots` slots read only their virtual pads, even where a system pad
  // has taken the slot: a match driven from elsewhere (an online match steps both fighters on
  // virtual pads) must not also move on the pad in the player's hands. That pad's own reading
  // is still taken, apart, as systemHeld() and systemAxis() show. 0 ends it.
  void setVirtualOnly(int slots) { virtualOnly_ = slots < 0 ? 0 : slots; }
  // A system pad's own reading in a slot as of the last poll; nothing held where none is open.
  bool systemHeld(int slot, PadButton button) const;
  float systemAxis(int slot, PadAxis axis) const;
  // The readings of every slot and their last changes, as a saved step of a match keeps them
  // (the pads a match is driven by online are virtual; a system pad's next poll replaces its
  // reading anyway).
  struct SlotState {
    bool inUse = false;
    PadReading virtualReading;
    PadReading now;
    std::array<bool, kPadButtonCount> down{};
    std::array<bool, kPadButtonCount> up{};
  };
  std::vector<SlotState> slotStates() const;
  // False, changing nothing, when the count of slots differs.
  bool restoreSlotStates(const std::vector<SlotState>& states);
  void setVirtualAxis(int slot, PadAxis axis, float value);

 private:
  struct Slot {
    bool open = false;
    std::int32_t id = -1;
    bool virtualPad = false;
    std::string name;
    bool inUse = false;
    PadReading virtualReading;
    PadReading now;
    PadReading system;
    std::array<bool, kPadButtonCount> down{};
    std::array<bool, kPadButtonCount> up{};
  };
  void scan(std::vector<Notice>& notices);
  const Slot* slot(int index) const;
  Slot* virtualSlot(int index);

  std::unique_ptr<PadDevices> devices_;
  int knownDevices_ = -1;
  std::vector<Slot> slots_;
  int virtualOnly_ = 0;
};

}  // namespace rb
