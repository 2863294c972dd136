/*
 * Builds the script command that steers a running ad network. The work has two stages: while the
 * script is read, the words are checked and a closure is stored in step.run; only when that step
 * runs is the network looked up in the engine. A bad word therefore comes back as an error text,
 * empty on success, while a missing network fails the step itself.
 */
#include "app/ads_verbs.h"

#include "app/command_line.h"
#include "platform/phone/ad_network.h"

namespace ragbox::app {
namespace {

std::string controlList(const rb::AdNetwork& network) {
  std::string names;
  for (const auto& c : network.controls()) names += (names.empty() ? "" : ", ") + c.name;
  return names.empty() ? std::string("none") : names;
}

}  // namespace

ScriptVerb adScriptVerb() {
  return {"ad", "ad tap NAME | ad viewer ACTION | ad fill RATE",
          [](const std::vector<std::string>& w, ScriptStep& step) {
            // The verb itself counts as the first word, so "ad fill 0.5" makes three.
            if (w.size() != 3) return std::string("ad takes a command and one value");
            const std::string& what = w[1];
            const std::string& value = w[2];
            if (what == "tap") {
              // The value is captured by copy, because w is only a reference and the closure is
              // kept for later.
              step.run = [value](rb::Engine& e) {
                rb::AdNetwork* network = e.subsystem<rb::AdNetwork>();
                if (!network) return StepResult::fail("no ad network is running");
                if (!network->tap(value))
                  return StepResult::fail("no advert control '" + value +
                                          "' on screen (on screen: " + controlList(*network) + ")");
                return StepResult::next();
              };
              return std::string();
            }
            if (what == "viewer") {
              rb::AdViewerAction action;
              std::string problem;
              if (!rb::parseAdViewerAction(value, action, problem)) return problem;
              step.run = [action](rb::Engine& e) {
                rb::AdNetwork* network = e.subsystem<rb::AdNetwork>();
                if (!network) return StepResult::fail("no ad network is running");
                // One action serves both full-screen kinds, so a script cannot set them apart.
                network->config().interstitialViewer = action;
                network->config().rewardedViewer = action;
                network->config().viewerInWindowedRuns = true;
                return StepResult::next();
              };
              return std::string();
            }
            if (what == "fill") {
              double rate = 0;
              // parseDouble has already refused nan and infinity, so two comparisons settle the
              // range; 0 and 1 both pass.
              if (!parseDouble(value, rate) || rate < 0 || rate > 1)
                return "ad fill needs a number from 0 to 1, got '" + value + "'";
              step.run = [rate](rb::Engine& e) {
                rb::AdNetwork* network = e.subsystem<rb::AdNetwork>();
                if (!network) return StepResult::fail("no ad network is running");
                for (rb::AdKind kind :
                     {rb::AdKind::Banner, rb::AdKind::Interstitial, rb::AdKind::Rewarded})
                  network->config().load(kind).fillRate = rate;
                return StepResult::next();
              };
              return std::string();
            }
            return "unknown ad command '" + what + "'";
          }};
}

}  // namespace ragbox::app
