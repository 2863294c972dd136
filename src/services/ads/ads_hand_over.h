#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/phone/ad_network.h"
#include "platform/core/engine.h"
#include "platform/core/templates.h"

class AdNetworkScript;

namespace ragbox::services {

// Registers AdNetworkScript, Ads_Script and AdsCalling for data files.
void registerAdComponents(rb::ComponentRegistry& registry);

// Hands the ad network's notifications to the main loop: at the start of every frame, before
// anything else of the game runs and also while a full-screen advert holds the game, it runs
// the handlers of what each adapter received. It also adds the adapter's side to the "ads"
// section of the state dump: the handlers that ran, in order, and the scheduler's flags.
class AdsHandOver : public rb::Subsystem {
 public:
  void add(AdNetworkScript& adapter);
  void remove(AdNetworkScript& adapter);
  void noteHandled(double realTime, std::string handler);

  struct Handled {
    double time = 0.0;
    std::string handler;
  };
  const std::deque<Handled>& handled() const { return handled_; }

  void onInput(rb::Engine& engine) override;
  void dumpState(rb::Json& root) const override;

 private:
  std::vector<AdNetworkScript*> adapters_;
  std::deque<Handled> handled_;
  std::size_t droppedHandled_ = 0;
};

// The build's ad network settings from assets/settings/ads_network.json under the asset
// folder. A missing file gives the built-in settings; a bad one is logged, naming the file and
// the field, and gives them too.
rb::AdNetworkConfig loadAdNetworkSettings(const std::filesystem::path& assetDir);

// The ad network stand-in and the hand-over, in the order the engine must run them: the
// network first, so the notifications it raises in a frame are handed over in the same frame.
std::vector<std::unique_ptr<rb::Subsystem>> makeAdSubsystems(const rb::AdNetworkConfig& config,
                                                             const rb::AdNetworkOptions& options);

}  // namespace ragbox::services
