#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ragbox::app {

// One lab tool: `ragbox lab NAME args...`. It prints one JSON object on standard output and
// returns the exit code (2 for bad arguments, with the reason on standard error).
struct LabTool {
  std::string name;
  std::string usage;
  std::function<int(const std::vector<std::string>& args)> run;
};

// The table of lab tools; features add their tools in registerLabTools (lab.cpp).
const std::vector<LabTool>& labTools();

int runLab(const std::vector<std::string>& args);

// Refuses a lab tool's arguments: the reason and the tool's usage on standard error. Returns
// the exit code of bad arguments, 2, for the tool to return.
int refuseLabArgs(const std::string& tool, const std::string& why, const std::string& usage);

}  // namespace ragbox::app
