/*
 * Checks which fight action each pad control sets off, and that script names lead back to those
 * actions. Each table row sets one virtual control on a fresh pair of pads, and a shared helper
 * polls them and collects the names of the actions then held. Comparing that whole list catches an
 * extra action as well as a missing one.
 */
#include "match/pad_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ragbox::match::PadAction;
using rb::PadAxis;
using rb::PadButton;

// The fight's buttons a pad holds, by name, after one poll with one control set.
std::vector<std::string> actionsHeld(rb::GamePads& pads, int player) {
  // The caller has already set its control, so the poll has to come before the queries below.
  pads.poll();
  std::vector<std::string> out;
  for (int a = 0; a < static_cast<int>(PadAction::Count); ++a)
    if (ragbox::match::padActionHeld(pads, player, static_cast<PadAction>(a)))
      out.push_back(ragbox::match::padActionName(static_cast<PadAction>(a)));
  // Names come out in enum order, and a control that set off two actions would give two entries
  // and match no row.
  return out;
}

TEST(PadActions, EveryControlMeansWhatThePlayersAreTold) {
  const std::vector<std::string> punch{"punch"}, doublePunch{"double_punch"}, forward{"forward"},
      crouch{"crouch"}, nothing{};
  struct Case {
    PadButton button;
    std::vector<std::string> actions;
  } buttons[] = {
      {PadButton::A, punch},
      {PadButton::Y, punch},
      {PadButton::B, doublePunch},
      {PadButton::X, doublePunch},
      {PadButton::RightShoulder, forward},
      {PadButton::DpadRight, forward},
      {PadButton::DpadLeft, forward},
      {PadButton::DpadUp, forward},
      {PadButton::LeftShoulder, crouch},
      {PadButton::DpadDown, crouch},
      {PadButton::Start, nothing},
      {PadButton::Back, nothing},
      {PadButton::LeftStick, nothing},
      {PadButton::RightStick, nothing},
  };
  for (const Case& c : buttons) {
    // New pads for each row, so a button held by the row before cannot add its action here.
    rb::GamePads pads(2);
    pads.setVirtualButton(1, c.button, true);
    EXPECT_EQ(actionsHeld(pads, 1), c.actions) << rb::padButtonName(c.button);
    // The other player's pad holds nothing.
    EXPECT_EQ(actionsHeld(pads, 0), nothing);
  }
  // Rows on both sides of the threshold: 0.5 on the left stick still counts as rest, 0.6 in either
  // sideways direction is forward. Positive LeftY crouches, while pushing it the other way does
  // nothing, unlike DpadUp.
  struct AxisCase {
    PadAxis axis;
    float value;
    std::vector<std::string> actions;
  } axes[] = {
      {PadAxis::LeftX, 0.6f, forward},      {PadAxis::LeftX, -0.6f, forward},
      {PadAxis::LeftX, 0.5f, nothing},      {PadAxis::LeftY, 0.6f, crouch},
      {PadAxis::LeftY, -0.9f, nothing},     {PadAxis::RightTrigger, 0.6f, forward},
      {PadAxis::LeftTrigger, 0.6f, crouch}, {PadAxis::LeftTrigger, 0.4f, nothing},
      {PadAxis::RightX, 1.0f, nothing},     {PadAxis::RightY, 1.0f, nothing},
  };
  for (const AxisCase& c : axes) {
    rb::GamePads pads(2);
    pads.setVirtualAxis(0, c.axis, c.value);
    EXPECT_EQ(actionsHeld(pads, 0), c.actions) << rb::padAxisName(c.axis) << " " << c.value;
  }
}

TEST(PadActions, ScriptNamesResolveToAControlThatHoldsThatActionAlone) {
  struct Case {
    const char* name;
    PadAction action;
  } cases[] = {{"punch", PadAction::Punch},
               {"PUNCH", PadAction::Punch},
               {"double_punch", PadAction::DoublePunch},
               {"DoublePunch", PadAction::DoublePunch},
               {"double-punch", PadAction::DoublePunch},
               {"forward", PadAction::Forward},
               {"crouch", PadAction::Crouch}};
  for (const Case& c : cases) {
    // Count is no real action, so a lookup that returns true without setting the result fails the
    // next check.
    PadAction action = PadAction::Count;
    ASSERT_TRUE(ragbox::match::padActionFromName(c.name, action)) << c.name;
    EXPECT_EQ(action, c.action) << c.name;
    rb::GamePads pads(2);
    // Closes the circle: the name gave an action, the action gives a button, and holding that
    // button must report the same action and no other.
    pads.setVirtualButton(0, ragbox::match::scriptedPadButton(action), true);
    EXPECT_EQ(actionsHeld(pads, 0), std::vector<std::string>{ragbox::match::padActionName(action)})
        << c.name;
  }
  PadAction action = PadAction::Punch;
  for (const char* bad : {"kick", "", "punch2", "walk"})
    EXPECT_FALSE(ragbox::match::padActionFromName(bad, action)) << bad;
  // A refused name must leave the caller's value as it was.
  EXPECT_EQ(action, PadAction::Punch);
}

}  // namespace
