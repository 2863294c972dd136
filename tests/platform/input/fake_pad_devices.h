#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/game_pads.h"

// Pads a test plugs in and pulls out by hand. The test keeps a pointer to the plug board while
// the pads own the devices.
struct FakePadBoard {
  struct Pad {
    std::int32_t id;
    std::string name;
    rb::PadReading reading;
    bool failsToOpen = false;
  };
  // In the system's order; the list an unplug removes from.
  std::vector<Pad> plugged;
  // Devices that are not game pads (a joystick without a known layout) still count.
  int otherDevices = 0;
  std::vector<std::int32_t> open;

  void plug(std::int32_t id, std::string name) { plugged.push_back({id, std::move(name), {}}); }
  void unplug(std::int32_t id) {
    plugged.erase(
        std::remove_if(plugged.begin(), plugged.end(), [id](const Pad& p) { return p.id == id; }),
        plugged.end());
  }
  Pad* find(std::int32_t id) {
    for (Pad& p : plugged)
      if (p.id == id) return &p;
    return nullptr;
  }
  void press(std::int32_t id, rb::PadButton b, bool held = true) {
    find(id)->reading.buttons[static_cast<std::size_t>(b)] = held;
  }
};

class FakePadDevices : public rb::PadDevices {
 public:
  explicit FakePadDevices(FakePadBoard& board) : board_(board) {}
  void update() override {}
  int deviceCount() override {
    return static_cast<int>(board_.plugged.size()) + board_.otherDevices;
  }
  std::vector<Attached> pads() override {
    std::vector<Attached> out;
    for (std::size_t i = 0; i < board_.plugged.size(); ++i)
      out.push_back({board_.plugged[i].id, static_cast<int>(i)});
    return out;
  }
  bool open(const Attached& pad, std::string& name, std::string& error) override {
    FakePadBoard::Pad* p = board_.find(pad.id);
    if (!p || p->failsToOpen) {
      error = "the pad refused to open";
      return false;
    }
    name = p->name;
    board_.open.push_back(pad.id);
    return true;
  }
  bool stillAttached(std::int32_t id) override { return board_.find(id) != nullptr; }
  void close(std::int32_t id) override {
    board_.open.erase(std::remove(board_.open.begin(), board_.open.end(), id), board_.open.end());
  }
  rb::PadReading read(std::int32_t id) override {
    FakePadBoard::Pad* p = board_.find(id);
    return p ? p->reading : rb::PadReading{};
  }

 private:
  FakePadBoard& board_;
};

inline std::unique_ptr<rb::PadDevices> fakeDevices(FakePadBoard& board) {
  return std::make_unique<FakePadDevices>(board);
}
