/*
 * Fills up to four banner holders from a stored rotation of app indices and sends a tap to the
 * store page of the app shown. onCreate copies the app list, onStart checks the stored order,
 * binds the buttons and fills the holders, and from then on taps come in through switchAds. One
 * index names an app in appUrls, AdsSequence, the preference store, the holder's object name and
 * the sprite name. Since the list is copied, loadSettings has to run before onCreate for its apps
 * to appear.
 */
#include "services/promotion/custom_ads.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <charconv>

#include "game_state/pref_keys.h"
#include "platform/phone/app_identity.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/settings_reader.h"
#include "platform/core/templates.h"
#include "platform/ui/ui.h"
#include "platform/phone/url_opener.h"

namespace {

// The order has this many slots in the preference store, so a settings file must list exactly as
// many apps.
constexpr int kAppCount = PrefKeys::AdsIndexCount;

// Built on first use and handed out by mutable reference, which is how loadSettings replaces it.
// The built-in names are zero-padded: index 7 gives "org.ragbox.promo07".
std::vector<std::string>& promoted() {
  static std::vector<std::string> apps = [] {
    std::vector<std::string> list;
    for (int i = 0; i < kAppCount; ++i) list.push_back(fmt::format("org.ragbox.promo{:02}", i));
    return list;
  }();
  return apps;
}

// Takes 0 to 3 without a range check. The names must match the operations registered in the
// constructor, or the buttons' bindings find no operation.
const char* holderOperation(int holder) {
  static const char* names[] = {"switchAds1", "switchAds2", "switchAds3", "switchAds4"};
  return names[holder];
}

}  // namespace

const std::vector<std::string>& CustomAds::promotedApps() {
  return promoted();
}

// `out` is assigned only after finish() accepts the file, so on failure the caller's list is left
// as it was.
bool CustomAds::readSettings(const std::filesystem::path& file, std::vector<std::string>& out,
                             std::string& error) {
  rb::SettingsReader reader;
  std::vector<std::string> apps;
  if (reader.load(file)) {
    if (auto list = reader.texts("appUrls")) {
      if (list->size() != static_cast<std::size_t>(kAppCount))
        reader.fail("appUrls", fmt::format("a list of {} package identifiers, found {}", kAppCount,
                                           list->size()));
      // A wrong count has already failed the reader, so this loop is then skipped; otherwise it
      // ends at the first bad identifier, whose index goes into the reported path ("[3]" for the
      // fourth).
      for (std::size_t i = 0; reader.ok() && i < list->size(); ++i) {
        if (!rb::validPackageIdentifier((*list)[i]))
          reader.failAtPath(fmt::format("{}[{}]", reader.path("appUrls"), i),
                            "a package identifier such as org.example.game");
      }
      apps = std::move(*list);
    }
  }
  if (!reader.finish()) {
    error = reader.error();
    return false;
  }
  out = std::move(apps);
  return true;
}

bool CustomAds::loadSettings(const std::filesystem::path& file) {
  std::vector<std::string> apps;
  std::string error;
  if (!readSettings(file, apps, error)) {
    rb::log::error("The promoted apps' settings are refused: {}; the built-in list stays", error);
    return false;
  }
  promoted() = std::move(apps);
  return true;
}

// The lambdas read the holder fields when a tap arrives, not here, where they are still null until
// load() fills them.
CustomAds::CustomAds() {
  registerOperation("switchAds1", [this] { switchAds(Ad_Holder1); });
  registerOperation("switchAds2", [this] { switchAds(Ad_Holder2); });
  registerOperation("switchAds3", [this] { switchAds(Ad_Holder3); });
  registerOperation("switchAds4", [this] { switchAds(Ad_Holder4); });
}

void CustomAds::load(rb::FieldReader& fields) {
  fields.readObject("Ad_Holder1", Ad_Holder1);
  fields.readObject("Ad_Holder2", Ad_Holder2);
  fields.readObject("Ad_Holder3", Ad_Holder3);
  fields.readObject("Ad_Holder4", Ad_Holder4);
}

void CustomAds::onCreate() {
  appUrls = promotedApps();
  rb::log::info("{} Apps", appUrls.size());
}

// The order of steps matters: the stored order is seeded on a first run, then read, and only then
// can the holders draw from it. StartedAdsLoaded is set last, so this first pass fills the holders
// without taking their names for taps.
void CustomAds::onStart() {
  if (PrefKeys::LatestAds1.get() == 0) {
    PrefKeys::LatestAds1.set(1);
    ResetSequenceOfAds();
  }
  // The index is static and outlives the component, so it is reset to begin again at the head of
  // the stored order.
  currentAdIndex = 0;
  updateAdsSequence();
  AssignListnersToHolders();
  for (rb::SceneObject* holder : {Ad_Holder1, Ad_Holder2, Ad_Holder3, Ad_Holder4})
    switchAds(holder);
  StartedAdsLoaded = true;
}

// Takes the next entry in sequence, with no chance involved, and wraps after the last: with 16
// entries, index 15 is used and the index returns to 0. An empty sequence gives 0.
int CustomAds::RandomAdsIndex() {
  if (AdsSequence.empty()) return 0;
  if (currentAdIndex < 0 || currentAdIndex >= static_cast<int>(AdsSequence.size()))
    currentAdIndex = 0;
  const int k = AdsSequence[currentAdIndex];
  currentAdIndex += 1;
  if (currentAdIndex >= static_cast<int>(AdsSequence.size())) currentAdIndex = 0;
  return k;
}

// Writes the identity order to the preference store only; AdsSequence follows when
// updateAdsSequence reads it back.
void CustomAds::ResetSequenceOfAds() {
  for (int i = 0; i < static_cast<int>(appUrls.size()) && i < kAppCount; ++i)
    PrefKeys::AdsIndex(i).set(i);
}

void CustomAds::updateAdsSequence() {
  AdsSequence.clear();
  const int n = std::min(static_cast<int>(appUrls.size()), kAppCount);
  for (int i = 0; i < n; ++i) AdsSequence.push_back(PrefKeys::AdsIndex(i).get());
  // The stored order is save data: when it is not a permutation of the app indices (a value
  // out of range or one app twice), the rotation would show an app twice or open a page that
  // does not exist, so the identity order is stored again in its place.
  std::vector<int> sorted = AdsSequence;
  // A permutation of 0 to n-1 sorts to the identity: {2,0,1} passes, while {0,0,2} fails at
  // position 1.
  std::sort(sorted.begin(), sorted.end());
  bool permutation = true;
  for (int i = 0; i < n; ++i) permutation &= sorted[i] == i;
  if (!permutation) {
    rb::log::error("CustomAds: the stored order of the promoted apps is damaged; starting again");
    for (int i = 0; i < n; ++i) AdsSequence[i] = i;
    setSequenceOfAds();
  }
}

void CustomAds::setSequenceOfAds() {
  for (int i = 0; i < static_cast<int>(AdsSequence.size()) && i < kAppCount; ++i)
    PrefKeys::AdsIndex(i).set(AdsSequence[i]);
}

// Moves the app to the end and stores the result: {0,1,2,3} with 1 becomes {0,2,3,1}. An app not
// in the sequence changes nothing.
void CustomAds::swapAdsValues(int old_Ad_Id) {
  const auto it = std::find(AdsSequence.begin(), AdsSequence.end(), old_Ad_Id);
  if (it == AdsSequence.end()) return;
  AdsSequence.erase(it);
  AdsSequence.push_back(old_Ad_Id);
  setSequenceOfAds();
}

void CustomAds::AssignListnersToHolders() {
  rb::SceneObject* holders[] = {Ad_Holder1, Ad_Holder2, Ad_Holder3, Ad_Holder4};
  for (int i = 0; i < 4; ++i) {
    if (!holders[i]) continue;
    rb::UiButton* button = holders[i]->getComponent<rb::UiButton>();
    if (!button) continue;
    rb::UiBinding binding;
    binding.targetPath = object().path();
    binding.operation = holderOperation(i);
    binding.targetId = object().id();
    // Assigning a one-element list replaces the listeners the button had, so a repeated call does
    // not make one tap count twice.
    button->onClick = {binding};
  }
}

void CustomAds::openAppUrl(int id) {
  if (id < 0 || id >= static_cast<int>(appUrls.size())) return;
  rb::openUrl("market://details?id=" + appUrls[id]);
}

// Example with 16 apps in identity order: after onStart the holders show 0 to 3 and currentAdIndex
// is 4. A tap on the holder named "1" opens app 1, lowers the index to 3 and moves 1 to the end,
// giving {0,2,3,4,...,15,1}; the holder then draws entry 3, which is app 4, and the index is 4
// again.
void CustomAds::switchAds(rb::SceneObject* Holder) {
  if (!Holder) return;
  if (StartedAdsLoaded) {
    const std::string& name = Holder->name();
    int k = -1;
    const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), k);
    // The whole name has to be a number and one already shown; any other holder name is just
    // refilled, with no page opened.
    if (ec == std::errc() && ptr == name.data() + name.size() && DisplayAdsIndex.count(k)) {
      openAppUrl(k);
      const auto at = std::find(AdsSequence.begin(), AdsSequence.end(), DisplayAdsIndex[k]);
      const int p = static_cast<int>(at - AdsSequence.begin());
      // The position is taken before swapAdsValues moves the entry. Removing an entry ahead of the
      // index shifts the rest down by one, and without this step the rotation would skip an app.
      if (p < currentAdIndex) --currentAdIndex;
      swapAdsValues(k);
    }
  }
  const int next = RandomAdsIndex();
  // The name records which app is on show and is read back at the next tap.
  Holder->setName(std::to_string(next));
  DisplayAdsIndex[next] = next;
  rb::UiImage* image = Holder->getComponentInChildren<rb::UiImage>(true);
  if (image) {
    const std::string sprite = "Promos/" + std::to_string(next) + "Ad";
    image->setSprite(engine().images().has(sprite) ? sprite : std::string());
  }
}

void CustomAds::dumpState(rb::Json& out) const {
  rb::Json holders = rb::Json::array();
  // A missing holder is written as an empty string, so the four positions keep their meaning.
  for (rb::SceneObject* h : {Ad_Holder1, Ad_Holder2, Ad_Holder3, Ad_Holder4})
    holders.push_back(h ? h->name() : std::string());
  out["CustomAds"] = {{"AdsSequence", AdsSequence},
                      {"currentAdIndex", currentAdIndex},
                      {"holders", holders},
                      {"StartedAdsLoaded", StartedAdsLoaded}};
}
