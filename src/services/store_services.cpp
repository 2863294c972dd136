/*
 * Registers the store components and handles the four JSON files of a settings folder in two
 * separate passes. The checking pass reads each file into a throwaway object and stops at the
 * first failure. The making pass loads the identity and store settings first, then builds the
 * bridge, the URL opener and the social service and hands their ownership to the caller. Both
 * passes use the same test for a missing file, so they agree on which files to skip.
 */
#include "services/store_services.h"

#include <functional>
#include <system_error>

#include "platform/phone/app_identity.h"
#include "platform/phone/java_bridge.h"
#include "platform/phone/social_service.h"
#include "platform/phone/url_opener.h"
#include "services/promotion/custom_ads.h"
#include "services/leaderboard/game_center.h"
#include "services/sharing/sharing.h"
#include "services/store_links/most_used_method.h"

namespace ragbox::services {
namespace {

// The build may ship a trimmed settings folder; a file that is not there keeps its defaults.
bool present(const std::filesystem::path& file) {
  // With an error code the test doesn't throw. A path that can't be examined counts as missing, so
  // its defaults serve.
  std::error_code ec;
  return std::filesystem::exists(file, ec);
}

}  // namespace

void registerStoreComponents(rb::ComponentRegistry& registry) {
  registry.add<MostUsedMethod>("MostUsedMethod");
  registry.add<GameCenter>("GameCenter");
  registry.add<CustomAds>("CustomAds");
  registry.add<Sharing>("Sharing");
}

bool checkStoreSettings(const std::filesystem::path& settingsFolder, std::string& problem) {
  using Reader = std::function<bool(const std::filesystem::path&, std::string&)>;
  // Each reader fills a local object that is dropped on return, which is why checking changes no
  // settings in use. A new settings file needs an entry here as well as its loading in
  // makeStoreSubsystems.
  const std::pair<const char*, Reader> files[] = {
      {"app.json",
       [](const std::filesystem::path& file, std::string& error) {
         rb::AppIdentity identity;
         return rb::readAppIdentity(file, identity, error);
       }},
      {"store.json",
       [](const std::filesystem::path& file, std::string& error) {
         StoreSettings settings;
         return readStoreSettings(file, settings, error);
       }},
      {"java_bridge.json",
       [](const std::filesystem::path& file, std::string& error) {
         rb::JavaBridge::Config config;
         return rb::JavaBridge::readSettings(file, config, error);
       }},
      {"social_service.json",
       [](const std::filesystem::path& file, std::string& error) {
         rb::SocialService::Config config;
         return rb::SocialService::readSettings(file, config, error);
       }},
  };
  for (const auto& [name, read] : files) {
    const std::filesystem::path file = settingsFolder / name;
    // A missing file is never read, so it can't fail the check. The files are tried in table
    // order, and the first refusal leaves its reason in the caller's string.
    if (present(file) && !read(file, problem)) return false;
  }
  return true;
}

std::vector<std::unique_ptr<rb::Subsystem>> makeStoreSubsystems(
    const std::filesystem::path& settingsFolder, bool headless) {
  // Each loader logs what is wrong with its file and keeps its built-in values, so one bad
  // file costs only its own settings.
  if (present(settingsFolder / "app.json")) rb::loadAppIdentity(settingsFolder / "app.json");
  if (present(settingsFolder / "store.json")) loadStoreSettings(settingsFolder / "store.json");

  std::vector<std::unique_ptr<rb::Subsystem>> out;
  auto bridge = std::make_unique<rb::JavaBridge>();
  if (present(settingsFolder / "java_bridge.json"))
    bridge->loadSettings(settingsFolder / "java_bridge.json");
  // The settings must be loaded before this line, because the move leaves the local pointer null.
  out.push_back(std::move(bridge));

  rb::UrlOpener::Config opener;
  opener.launch = !headless;
  out.push_back(std::make_unique<rb::UrlOpener>(opener));

  auto social = std::make_unique<rb::SocialService>();
  if (present(settingsFolder / "social_service.json"))
    social->loadSettings(settingsFolder / "social_service.json");
  out.push_back(std::move(social));
  return out;
}

}  // namespace ragbox::services
