/*
 * Drains the notification queue of each registered adapter once per onInput pass and keeps a
 * bounded record of handler names for the state dump. Adapters are held as raw pointers and called
 * through, so one must be removed before it is destroyed. The free functions register the
 * component types, read the network settings and build the two ad subsystems.
 */
#include "services/ads/ads_hand_over.h"

#include <algorithm>

#include "platform/core/log.h"
#include "services/ads/ad_network_script.h"
#include "services/ads/ads_script.h"
#include "services/ads/ads_calling.h"

namespace ragbox::services {

// The dump keeps the latest handlers only, so a long run cannot grow it without bound.
constexpr std::size_t kKeptHandled = 400;

void registerAdComponents(rb::ComponentRegistry& registry) {
  registry.add<AdNetworkScript>("AdNetworkScript");
  registry.add<Ads_Script>("Ads_Script");
  registry.add<AdsCalling>("AdsCalling");
}

void AdsHandOver::add(AdNetworkScript& adapter) {
  // A second add of the same adapter changes nothing, so one pass drains it once.
  if (std::find(adapters_.begin(), adapters_.end(), &adapter) == adapters_.end())
    adapters_.push_back(&adapter);
}

void AdsHandOver::remove(AdNetworkScript& adapter) {
  adapters_.erase(std::remove(adapters_.begin(), adapters_.end(), &adapter), adapters_.end());
}

void AdsHandOver::noteHandled(double realTime, std::string handler) {
  handled_.push_back({realTime, std::move(handler)});
  // New entries go to the back, so the 401st pushes out the oldest and makes the dropped count 1.
  // Kept plus dropped stays the number of handlers noted.
  if (handled_.size() > kKeptHandled) {
    handled_.pop_front();
    ++droppedHandled_;
  }
}

void AdsHandOver::onInput(rb::Engine& engine) {
  (void)engine;
  // A handler never destroys an adapter, but iterate a copy all the same, so the list may
  // change under a drain without harm.
  const std::vector<AdNetworkScript*> adapters = adapters_;
  // The copy may still name an adapter that an earlier drain removed, so each pointer is looked up
  // in the live list before it is used. One added during the pass waits for the next.
  for (AdNetworkScript* adapter : adapters)
    if (std::find(adapters_.begin(), adapters_.end(), adapter) != adapters_.end())
      adapter->drainNotifications();
}

void AdsHandOver::dumpState(rb::Json& root) const {
  rb::Json handled = rb::Json::array();
  for (const Handled& h : handled_) handled.push_back({{"time", h.time}, {"handler", h.handler}});
  root["ads"]["handled"] = std::move(handled);
  root["ads"]["handled_dropped"] = droppedHandled_;
  root["ads"]["scheduler"] = Ads_Script::dumpStatics();
  root["ads"]["VideoDone_subscribers"] = AdNetworkScript::VideoDone.count();
  root["ads"]["handlers_off_main_thread"] = AdNetworkScript::offMainThreadRuns();
}

rb::AdNetworkConfig loadAdNetworkSettings(const std::filesystem::path& assetDir) {
  rb::AdNetworkConfig config;
  const std::filesystem::path file = assetDir / "settings" / "ads_network.json";
  std::error_code ec;
  std::string problem;
  // This overload of exists does not throw. A lookup that fails returns false, so it counts as a
  // missing file and logs nothing.
  if (std::filesystem::exists(file, ec) && !rb::loadAdNetworkConfig(file, config, problem))
    rb::log::error("The ad network settings are refused: {}; the ad network keeps its built-in settings",
                   problem);
  return config;
}

std::vector<std::unique_ptr<rb::Subsystem>> makeAdSubsystems(const rb::AdNetworkConfig& config,
                                                             const rb::AdNetworkOptions& options) {
  std::vector<std::unique_ptr<rb::Subsystem>> out;
  out.push_back(std::make_unique<rb::AdNetwork>(config, options));
  out.push_back(std::make_unique<AdsHandOver>());
  return out;
}

}  // namespace ragbox::services
