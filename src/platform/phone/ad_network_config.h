#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json.h"

namespace rb {

enum class AdKind { Banner, Interstitial, Rewarded };
const char* adKindName(AdKind kind);

// How the simulated network answers loads of one kind of advert.
struct AdLoadSettings {
  // Real seconds from a load to its answer.
  double loadLatency = 1.0;
  // The share of loads that are filled, from 0 (none) to 1 (all).
  double fillRate = 1.0;
  // What an unfilled load reports, used in turn.
  std::vector<std::string> failureMessages{"No fill"};
};

// What the simulated viewer does with a full-screen advert, so that runs without a player
// still see adverts open and close.
struct AdViewerAction {
  enum class Kind {
    // Nothing: the advert stays until someone taps its close button.
    Wait,
    // Taps close `after` seconds after the advert opened, or as soon as the close button
    // shows if that is later. A rewarded video closed before its end pays nothing.
    Close,
    // Watches to the end: a rewarded video until its reward, an interstitial until its close
    // button shows; then taps close `after` seconds later.
    Watch,
  };
  Kind kind = Kind::Wait;
  double after = 0.0;
  bool operator==(const AdViewerAction&) const = default;
};

// Reads "wait", "watch", "watch:S" or "close:S". On a bad text, returns false with the reason.
bool parseAdViewerAction(std::string_view text, AdViewerAction& out, std::string& error);
std::string adViewerActionText(const AdViewerAction& action);

struct AdNetworkConfig {
  AdLoadSettings banner{0.8, 1.0, {"No fill"}};
  AdLoadSettings interstitial{1.5, 1.0, {"No fill"}};
  AdLoadSettings rewarded{2.0, 1.0, {"No fill"}};
  // Seconds a player sees an interstitial before its close button shows.
  double interstitialCloseDelay = 2.0;
  // Length of a rewarded video; the reward is reported when it has run out.
  double rewardedDuration = 15.0;
  double rewardedCloseDelay = 1.0;
  std::string rewardType = "coins";
  double rewardAmount = 50.0;
  // How long the page that a tapped banner opens stays in front before the player is back.
  double bannerPageSeconds = 1.0;
  AdViewerAction interstitialViewer{AdViewerAction::Kind::Close, 3.0};
  AdViewerAction rewardedViewer{AdViewerAction::Kind::Watch, 0.5};
  // The simulated viewer stands in for a player, so by default it only acts in headless runs.
  bool viewerInWindowedRuns = false;
  // Seed of the fill decisions; empty: the game's seed.
  std::optional<std::uint64_t> seed;

  const AdLoadSettings& load(AdKind kind) const;
  AdLoadSettings& load(AdKind kind);
};

// Settings from the command line, laid over the file's.
struct AdNetworkOverrides {
  std::optional<double> fillRate;
  std::optional<double> loadLatency;
  // Applies to both kinds of full-screen advert and to windowed runs too.
  std::optional<AdViewerAction> viewer;
};

// Reads a settings file. Fields left out keep their defaults; an unknown field, a wrong type or
// a value out of range is refused with an error naming the file and the field, and `out` is
// left untouched.
bool loadAdNetworkConfig(const std::filesystem::path& file, AdNetworkConfig& out,
                         std::string& error);
bool parseAdNetworkConfig(const Json& json, const std::string& file, AdNetworkConfig& out,
                          std::string& error);
void applyAdNetworkOverrides(AdNetworkConfig& config, const AdNetworkOverrides& overrides);
Json adNetworkConfigJson(const AdNetworkConfig& config);

}  // namespace rb
