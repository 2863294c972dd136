#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace ragbox::app {

// What a script step asks of the runner once it has run.
struct StepResult {
  // WaitSeconds waits on game time; WaitRealSeconds on the unscaled clock, which keeps going
  // while the game is paused (time scale 0) or held under a full-screen advert.
  enum class Kind { Next, WaitSeconds, WaitRealSeconds, Fail };
  Kind kind = Kind::Next;
  double seconds = 0.0;
  std::string error;
  static StepResult next() { return {}; }
  static StepResult wait(double s) { return {Kind::WaitSeconds, s, {}}; }
  static StepResult waitReal(double s) { return {Kind::WaitRealSeconds, s, {}}; }
  static StepResult fail(std::string e) { return {Kind::Fail, 0.0, std::move(e)}; }
};

// The longest single wait, and the most that a script's waits may add up to. Longer waits are
// mistakes (a missing decimal point), and a headless run that waited them out would not end.
constexpr double kMaxWaitSeconds = 86400.0;
constexpr double kMaxTotalWaitSeconds = 30.0 * 86400.0;

struct ScriptStep {
  int line = 0;
  std::string text;
  // The seconds this step waits, game or real, as far as the parser can tell; 0 for others.
  double waitSeconds = 0.0;
  std::function<StepResult(rb::Engine&)> run;
};

struct Script {
  std::string file;
  std::vector<ScriptStep> steps;
};

// One verb of the script language. The parser checks the words of a line and returns the step
// to run, or an error text (which the caller reports as FILE:LINE: text).
struct ScriptVerb {
  std::string name;
  std::string usage;
  std::function<std::string(const std::vector<std::string>& words, ScriptStep& step)> parse;
};

// The table of verbs. Features add theirs with addScriptVerb before a script is parsed.
std::vector<ScriptVerb>& scriptVerbs();
void addScriptVerb(ScriptVerb verb);

struct ScriptParseResult {
  std::optional<Script> script;
  std::string error;  // "FILE:LINE: what is wrong"
};

ScriptParseResult parseScript(const std::string& file, const std::string& text);
ScriptParseResult loadScript(const std::filesystem::path& file);

// Feeds a script into the engine, one step after another, waiting on game time.
class ScriptRunner : public rb::Subsystem {
 public:
  explicit ScriptRunner(Script script) : script_(std::move(script)) {}
  void onInput(rb::Engine& engine) override;
  void dumpState(rb::Json& root) const override;

  bool finished() const { return next_ >= script_.steps.size(); }
  // The runner goes on in another engine (the replay screen opened or closed): a wait under
  // way keeps what is left of it on the new engine's clock.
  void moveClock(const rb::Engine& from, const rb::Engine& to);
  bool failed() const { return !failure_.empty(); }
  // "FILE:LINE: what went wrong" for a failed step.
  const std::string& failure() const { return failure_; }

 private:
  Script script_;
  std::size_t next_ = 0;
  std::optional<double> resumeAt_;
  bool resumeOnRealTime_ = false;
  std::string failure_;
};

}  // namespace ragbox::app
