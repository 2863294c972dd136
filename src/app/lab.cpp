/*
 * Dispatches `ragbox lab TOOL ...` to one of the registered tools. The table is built once, on
 * first use, and serves both the usage text and the lookup, so a tool added in registerLabTools
 * turns up in both. The matching tool gets the arguments after its own name, and what it returns
 * becomes the exit code.
 */
#include "app/lab.h"

#include "app/replay_command.h"

#include <iostream>

#include "app/lab_bout.h"
#include "app/lab_fighter.h"
#include "app/lab_match.h"
#include "app/lab_monkey.h"
#include "app/lab_online.h"
#include "app/lab_versus.h"

namespace ragbox::app {
namespace {

std::vector<LabTool> registerLabTools() {
  std::vector<LabTool> tools;
  tools.push_back(labStandTool());
  tools.push_back(labWalkTool());
  tools.push_back(labSwingTool());
  tools.push_back(labBoutTool());
  tools.push_back(labBalanceTool());
  tools.push_back(labMatchTool());
  tools.push_back(labMonkeyTool());
  tools.push_back(labVersusTool());
  tools.push_back(labOnlineTool());
  tools.push_back(labSeekTool());
  return tools;
}

}  // namespace

int refuseLabArgs(const std::string& tool, const std::string& why, const std::string& usage) {
  std::cerr << "ragbox lab " << tool << ": " << why << "\nusage: ragbox lab " << usage << '\n';
  return 2;
}

const std::vector<LabTool>& labTools() {
  static const std::vector<LabTool> tools = registerLabTools();
  return tools;
}

int runLab(const std::vector<std::string>& args) {
  auto usage = [] {
    std::string text = "usage: ragbox lab TOOL [args]\ntools:\n";
    for (const LabTool& t : labTools()) text += "  " + t.usage + "\n";
    return text;
  };
  // Help that was asked for goes to standard output with code 0; a missing tool name prints the
  // same text on standard error with 2.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? std::cerr : std::cout) << usage();
    return args.empty() ? 2 : 0;
  }
  for (const LabTool& t : labTools())
    if (t.name == args[0]) return t.run(std::vector<std::string>(args.begin() + 1, args.end()));
  std::cerr << "ragbox lab: unknown tool '" << args[0] << "'\n" << usage();
  return 2;
}

}  // namespace ragbox::app
