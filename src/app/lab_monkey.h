#pragma once

#include <cstdint>
#include <string>

#include "app/lab.h"
#include "platform/core/json.h"

namespace ragbox::app {

// One match of random input: which match it is follows from its seed alone, so a bad match
// can be replayed from the seed the report names.
struct MonkeySettings {
  std::uint64_t seed = 1;
  // "SingleMode", "VSMode", or empty to take it from the seed.
  std::string scene;
  // The round clock the tool holds rounds to, in game seconds; a round still undecided a
  // little after it has not ended within the clock.
  double clock = 90.0;
  // Real seconds the match may last in all, pauses included.
  double budget = 1500.0;
};

// Plays one whole match in this process with every key, on-screen button and pad of both
// players pressed, held and released at random, with random pauses, resumes, restarts and
// Home taps, and reports what it saw. The game's state is process-wide: one match a process.
rb::Json runMonkeyMatch(const MonkeySettings& settings);

LabTool labMonkeyTool();

}  // namespace ragbox::app
