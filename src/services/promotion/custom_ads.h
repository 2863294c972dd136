#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/component.h"

// The home screen's cross-promotion panel: four holders, each showing the banner of one of the
// publisher's other apps. Tapping a holder opens that app's store page and puts the next app
// of a rotation in its place; the tapped app moves to the end of the stored order, so apps not
// tapped yet come first in later runs.
class CustomAds : public rb::Behaviour {
 public:
  std::vector<std::string> appUrls;
  std::vector<int> AdsSequence;
  std::map<int, int> DisplayAdsIndex;
  rb::SceneObject* Ad_Holder1 = nullptr;
  rb::SceneObject* Ad_Holder2 = nullptr;
  rb::SceneObject* Ad_Holder3 = nullptr;
  rb::SceneObject* Ad_Holder4 = nullptr;
  bool StartedAdsLoaded = false;
  static inline int currentAdIndex = 0;

  CustomAds();
  void load(rb::FieldReader& fields) override;
  void onCreate() override;
  void onStart() override;
  void dumpState(rb::Json& out) const override;

  void switchAds(rb::SceneObject* Holder);
  int RandomAdsIndex();
  void ResetSequenceOfAds();
  void updateAdsSequence();
  void setSequenceOfAds();
  void swapAdsValues(int old_Ad_Id);
  void AssignListnersToHolders();
  void openAppUrl(int id);

  // The promoted apps' package identifiers, a build setting (assets/settings/promos.json,
  // {"appUrls": [16 identifiers]}). A bad file is refused with an error naming the file and
  // the field, and the built-in list stays.
  static const std::vector<std::string>& promotedApps();
  static bool loadSettings(const std::filesystem::path& file);
  static bool readSettings(const std::filesystem::path& file, std::vector<std::string>& out,
                           std::string& error);
};
