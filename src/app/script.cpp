/*
 * Turns a text script into a list of steps and runs them against the engine from the runner's
 * input hook. Parsing looks up the first word of a line in a shared verb table, and that verb's
 * parse function checks the words and stores a closure in the step. The table has to be complete
 * before a script is parsed, because an unlisted verb is an error. At run time the StepResult of a
 * closure decides whether the runner goes on within the same call, sets a wait, or records a
 * failure and quits the engine.
 */
#include "app/script.h"

#include <fstream>
#include <sstream>

#include "app/ads_verbs.h"
#include "app/command_line.h"
#include "platform/core/log.h"

namespace ragbox::app {
namespace {

// Splits at whitespace and knows no quoting, so a verb whose argument may hold spaces has to join
// the words again.
std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// The parse functions here return an empty string for a good line and the error text otherwise.
// Their closures capture values by copy, because a step outlives the word list it was read from.
std::vector<ScriptVerb> builtinVerbs() {
  std::vector<ScriptVerb> verbs;
  verbs.push_back({"wait", "wait SECONDS [real]", [](const std::vector<std::string>& w, ScriptStep& step) {
                     double seconds = 0;
                     if (w.size() != 2 && !(w.size() == 3 && w[2] == "real"))
                       return std::string("wait takes a number of seconds and, for real time, 'real'");
                     if (!parseDouble(w[1], seconds) || seconds < 0)
                       return "wait needs a number of seconds >= 0, got '" + w[1] + "'";
                     if (seconds > kMaxWaitSeconds)
                       return fmt::format("wait of {} s is longer than a day ({} s)", w[1],
                                          kMaxWaitSeconds);
                     const bool real = w.size() == 3;
                     // Recorded for parseScript, which adds it to the script's total; the closure
                     // below does the waiting.
                     step.waitSeconds = seconds;
                     // Even "wait 0" ends the current batch: the runner returns on a wait result,
                     // so the next step runs in a later onInput call.
                     step.run = [seconds, real](rb::Engine&) {
                       return real ? StepResult::waitReal(seconds) : StepResult::wait(seconds);
                     };
                     return std::string();
                   }});
  verbs.push_back({"key", "key down|up KEY", [](const std::vector<std::string>& w, ScriptStep& step) {
                     if (w.size() != 3 || (w[1] != "down" && w[1] != "up"))
                       return std::string("key takes 'down' or 'up' and a key name");
                     const rb::Key key = rb::keyFromName(w[2]);
                     if (key == rb::Key::Unknown) return "unknown key '" + w[2] + "'";
                     const bool down = w[1] == "down";
                     step.run = [key, down](rb::Engine& e) {
                       if (down) {
                         e.input().pressKey(key);
                       } else {
                         e.input().releaseKey(key);
                       }
                       return StepResult::next();
                     };
                     return std::string();
                   }});
  verbs.push_back({"call", "call OBJECT.OPERATION", [](const std::vector<std::string>& w, ScriptStep& step) {
                     if (w.size() != 2) return std::string("call takes OBJECT.OPERATION");
                     // The last dot divides the word, so "Panel.1.open" means object "Panel.1" and
                     // operation "open". A dot at either end would leave one part empty and is
                     // refused.
                     const auto dot = w[1].rfind('.');
                     if (dot == std::string::npos || dot == 0 || dot + 1 == w[1].size())
                       return "call needs OBJECT.OPERATION, got '" + w[1] + "'";
                     const std::string object = w[1].substr(0, dot);
                     const std::string operation = w[1].substr(dot + 1);
                     step.run = [object, operation](rb::Engine& e) {
                       rb::SceneObject* target = e.find(object);
                       if (!target) return StepResult::fail("no active object named '" + object + "'");
                       // Components are tried in order and the first Behaviour that has the
                       // operation gets the call; later ones with the same operation are not
                       // called.
                       for (const auto& c : target->components()) {
                         auto* b = dynamic_cast<rb::Behaviour*>(c.get());
                         if (b && b->hasOperation(operation)) {
                           b->callOperation(operation);
                           return StepResult::next();
                         }
                       }
                       return StepResult::fail("object '" + object + "' has no operation '" + operation + "'");
                     };
                     return std::string();
                   }});
  verbs.push_back({"quit", "quit", [](const std::vector<std::string>& w, ScriptStep& step) {
                     if (w.size() != 1) return std::string("quit takes no arguments");
                     step.run = [](rb::Engine& e) {
                       e.quit();
                       return StepResult::next();
                     };
                     return std::string();
                   }});
  verbs.push_back({"screen", "screen WIDTH HEIGHT", [](const std::vector<std::string>& w, ScriptStep& step) {
                     // Lays a headless run out for another screen size, to check a layout at
                     // the sizes players use; a window sets its own size every frame.
                     double width = 0, height = 0;
                     if (w.size() != 3 || !parseDouble(w[1], width) || !parseDouble(w[2], height) ||
                         width < 1 || height < 1 || width > 16384 || height > 16384)
                       return std::string("screen takes a width and a height in pixels, 1 to 16384");
                     step.run = [width, height](rb::Engine& e) {
                       e.setScreenSize(rb::Vec2(static_cast<float>(width), static_cast<float>(height)));
                       return StepResult::next();
                     };
                     return std::string();
                   }});
  verbs.push_back(adScriptVerb());
  return verbs;
}

}  // namespace

// The table is built on first use, so a feature can add a verb without depending on the order in
// which static objects are set up.
std::vector<ScriptVerb>& scriptVerbs() {
  static std::vector<ScriptVerb> verbs = builtinVerbs();
  return verbs;
}

// A verb with a known name replaces the old entry in place, so registering twice leaves no
// duplicate. Adding one can move the table's storage, so a pointer into it must not be held across
// this call.
void addScriptVerb(ScriptVerb verb) {
  for (ScriptVerb& v : scriptVerbs())
    if (v.name == verb.name) {
      v = std::move(verb);
      return;
    }
  scriptVerbs().push_back(std::move(verb));
}

// All or nothing: the first bad line sets the error and returns, and the script is filled in only
// after the last line has passed.
ScriptParseResult parseScript(const std::string& file, const std::string& text) {
  ScriptParseResult result;
  Script script;
  script.file = file;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  double totalWait = 0.0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in a message matches the line in the file.
    ++number;
    // Lines from a file with CRLF endings keep the CR after getline; it is dropped so that it does
    // not end up in the step's text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A '#' starts a comment wherever it stands, even inside a word, so no argument can contain
    // one.
    const auto hash = line.find('#');
    const std::string content = hash == std::string::npos ? line : line.substr(0, hash);
    const auto words = splitWords(content);
    if (words.empty()) continue;
    const ScriptVerb* verb = nullptr;
    for (const ScriptVerb& v : scriptVerbs())
      if (v.name == words[0]) verb = &v;
    if (!verb) {
      result.error = fmt::format("{}:{}: unknown command '{}'", file, number, words[0]);
      return result;
    }
    ScriptStep step;
    step.line = number;
    step.text = content;
    // An empty problem means that the verb accepted the words and has filled in the step.
    if (std::string problem = verb->parse(words, step); !problem.empty()) {
      result.error = fmt::format("{}:{}: {} (usage: {})", file, number, problem, verb->usage);
      return result;
    }
    // The waits of a whole script are added up as they are read, so a script that would wait
    // for weeks is refused at the line that takes it over the limit.
    totalWait += step.waitSeconds;
    // Thirty waits of 86400 s come to exactly 2592000 s and pass; one more second is refused. The
    // negated test also refuses a NaN total, which compares false with everything.
    if (!(totalWait <= kMaxTotalWaitSeconds)) {
      result.error = fmt::format("{}:{}: the script's waits add up to more than {} s ({} days)",
                                 file, number, kMaxTotalWaitSeconds,
                                 kMaxTotalWaitSeconds / 86400.0);
      return result;
    }
    script.steps.push_back(std::move(step));
  }
  if (script.steps.empty()) {
    result.error = fmt::format("{}:{}: the script holds no commands", file, std::max(number, 1));
    return result;
  }
  result.script = std::move(script);
  return result;
}

ScriptParseResult loadScript(const std::filesystem::path& file) {
  std::error_code ec;
  // A folder opens as a stream that reads nothing, which would pass as an empty script.
  if (std::filesystem::is_directory(file, ec)) {
    ScriptParseResult result;
    result.error = fmt::format("{}: is a folder, not a script", file.string());
    return result;
  }
  // Binary mode hands over the bytes unchanged, which is why parseScript removes the CR itself.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ScriptParseResult result;
    result.error = fmt::format("{}: cannot open the script", file.string());
    return result;
  }
  std::stringstream text;
  // An empty file inserts nothing and sets the fail bit on the text stream, but str() still
  // returns an empty string, which parseScript reports as holding no commands.
  text << in.rdbuf();
  return parseScript(file.string(), text.str());
}

// Shifts the wake-up time by the difference between the two clocks. With a wake-up at 12 s, the
// old clock at 10 s and the new one at 3 s, it becomes 12 + (3 - 10) = 5 s, still 2 s away.
void ScriptRunner::moveClock(const rb::Engine& from, const rb::Engine& to) {
  if (!resumeAt_) return;
  *resumeAt_ += resumeOnRealTime_ ? to.unscaledTime() - from.unscaledTime() : to.time() - from.time();
}

void ScriptRunner::onInput(rb::Engine& engine) {
  // A failure is final: no later call runs another step.
  if (failed()) return;
  if (resumeAt_) {
    const double now = resumeOnRealTime_ ? engine.unscaledTime() : engine.time();
    // The small tolerance absorbs rounding in summed frame times: ten steps of 0.1 s add up to
    // 0.9999999999999999, which must still end a wait of 1 s on that frame.
    if (now + 1e-9 < *resumeAt_) return;
    resumeAt_.reset();
  }
  while (next_ < script_.steps.size()) {
    // The index moves on before the step runs, so a wait resumes at the following step and does
    // not repeat itself.
    const ScriptStep& step = script_.steps[next_++];
    const StepResult result = step.run(engine);
    if (result.kind == StepResult::Kind::Fail) {
      failure_ = fmt::format("{}:{}: {}", script_.file, step.line, result.error);
      rb::log::error("script failed: {}", failure_);
      engine.quit();
      return;
    }
    if (result.kind == StepResult::Kind::WaitSeconds ||
        result.kind == StepResult::Kind::WaitRealSeconds) {
      // Settled before the wake-up time is computed, because that line, the check on the next call
      // and moveClock all have to use the same clock.
      resumeOnRealTime_ = result.kind == StepResult::Kind::WaitRealSeconds;
      resumeAt_ = (resumeOnRealTime_ ? engine.unscaledTime() : engine.time()) + result.seconds;
      return;
    }
    if (engine.quitRequested()) return;
  }
  // A script that has run its last step ends the run, so a forgotten quit cannot leave a
  // headless run going for ever.
  engine.quit();
}

// next_step counts from 0 and names the step after the last one started. So finished is already
// true while the last step's wait is under way, and also when that last step has failed.
void ScriptRunner::dumpState(rb::Json& root) const {
  rb::Json s;
  s["file"] = script_.file;
  s["steps"] = script_.steps.size();
  s["next_step"] = next_;
  s["finished"] = finished();
  s["failure"] = failure_;
  root["script"] = std::move(s);
}

}  // namespace ragbox::app
