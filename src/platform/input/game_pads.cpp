/*
 * Turns real controllers, and pads driven from code, into a fixed row of slots that are read by
 * index. Each poll() refreshes the devices, gives out or frees slots when pads come or go, picks a
 * reading for each slot and compares it with the previous one to find presses and releases. The
 * button and axis queries return those stored results without touching a device. Poll once per
 * step, since a second poll replaces the edges found by the first. The polling code reaches SDL
 * only through PadDevices, so useDevices() can put another source in its place.
 */
#include "platform/input/game_pads.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace rb {
namespace {

constexpr std::size_t idx(PadButton b) {
  return static_cast<std::size_t>(b);
}
constexpr std::size_t idx(PadAxis a) {
  return static_cast<std::size_t>(a);
}

// Indexed by the value of PadButton, so the order must follow the enum. The assertion below checks
// the count, not the order.
constexpr const char* kButtonNames[] = {"a",
                                        "b",
                                        "x",
                                        "y",
                                        "back",
                                        "start",
                                        "left_stick",
                                        "right_stick",
                                        "left_shoulder",
                                        "right_shoulder",
                                        "dpad_up",
                                        "dpad_down",
                                        "dpad_left",
                                        "dpad_right"};
static_assert(sizeof(kButtonNames) / sizeof(kButtonNames[0]) == kPadButtonCount);
constexpr const char* kAxisNames[] = {"left_x",  "left_y",       "right_x",
                                      "right_y", "left_trigger", "right_trigger"};
static_assert(sizeof(kAxisNames) / sizeof(kAxisNames[0]) == kPadAxisCount);

// A stick or trigger past half its travel counts as a press for the in-use rule, as a button
// going down does.
bool pastHalf(float value) {
  // The sign is ignored and the limit itself does not count: -0.6 is past half, 0.5 is not.
  return std::fabs(value) > 0.5f;
}

// Raw stick and trigger readings run from -32768 to 32767.
float axisValue(Sint16 raw) {
  // Dividing by 32768 keeps both ends within -1 to 1: -32768 gives exactly -1, and 32767 gives
  // just under 1.
  return static_cast<float>(raw) / 32768.0f;
}

// Owns the opened controllers, keyed by instance id, and one initialisation of SDL's game
// controller subsystem, which openSystemPadDevices() makes before building this object.
class SdlPadDevices : public PadDevices {
 public:
  ~SdlPadDevices() override {
    // The controllers are closed before the subsystem shuts down, while their handles are still
    // valid.
    for (auto& [id, pad] : open_) SDL_GameControllerClose(pad);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  void update() override { SDL_GameControllerUpdate(); }
  int deviceCount() override { return SDL_NumJoysticks(); }

  std::vector<Attached> pads() override {
    std::vector<Attached> found;
    const int count = SDL_NumJoysticks();
    // SDL's device index can shift as devices come and go, so it serves only to open a pad; the
    // instance id stays with the pad while it is attached. Joysticks for which SDL has no
    // controller mapping are passed over.
    for (int i = 0; i < count; ++i)
      if (SDL_IsGameController(i)) found.push_back({SDL_JoystickGetDeviceInstanceID(i), i});
    return found;
  }

  bool open(const Attached& pad, std::string& name, std::string& error) override {
    SDL_GameController* opened = SDL_GameControllerOpen(pad.index);
    if (!opened) {
      error = SDL_GetError();
      return false;
    }
    open_[pad.id] = opened;
    // SDL may return null for the name, which a std::string cannot be built from.
    const char* own = SDL_GameControllerName(opened);
    name = own ? own : "game controller";
    return true;
  }

  bool stillAttached(std::int32_t id) override {
    auto it = open_.find(id);
    // An id that is not open counts as not attached.
    return it != open_.end() && SDL_GameControllerGetAttached(it->second);
  }

  void close(std::int32_t id) override {
    auto it = open_.find(id);
    if (it == open_.end()) return;
    SDL_GameControllerClose(it->second);
    open_.erase(it);
  }

  PadReading read(std::int32_t id) override {
    PadReading r;
    auto it = open_.find(id);
    if (it == open_.end()) return r;
    SDL_GameController* pad = it->second;
    // The position in this table is the PadButton value, so it must keep the same order as the
    // enum and kButtonNames.
    static constexpr SDL_GameControllerButton kButtons[] = {SDL_CONTROLLER_BUTTON_A,
                                                            SDL_CONTROLLER_BUTTON_B,
                                                            SDL_CONTROLLER_BUTTON_X,
                                                            SDL_CONTROLLER_BUTTON_Y,
                                                            SDL_CONTROLLER_BUTTON_BACK,
                                                            SDL_CONTROLLER_BUTTON_START,
                                                            SDL_CONTROLLER_BUTTON_LEFTSTICK,
                                                            SDL_CONTROLLER_BUTTON_RIGHTSTICK,
                                                            SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                                                            SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                                                            SDL_CONTROLLER_BUTTON_DPAD_UP,
                                                            SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                                                            SDL_CONTROLLER_BUTTON_DPAD_LEFT,
                                                            SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
    static_assert(sizeof(kButtons) / sizeof(kButtons[0]) == kPadButtonCount);
    static constexpr SDL_GameControllerAxis kAxes[] = {
        SDL_CONTROLLER_AXIS_LEFTX,       SDL_CONTROLLER_AXIS_LEFTY,
        SDL_CONTROLLER_AXIS_RIGHTX,      SDL_CONTROLLER_AXIS_RIGHTY,
        SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
    static_assert(sizeof(kAxes) / sizeof(kAxes[0]) == kPadAxisCount);
    for (std::size_t b = 0; b < kPadButtonCount; ++b)
      r.buttons[b] = SDL_GameControllerGetButton(pad, kButtons[b]) != 0;
    for (std::size_t a = 0; a < kPadAxisCount; ++a)
      r.axes[a] = axisValue(SDL_GameControllerGetAxis(pad, kAxes[a]));
    return r;
  }

 private:
  std::map<std::int32_t, SDL_GameController*> open_;
};

}  // namespace

const char* padButtonName(PadButton button) {
  const std::size_t i = idx(button);
  return i < kPadButtonCount ? kButtonNames[i] : "?";
}

const char* padAxisName(PadAxis axis) {
  const std::size_t i = idx(axis);
  return i < kPadAxisCount ? kAxisNames[i] : "?";
}

std::unique_ptr<PadDevices> openSystemPadDevices(std::string& error) {
  // The matching quit is in the destructor of SdlPadDevices, so no such object may be built when
  // this fails.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  return std::make_unique<SdlPadDevices>();
}

// A negative count gives no slots; cast directly to an unsigned size it would ask for an enormous
// vector.
GamePads::GamePads(int slots) : slots_(static_cast<std::size_t>(std::max(slots, 0))) {}

GamePads::~GamePads() {
  useDevices(nullptr);
}

void GamePads::useDevices(std::unique_ptr<PadDevices> devices) {
  // Open pads are closed through the old devices before these are replaced, because their ids mean
  // nothing to the new ones. Slots without an open pad are left as they are, virtual pads
  // included.
  for (Slot& s : slots_) {
    if (!s.open) continue;
    if (devices_) devices_->close(s.id);
    s = Slot{};
  }
  devices_ = std::move(devices);
  // No count of attached devices equals -1, so the next poll scans even if the new devices report
  // none.
  knownDevices_ = -1;
}

const GamePads::Slot* GamePads::slot(int index) const {
  if (index < 0 || index >= slotCount()) return nullptr;
  return &slots_[static_cast<std::size_t>(index)];
}

bool GamePads::connected(int index) const {
  const Slot* s = slot(index);
  return s && (s->open || s->virtualPad);
}

bool GamePads::inUse(int index) const {
  const Slot* s = slot(index);
  return s && s->inUse;
}

const std::string& GamePads::padName(int index) const {
  // The name is returned by reference, so a bad index needs a string that outlives the call.
  static const std::string none;
  const Slot* s = slot(index);
  return s ? s->name : none;
}

bool GamePads::held(int index, PadButton button) const {
  const Slot* s = slot(index);
  return s && idx(button) < kPadButtonCount && s->now.buttons[idx(button)];
}

bool GamePads::wentDown(int index, PadButton button) const {
  const Slot* s = slot(index);
  return s && idx(button) < kPadButtonCount && s->down[idx(button)];
}

bool GamePads::wentUp(int index, PadButton button) const {
  const Slot* s = slot(index);
  return s && idx(button) < kPadButtonCount && s->up[idx(button)];
}

// Reads the physical pad even in a slot below virtualOnly_, where held() reports the virtual
// reading.
bool GamePads::systemHeld(int index, PadButton button) const {
  const Slot* s = slot(index);
  return s && idx(button) < kPadButtonCount && s->system.buttons[idx(button)];
}

float GamePads::systemAxis(int index, PadAxis which) const {
  const Slot* s = slot(index);
  return s && idx(which) < kPadAxisCount ? s->system.axes[idx(which)] : 0.0f;
}

float GamePads::axis(int index, PadAxis which) const {
  const Slot* s = slot(index);
  return s && idx(which) < kPadAxisCount ? s->now.axes[idx(which)] : 0.0f;
}

GamePads::Slot* GamePads::virtualSlot(int index) {
  if (index < 0 || index >= slotCount()) return nullptr;
  Slot& s = slots_[static_cast<std::size_t>(index)];
  // The first virtual write claims an empty slot, and scan() then gives it to no real pad. A slot
  // with an open pad keeps its name and is not marked virtual.
  if (!s.virtualPad && !s.open) {
    s.virtualPad = true;
    s.name = "virtual pad";
  }
  return &s;
}

void GamePads::setVirtualButton(int index, PadButton button, bool isHeld) {
  // Tested before virtualSlot() runs, so a bad button does not claim a slot as a side effect.
  if (idx(button) >= kPadButtonCount) return;
  if (Slot* s = virtualSlot(index)) s->virtualReading.buttons[idx(button)] = isHeld;
}

void GamePads::setVirtualAxis(int index, PadAxis which, float value) {
  if (idx(which) >= kPadAxisCount) return;
  // Out-of-range values and NaN are held to the axis's travel, as a real pad's would be.
  const bool trigger = which == PadAxis::LeftTrigger || which == PadAxis::RightTrigger;
  const float low = trigger ? 0.0f : -1.0f;
  // NaN has its own test because clamp would let it through. A trigger set to -0.4 becomes 0, and
  // a stick set to 1.7 becomes 1.
  value = std::isnan(value) ? 0.0f : std::clamp(value, low, 1.0f);
  if (Slot* s = virtualSlot(index)) s->virtualReading.axes[idx(which)] = value;
}

// Needs devices_ to be set; poll() checks that before calling.
void GamePads::scan(std::vector<Notice>& notices) {
  // Unplugged pads free their slot first, so a pad plugged in again can take it.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (s.open && !devices_->stillAttached(s.id)) {
      notices.push_back({Notice::Kind::Disconnected, static_cast<int>(i), s.name, {}});
      devices_->close(s.id);
      s = Slot{};
    }
  }
  const int count = devices_->deviceCount();
  for (const PadDevices::Attached& pad : devices_->pads()) {
    // The list also holds pads that are already open, and without this test they would take a
    // second slot.
    const bool known = std::any_of(slots_.begin(), slots_.end(),
                                   [&](const Slot& s) { return s.open && s.id == pad.id; });
    if (known) continue;
    // The lowest free slot wins: with 0 and 2 taken, a new pad goes into 1.
    auto free = std::find_if(slots_.begin(), slots_.end(),
                             [](const Slot& s) { return !s.open && !s.virtualPad; });
    if (free == slots_.end()) break;
    std::string name;
    std::string error;
    if (!devices_->open(pad, name, error)) {
      // No slot was taken, hence -1, and the device index stands where the other notices carry the
      // pad's name.
      notices.push_back({Notice::Kind::OpenFailed, -1, std::to_string(pad.index), error});
      continue;
    }
    *free = Slot{};
    free->open = true;
    free->id = pad.id;
    free->name = name;
    notices.push_back({Notice::Kind::Connected, static_cast<int>(free - slots_.begin()), name, {}});
  }
  // Recorded even when a pad failed to open or found no slot, so it is tried again at the next
  // change and not on every poll.
  knownDevices_ = count;
}

std::vector<GamePads::Notice> GamePads::poll() {
  std::vector<Notice> notices;
  if (devices_) {
    devices_->update();
    // The device count changes when a pad comes or goes; only then is the list read.
    const bool lost = std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) {
      return s.open && !devices_->stillAttached(s.id);
    });
    // The count alone would miss a swap: one pad unplugged and another plugged in between two
    // polls leaves it the same, so the open pads are asked as well.
    if (lost || devices_->deviceCount() != knownDevices_) scan(notices);
  }
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    PadReading now;
    s.system = s.open ? devices_->read(s.id) : PadReading{};
    // With virtualOnly_ at 1, slot 0 uses its virtual reading even if a real pad is open there,
    // while slot 1 uses its real pad.
    if (s.open && static_cast<int>(i) >= virtualOnly_) {
      now = s.system;
    } else if (s.virtualPad || static_cast<int>(i) < virtualOnly_) {
      now = s.virtualReading;
    }
    for (std::size_t b = 0; b < kPadButtonCount; ++b) {
      // Edges last for one poll: a button read as up, down, down, up over four polls sets down on
      // the second and up on the fourth.
      s.down[b] = now.buttons[b] && !s.now.buttons[b];
      s.up[b] = !now.buttons[b] && s.now.buttons[b];
      // Releasing the button does not clear the mark; it stays until the slot is reset or a saved
      // state is restored.
      if (s.down[b]) s.inUse = true;
    }
    // Only the crossing counts: 0.4 to 0.6 marks the slot as in use, while a stick moving from 0.6
    // to 0.9 does not.
    for (std::size_t a = 0; a < kPadAxisCount; ++a)
      if (pastHalf(now.axes[a]) && !pastHalf(s.now.axes[a])) s.inUse = true;
    // Stored last, because the comparisons above need the previous reading.
    s.now = now;
  }
  return notices;
}

// Leaves out which pad is open and its name, so a restored state applies to whatever pads hold the
// slots by then.
std::vector<GamePads::SlotState> GamePads::slotStates() const {
  std::vector<SlotState> out;
  out.reserve(slots_.size());
  for (const Slot& s : slots_) out.push_back(SlotState{s.inUse, s.virtualReading, s.now, s.down, s.up});
  return out;
}

bool GamePads::restoreSlotStates(const std::vector<SlotState>& states) {
  // Checked before anything is written, so a refused restore leaves every slot unchanged.
  if (states.size() != slots_.size()) return false;
  for (std::size_t i = 0; i < states.size(); ++i) {
    Slot& s = slots_[i];
    s.inUse = states[i].inUse;
    s.virtualReading = states[i].virtualReading;
    // The next poll() compares against this reading, so a button held in the saved state and still
    // held then gives no new press.
    s.now = states[i].now;
    s.down = states[i].down;
    s.up = states[i].up;
  }
  return true;
}

}  // namespace rb
