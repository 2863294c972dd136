#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <ctime>

#include "platform/core/component.h"
#include "platform/core/image.h"
#include "platform/core/routine.h"
#include "platform/phone/java_bridge.h"

namespace ragbox::services {

// The build's settings for the store and social links (assets/settings/store.json): the hosts
// of the web addresses, the social page and the publisher's name on the Play store.
struct StoreSettings {
  // "https://host" without a path; the links add their own paths and queries.
  std::string playStoreHost = "https://play.google.com";
  // The Amazon more-apps link replaces every letter "x" of its template by the package
  // identifier, so this host must not contain that letter.
  std::string amazonStoreHost = "https://www.amazon.com";
  // The numeric id of the game's page on the social network, for its app's deep link.
  std::string facebookPageId = "100000000000000";
  // The same page's web address.
  std::string facebookPageAddress = "https://www.facebook.com/ragboxgame";
  // The publisher's name as the Play store's search knows it, written as it goes into the
  // address (letters, digits, "-", ".", "_", "~", "+" and %XX escapes). Empty until the
  // build's settings give it, which leaves the more-apps links ending in "pub:".
  std::string publisherName;
};

// The settings the links are built from now.
const StoreSettings& storeSettings();
void setStoreSettings(StoreSettings settings);
// Reads the settings file into `out`; false with the reason (naming the file and the field) in
// `error` when the file is not sound.
bool readStoreSettings(const std::filesystem::path& file, StoreSettings& out, std::string& error);
// Reads the file and makes it the settings. A bad file is refused with the error logged and
// changes nothing.
bool loadStoreSettings(const std::filesystem::path& file);

// Teaches the Java bridge stand-in the classes of an Android send intent; the finished intent
// goes to the desktop's share sheet, which records it.
void addShareIntentClasses(rb::JavaBridge& bridge);

}  // namespace ragbox::services

// The store-link service: builds the links the rate, like and more-apps buttons open, choosing
// between a store app's deep link and a web address by the apps installed on the device;
// keeps the rating gate in the preference store; hands out the ad unit identifiers. It makes
// its own object on first use, which survives every scene load.
class MostUsedMethod : public rb::Behaviour {
 public:
  MostUsedMethod();
  ~MostUsedMethod() override;

  // The one instance. Reading it makes the object "MostUsedMethod" when there is none (or its
  // object is gone). Null only when no engine runs.
  static MostUsedMethod* Instance();
  static inline MostUsedMethod* current = nullptr;

  bool isAmazon = false;
  std::string playStoreDeveloperName;
  std::string playRateUsLink = "market://details?id=";
  std::string playRateUsLinkHttp;
  std::string playMoreAppLink = "market://search?q=pub:";
  std::string playMoreAppLinkHttp;
  std::string amazonRateUsLink = "amzn://apps/android?p=";
  std::string amazonRateUsLinkHttp;
  std::string amazonMoreAppLink = "amzn://apps/android?p=x&showAll=1";
  std::string amazonMoreAppLinkHttp;
  std::string fb;
  std::string facebook;
  std::string screenShotName = "screentoshare.png";
  std::string androidBannerId;
  std::string androidInterId;
  std::string androidVideoId;

  void onCreate() override;
  void onStart() override;
  void onDestroy() override;
  void dumpState(rb::Json& out) const override;

  std::string getRateUsLink() const;
  std::string getMoreAppLink() const;
  std::string getlikeUsLink() const;
  std::string getshareUsLink() const;
  // Whether an app with exactly this package identifier is installed, by walking the device's
  // package list through the Java bridge.
  static bool checkPackageAppIsPresent(std::string_view package);

  std::string getBannerAdUnitId() const { return androidBannerId; }
  std::string getInterstitialAdUnitId() const { return androidInterId; }
  std::string getVideoAdUnitId() const { return androidVideoId; }

  // The rating gate, kept in the preference store ("gpcount" and "israted1").
  int gamePlayedCount() const;
  void setGamePlayedCount(int value);
  bool isRated() const;
  void setIsRated(bool value);
  bool ShouldShowRate() const;
  void YesRateUs();

  // Sharing through an Android send intent, built by hand through the Java bridge (the home
  // screen shares through Sharing instead; nothing calls these). Defined in store_sharing.cpp.
  void shareMethod(std::string url = "", std::string message = "", bool takeScreenShot = true);
  void TakeScreenShotandSave();
  rb::Routine doSharing(std::string url, std::string message, bool takeScreenShot);
  void ShareImage(const std::string& url, const std::string& message, const rb::Image* texture);
  // The file name of ShareImage's picture for a local time: "yyyy-MM-dd-HHmmss.png".
  static std::string shareImageName(const std::tm& local);

  bool shouldShowLeaderboard() const { return false; }
  bool shouldShowShareBtn() const { return true; }

 private:
  // Whether the Play store app is there under either of its names; nothing is cached, so each
  // link walks the list afresh.
  static bool playStoreInstalled();
};
