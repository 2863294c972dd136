#include "platform/input/game_pads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/input/fake_pad_devices.h"

namespace {

using rb::GamePads;
using rb::PadAxis;
using rb::PadButton;
using Kind = GamePads::Notice::Kind;

std::vector<std::string> describe(const std::vector<GamePads::Notice>& notices) {
  std::vector<std::string> out;
  for (const auto& n : notices) {
    const char* kind = n.kind == Kind::Connected      ? "connected"
                       : n.kind == Kind::Disconnected ? "disconnected"
                                                      : "open failed";
    out.push_back(std::string(kind) + " " + n.name + " " + std::to_string(n.slot));
  }
  return out;
}

TEST(GamePads, AVirtualPadReadsFromTheNextPollWithItsEdges) {
  GamePads pads(2);
  EXPECT_FALSE(pads.connected(1));
  pads.setVirtualButton(1, PadButton::A, true);
  EXPECT_FALSE(pads.held(1, PadButton::A));
  EXPECT_TRUE(pads.poll().empty());
  EXPECT_TRUE(pads.connected(1));
  EXPECT_EQ(pads.padName(1), "virtual pad");
  EXPECT_TRUE(pads.held(1, PadButton::A));
  EXPECT_TRUE(pads.wentDown(1, PadButton::A));
  EXPECT_FALSE(pads.held(1, PadButton::B));
  EXPECT_TRUE(pads.inUse(1));
  EXPECT_FALSE(pads.connected(0));
  EXPECT_FALSE(pads.inUse(0));

  pads.poll();
  EXPECT_TRUE(pads.held(1, PadButton::A));
  EXPECT_FALSE(pads.wentDown(1, PadButton::A));
  pads.setVirtualButton(1, PadButton::A, false);
  pads.poll();
  EXPECT_TRUE(pads.wentUp(1, PadButton::A));
  EXPECT_FALSE(pads.held(1, PadButton::A));
  pads.poll();
  EXPECT_FALSE(pads.wentUp(1, PadButton::A));
  // Letting go leaves the pad in use: only unplugging ends that.
  EXPECT_TRUE(pads.inUse(1));

  // Slots that do not exist read as nothing held, and setting them does nothing.
  pads.setVirtualButton(2, PadButton::A, true);
  pads.setVirtualButton(-1, PadButton::A, true);
  pads.poll();
  EXPECT_FALSE(pads.held(2, PadButton::A));
  EXPECT_FALSE(pads.held(-1, PadButton::A));
  EXPECT_FALSE(pads.connected(2));
  EXPECT_EQ(pads.axis(5, PadAxis::LeftX), 0.0f);
  EXPECT_EQ(pads.padName(7), "");
}

TEST(GamePads, SticksAndTriggersPastHalfTheirTravelPutAPadInUse) {
  struct Case {
    PadAxis axis;
    float value;
    float reads;
    bool inUse;
  } cases[] = {
      {PadAxis::LeftX, -0.9f, -0.9f, true},
      {PadAxis::LeftY, 0.5f, 0.5f, false},
      {PadAxis::RightX, 0.51f, 0.51f, true},
      {PadAxis::LeftTrigger, 0.3f, 0.3f, false},
      {PadAxis::RightTrigger, 0.75f, 0.75f, true},
      // Values beyond the travel, and nonsense, are held to it.
      {PadAxis::RightY, -4.0f, -1.0f, true},
      {PadAxis::LeftTrigger, -1.0f, 0.0f, false},
      {PadAxis::LeftX, std::nanf(""), 0.0f, false},
  };
  for (const Case& c : cases) {
    GamePads pads(1);
    pads.setVirtualAxis(0, c.axis, c.value);
    pads.poll();
    EXPECT_FLOAT_EQ(pads.axis(0, c.axis), c.reads) << rb::padAxisName(c.axis) << " " << c.value;
    EXPECT_EQ(pads.inUse(0), c.inUse) << rb::padAxisName(c.axis) << " " << c.value;
  }
}

TEST(GamePads, PadsTakeTheLowestFreeSlotAndFreeItWhenUnplugged) {
  FakePadBoard board;
  GamePads pads(2);
  pads.useDevices(fakeDevices(board));
  EXPECT_TRUE(pads.poll().empty());

  board.plug(10, "first");
  board.plug(11, "second");
  board.plug(12, "third");
  EXPECT_EQ(describe(pads.poll()),
            (std::vector<std::string>{"connected first 0", "connected second 1"}));
  EXPECT_EQ(pads.padName(0), "first");
  EXPECT_EQ(pads.padName(1), "second");
  // The third waits, unopened, for a free slot.
  EXPECT_EQ(board.open, (std::vector<std::int32_t>{10, 11}));

  board.press(11, PadButton::DpadDown);
  pads.poll();
  EXPECT_TRUE(pads.held(1, PadButton::DpadDown));
  EXPECT_TRUE(pads.inUse(1));
  EXPECT_FALSE(pads.inUse(0));

  // Pulling out the second frees slot 1, and the waiting third pad takes it, fresh.
  board.unplug(11);
  EXPECT_EQ(describe(pads.poll()),
            (std::vector<std::string>{"disconnected second 1", "connected third 1"}));
  EXPECT_FALSE(pads.inUse(1));
  EXPECT_FALSE(pads.held(1, PadButton::DpadDown));

  // The first pulled out and plugged back in (the system gives it a new id) takes slot 0
  // again, the lowest free one.
  board.unplug(10);
  EXPECT_EQ(describe(pads.poll()), (std::vector<std::string>{"disconnected first 0"}));
  EXPECT_FALSE(pads.connected(0));
  board.plug(13, "first");
  EXPECT_EQ(describe(pads.poll()), (std::vector<std::string>{"connected first 0"}));
  EXPECT_EQ(pads.padName(1), "third");

  // Nothing changed, nothing is read again.
  EXPECT_TRUE(pads.poll().empty());
}

TEST(GamePads, ARealPadLeavesVirtualSlotsAloneAndAPadThatWillNotOpenIsReported) {
  FakePadBoard board;
  GamePads pads(2);
  pads.useDevices(fakeDevices(board));
  pads.setVirtualButton(0, PadButton::Start, true);
  board.plug(20, "stubborn");
  board.plugged.back().failsToOpen = true;
  const auto notices = pads.poll();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, Kind::OpenFailed);
  EXPECT_EQ(notices[0].error, "the pad refused to open");
  EXPECT_FALSE(pads.connected(1));

  // It is tried again when the devices change.
  board.plugged.back().failsToOpen = false;
  board.otherDevices = 1;
  EXPECT_EQ(describe(pads.poll()), (std::vector<std::string>{"connected stubborn 1"}));
  EXPECT_EQ(pads.padName(0), "virtual pad");
  EXPECT_TRUE(pads.held(0, PadButton::Start));

  // Taking the devices away closes the open pads and frees their slots.
  pads.useDevices(nullptr);
  EXPECT_TRUE(board.open.empty());
  pads.poll();
  EXPECT_FALSE(pads.connected(1));
  EXPECT_TRUE(pads.connected(0));
}

TEST(GamePads, ControlsHaveNames) {
  EXPECT_STREQ(rb::padButtonName(PadButton::RightShoulder), "right_shoulder");
  EXPECT_STREQ(rb::padButtonName(PadButton::DpadRight), "dpad_right");
  EXPECT_STREQ(rb::padAxisName(PadAxis::LeftTrigger), "left_trigger");
  EXPECT_STREQ(rb::padButtonName(PadButton::Count), "?");
}

}  // namespace

// A match driven on virtual pads must not also move on the pad in the player's hands, which
// it still reads apart for the player's own input.
TEST(GamePads, VirtualOnlySlotsIgnoreTheirSystemPadWhoseReadingIsKeptApart) {
  FakePadBoard board;
  GamePads pads(3);
  pads.useDevices(fakeDevices(board));
  board.plug(1, "first");
  board.plug(2, "second");
  pads.poll();
  ASSERT_EQ(pads.padName(0), "first");
  ASSERT_EQ(pads.padName(1), "second");
  pads.setVirtualOnly(1);
  board.press(1, PadButton::A);
  board.press(2, PadButton::A);
  pads.setVirtualButton(0, PadButton::B, true);
  pads.poll();
  EXPECT_FALSE(pads.held(0, PadButton::A));
  EXPECT_TRUE(pads.held(0, PadButton::B));
  EXPECT_TRUE(pads.wentDown(0, PadButton::B));
  EXPECT_TRUE(pads.systemHeld(0, PadButton::A));
  EXPECT_FALSE(pads.systemHeld(0, PadButton::B));
  // Slots past the count read their system pads as ever.
  EXPECT_TRUE(pads.held(1, PadButton::A));
  EXPECT_TRUE(pads.systemHeld(1, PadButton::A));
  // Ending it gives the slot back to its system pad.
  pads.setVirtualOnly(0);
  pads.poll();
  EXPECT_TRUE(pads.held(0, PadButton::A));
  EXPECT_FALSE(pads.held(0, PadButton::B));
}
