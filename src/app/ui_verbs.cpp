/*
 * Adds script verbs that work the UI and the game pads as a player would: by pressing controls,
 * moving pointers and setting pad inputs. Parsing checks only the words; objects are looked up
 * when a step runs, since a panel may not exist while the script is being read. The steps that
 * press a control bring the layout up to date, find the object by name or path, ask the UI whether
 * a pointer could reach it, then send the pointer event and have it processed at once. Press and
 * release share no variable: both derive the same pointer id from the control.
 */
#include "app/ui_verbs.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "app/command_line.h"
#include "game_state/key_bindings.h"
#include "match/pad_actions.h"
#include "platform/ui/ui_system.h"

namespace ragbox::app {
namespace {

// Pointers of named presses get ids of their own, far from the window's and the scripts' raw
// pointer ids, one per control so several controls can be held at once.
constexpr std::int64_t kNamedPointerBase = std::int64_t{1} << 48;

// The two lookups call each other. A name with a slash goes to findByAnyPath, which passes back
// only the part before the first slash, so the recursion ends there.
rb::SceneObject* findNamed(rb::Engine& engine, const std::string& name);

// A path from the scene root, or else a path that starts at the first object of its first
// name, so a script can say "TextSize/Value" for a row's button instead of the row's whole
// path from the canvas.
rb::SceneObject* findByAnyPath(rb::Engine& engine, const std::string& path) {
  // Expects a path with a slash in it, as findNamed passes. A full path from the root wins over
  // the shorter form.
  if (rb::SceneObject* fromRoot = engine.findByPath(path)) return fromRoot;
  const std::size_t slash = path.find('/');
  // A leading slash leaves no first name to search for.
  if (slash == 0) return nullptr;
  // For "TextSize/Value" the slash is at 8, so "TextSize" is searched for and "Value" is followed
  // from it. Only the first object of that name is tried, even if another one has the child.
  rb::SceneObject* first = findNamed(engine, path.substr(0, slash));
  return first ? first->findByPath(std::string_view(path).substr(slash + 1)) : nullptr;
}

rb::SceneObject* findNamed(rb::Engine& engine, const std::string& name) {
  if (name.find('/') != std::string::npos) return findByAnyPath(engine, name);
  // An active object wins over an inactive one of the same name, wherever the two stand in the
  // scene.
  if (rb::SceneObject* active = engine.find(name)) return active;
  // An inactive object is still found, so the step can say that it is hidden.
  rb::SceneObject* found = nullptr;
  for (const auto& root : engine.roots()) {
    root->visit(true, [&](const rb::SceneObject& o) {
      if (o.name() == name) found = const_cast<rb::SceneObject*>(&o);
      // Returning false ends the walk at the first match; the check after it keeps the next root
      // from being searched.
      return found == nullptr;
    });
    if (found) break;
  }
  return found;
}

std::string describe(const rb::UiReachResult& r, const std::string& name) {
  std::string text = "control '" + name + "' " + rb::uiReachText(r.reach);
  // The blocker is named only when the UI reports one, so a covered control without a known
  // blocker still gets a message.
  if (r.reach == rb::UiReach::Covered && r.blocker) text += " by '" + r.blocker->path() + "'";
  return text + "; it does not react";
}

// Presses the named control; on success sets the pointer id used.
StepResult pressNamed(rb::Engine& e, const std::string& name, std::int64_t& id) {
  auto* ui = e.subsystem<rb::UiSystem>();
  if (!ui) return StepResult::fail("this run has no UI");
  // Several steps can run in one frame, so the layout is renewed before the reach test; otherwise
  // a panel changed by the step before could be judged by its old place.
  ui->layout(e);
  rb::SceneObject* object = findNamed(e, name);
  if (!object) return StepResult::fail("no control named '" + name + "'");
  const rb::UiReachResult r = ui->reach(*object);
  if (r.reach != rb::UiReach::Reached) return StepResult::fail(describe(r, name));
  // The id comes from the control the UI found, which need not be the named object, so two names
  // that lead to one control share a pointer. Control 42 gets 2^48 + 42 = 281474976710698.
  id = kNamedPointerBase + static_cast<std::int64_t>(r.control->id());
  // One control has one named pointer, so a second press without a release is a script error.
  if (ui->isPointerDown(id)) return StepResult::fail("control '" + name + "' is already pressed");
  ui->pointerDown(id, r.point);
  // Processed here, so the press has taken effect before the next step runs, even within the same
  // frame.
  ui->processPointers(e);
  return StepResult::next();
}

// Does not ask that the control can be reached: it may have been covered or hidden since the
// press, and its pointer still has to be let go.
StepResult releaseNamed(rb::Engine& e, const std::string& name) {
  auto* ui = e.subsystem<rb::UiSystem>();
  if (!ui) return StepResult::fail("this run has no UI");
  ui->layout(e);
  rb::SceneObject* object = findNamed(e, name);
  if (!object) return StepResult::fail("no control named '" + name + "'");
  const rb::UiReachResult r = ui->reach(*object);
  // When the UI reports no control, the named object stands in for it. The id then matches the
  // press only if the name is that of the control itself.
  const rb::SceneObject* control = r.control ? r.control : object;
  const std::int64_t id = kNamedPointerBase + static_cast<std::int64_t>(control->id());
  const auto at = ui->pointerPosition(id);
  if (!at) return StepResult::fail("control '" + name + "' is not pressed (press it first)");
  // Lets go where the pointer is now, not at the control's present point, so a control that has
  // moved since the press does not drag the pointer along.
  ui->pointerUp(id, *at);
  ui->processPointers(e);
  return StepResult::next();
}

// Returns an empty string and sets the name, or returns the error text.
std::string parseName(const std::vector<std::string>& w, std::string& name) {
  if (w.size() < 2) return w[0] + " takes the name or path of a control";
  // Object names may hold spaces; the rest of the line is the name.
  name = w[1];
  // Words are joined with single spaces, so a name that holds two spaces in a row cannot be
  // matched this way.
  for (std::size_t i = 2; i < w.size(); ++i) name += " " + w[i];
  return {};
}

}  // namespace

// Makes the same checks as pressNamed but sends no pointer event. The error is written only when
// nothing is returned.
std::optional<rb::Vec2> controlTapPoint(rb::Engine& engine, const std::string& name,
                                        std::string& error) {
  auto* ui = engine.subsystem<rb::UiSystem>();
  if (!ui) {
    error = "this run has no UI";
    return std::nullopt;
  }
  ui->layout(engine);
  rb::SceneObject* object = findNamed(engine, name);
  if (!object) {
    error = "no control named '" + name + "'";
    return std::nullopt;
  }
  const rb::UiReachResult r = ui->reach(*object);
  if (r.reach != rb::UiReach::Reached) {
    error = describe(r, name);
    return std::nullopt;
  }
  return r.point;
}

// Has to run before a script is parsed. Running it again does no harm, because addScriptVerb
// replaces a verb of the same name.
void registerUiScriptVerbs() {
  addScriptVerb({"press", "press NAME", [](const std::vector<std::string>& w, ScriptStep& step) {
                   std::string name;
                   if (std::string problem = parseName(w, name); !problem.empty()) return problem;
                   step.run = [name](rb::Engine& e) {
                     std::int64_t id = 0;
                     return pressNamed(e, name, id);
                   };
                   return std::string();
                 }});
  addScriptVerb(
      {"release", "release NAME", [](const std::vector<std::string>& w, ScriptStep& step) {
         std::string name;
         if (std::string problem = parseName(w, name); !problem.empty()) return problem;
         step.run = [name](rb::Engine& e) { return releaseNamed(e, name); };
         return std::string();
       }});
  addScriptVerb({"tap", "tap NAME", [](const std::vector<std::string>& w, ScriptStep& step) {
                   std::string name;
                   if (std::string problem = parseName(w, name); !problem.empty()) return problem;
                   step.run = [name](rb::Engine& e) {
                     std::int64_t id = 0;
                     // The press is processed inside pressNamed and the release after it, so the
                     // UI sees two events in order although both belong to one step.
                     StepResult pressed = pressNamed(e, name, id);
                     if (pressed.kind == StepResult::Kind::Fail) return pressed;
                     auto* ui = e.subsystem<rb::UiSystem>();
                     // Handling the press may already have ended the pointer; then there is
                     // nothing to lift and the tap still counts as done.
                     if (const auto at = ui->pointerPosition(id)) ui->pointerUp(id, *at);
                     ui->processPointers(e);
                     return StepResult::next();
                   };
                   return std::string();
                 }});
  // Waits, on game time, until a control can be tapped, so a script need not know to the tenth
  // of a second when a panel comes up (a change to the fight moves those moments).
  addScriptVerb({"wait-for", "wait-for NAME SECONDS", [](const std::vector<std::string>& w, ScriptStep& step) {
                   // The name must be a single word here, unlike for press and tap, because the
                   // last word is the time.
                   if (w.size() != 3) return std::string("wait-for takes a control's name and the most seconds to wait");
                   double seconds = 0;
                   // Written as a negation so that NaN is refused together with 0 and negative
                   // numbers.
                   if (!parseDouble(w[2], seconds) || !(seconds > 0) || seconds > kMaxWaitSeconds)
                     return "wait-for waits a number of seconds above 0, got '" + w[2] + "'";
                   // The longest possible wait counts towards the script's total: "wait-for Play
                   // 10" adds 10 s even if the control is there at once.
                   step.waitSeconds = seconds;
                   const std::string name = w[1];
                   // The start time lives behind a shared pointer because the closure cannot
                   // change its own copies, and copies of the step then share one start.
                   auto since = std::make_shared<std::optional<double>>();
                   step.run = [name, seconds, since](rb::Engine& e) {
                     auto* ui = e.subsystem<rb::UiSystem>();
                     if (!ui) return StepResult::fail("this run has no UI");
                     // Time counts from the step's first run, not from when the script was read.
                     if (!*since) *since = e.time();
                     ui->layout(e);
                     rb::SceneObject* object = findNamed(e, name);
                     if (object && ui->reach(*object).reach == rb::UiReach::Reached) {
                       since->reset();
                       return StepResult::next();
                     }
                     if (e.time() - **since >= seconds) {
                       const std::string why =
                           object ? describe(ui->reach(*object), name) : "no control named '" + name + "'";
                       since->reset();
                       return StepResult::fail(fmt::format("waited {} s for '{}': {}", seconds, name, why));
                     }
                     return StepResult::again();
                   };
                   return std::string();
                 }});
  addScriptVerb({"pointer", "pointer down|move|up ID X Y",
                 [](const std::vector<std::string>& w, ScriptStep& step) {
                   if (w.size() != 5 || (w[1] != "down" && w[1] != "move" && w[1] != "up"))
                     return std::string("pointer takes down, move or up, an id and a position X Y");
                   char* end = nullptr;
                   const long long id = std::strtoll(w[2].c_str(), &end, 10);
                   // Text without digits or with a tail such as "3x" leaves end before the
                   // terminator. A number too large for the type is clamped to its maximum and
                   // fails the upper bound, which also keeps raw ids apart from those of named
                   // presses.
                   if (w[2].empty() || *end != '\0' || id < 0 || id >= kNamedPointerBase)
                     return "pointer ids are whole numbers from 0, got '" + w[2] + "'";
                   double x = 0;
                   double y = 0;
                   if (!parseDouble(w[3], x) || !parseDouble(w[4], y))
                     return "pointer positions are numbers, got '" + w[3] + " " + w[4] + "'";
                   const std::string action = w[1];
                   step.run = [action, id, x, y](rb::Engine& e) {
                     auto* ui = e.subsystem<rb::UiSystem>();
                     if (!ui) return StepResult::fail("this run has no UI");
                     ui->layout(e);
                     // Scripts give positions in the UI's reference units. They are converted when
                     // the step runs, because the result depends on the screen at that moment.
                     const rb::Vec2 at = ui->referenceToPixels(
                         rb::Vec2(static_cast<float>(x), static_cast<float>(y)));
                     if (action == "down") {
                       ui->pointerDown(id, at);
                     } else if (action == "move") {
                       // A move or an up needs an earlier down with the same id; without one the
                       // step fails and ends the script.
                       if (!ui->isPointerDown(id))
                         return StepResult::fail("pointer " + std::to_string(id) + " is not down");
                       ui->pointerMove(id, at);
                     } else {
                       if (!ui->isPointerDown(id))
                         return StepResult::fail("pointer " + std::to_string(id) + " is not down");
                       ui->pointerUp(id, at);
                     }
                     ui->processPointers(e);
                     return StepResult::next();
                   };
                   return std::string();
                 }});
  addScriptVerb({"focus", "focus CONTROL", [](const std::vector<std::string>& w, ScriptStep& step) {
                   // Checks where a pad player's focus is, so a script can walk the menus.
                   std::string name;
                   if (std::string problem = parseName(w, name); !problem.empty()) return problem;
                   step.run = [name](rb::Engine& e) {
                     auto* ui = e.subsystem<rb::UiSystem>();
                     if (!ui) return StepResult::fail("this run has no UI");
                     rb::SceneObject* object = findNamed(e, name);
                     if (!object) return StepResult::fail("no control named '" + name + "'");
                     // Compared with the named object itself, so naming a label inside the focused
                     // button fails.
                     const rb::SceneObject* focus = ui->focused();
                     // A focus that is kept but not shown counts as no focus, both for the test
                     // and in the message.
                     if (!ui->focusShown() || focus != object)
                       return StepResult::fail("the focus is on '" +
                                               (focus && ui->focusShown() ? focus->path() : std::string("nothing")) +
                                               "', not on '" + object->path() + "'");
                     return StepResult::next();
                   };
                   return std::string();
                 }});
  addScriptVerb(
      {"pad", "pad PLAYER BUTTON down|up, or pad PLAYER STICK_AXIS VALUE", [](const std::vector<std::string>& w, ScriptStep& step) {
         if (w.size() == 4 && (w[1] == "1" || w[1] == "2")) {
           // A stick's or a trigger's axis set to a value: "pad 1 left_x -1" pushes the left
           // stick fully left, "pad 1 left_x 0" lets it go.
           for (std::size_t a = 0; a < rb::kPadAxisCount; ++a) {
             // Axis names are tried before buttons. Once one matches, the last word must be a
             // number, so "pad 1 left_x down" gets the axis message; any other name falls through
             // to the button checks.
             if (w[2] != rb::padAxisName(static_cast<rb::PadAxis>(a))) continue;
             double value = 0.0;
             if (!parseDouble(w[3], value) || value < -1.0 || value > 1.0)
               return "a pad axis takes a value from -1 to 1, got '" + w[3] + "'";
             // Scripts count players from 1, the pad slots from 0.
             const int player = w[1] == "1" ? 0 : 1;
             const auto axis = static_cast<rb::PadAxis>(a);
             step.run = [player, axis, value](rb::Engine& e) {
               e.pads().setVirtualAxis(player, axis, static_cast<float>(value));
               return StepResult::next();
             };
             return std::string();
           }
         }
         if (w.size() != 4 || (w[3] != "down" && w[3] != "up"))
           return std::string("pad takes a player (1 or 2), a button and down or up");
         if (w[1] != "1" && w[1] != "2") return "pad players are 1 and 2, got '" + w[1] + "'";
         // The button is named by what it does in a fight; the virtual pad presses the
         // control the match reads for it.
         // A control's own name ("x", "dpad_up") presses that control, for remapped pads.
         match::PadAction action;
         // A control's own name is tried first, and Count means that none matched. Only then is
         // the word read as a fight action, so a word that was both would mean the control.
         rb::PadButton button = PadBindings::buttonFromName(w[2]);
         if (button == rb::PadButton::Count) {
           if (!match::padActionFromName(w[2], action))
             return "unknown pad button '" + w[2] +
                    "' (punch, double_punch, forward, crouch, a control: a, b, x, y, ..., or with a "
                    "value from -1 to 1 an axis: left_x, left_y, right_x, right_y, left_trigger, "
                    "right_trigger)";
           button = match::scriptedPadButton(action);
         }
         const int player = w[1] == "1" ? 0 : 1;
         const bool down = w[3] == "down";
         // The button is settled while the script is being read and captured by value, so a change
         // of the pad bindings during the run does not alter this step.
         step.run = [player, button, down](rb::Engine& e) {
           e.pads().setVirtualButton(player, button, down);
           return StepResult::next();
         };
         return std::string();
       }});
}

}  // namespace ragbox::app
