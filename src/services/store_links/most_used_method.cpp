/*
 * Keeps the current store settings, checks a settings file field by field before accepting it, and
 * builds the service's links from the result. The service copies the settings in its constructor,
 * so loadStoreSettings has to run before the first Instance() call to affect those links. The
 * getters then choose a link at each call from isAmazon and the installed apps. The play count and
 * rating flag live in the preference store and not in the object.
 */
#include "services/store_links/most_used_method.h"

#include "game_state/global_values.h"
#include "game_state/pref_keys.h"
#include "platform/phone/app_identity.h"
#include "platform/core/engine.h"
#include "platform/phone/java_bridge.h"
#include "platform/core/log.h"
#include "platform/core/settings_reader.h"
#include "platform/phone/url_opener.h"

namespace ragbox::services {
namespace {

// Made on first use with the built-in links, so it can be read before any file has been loaded.
StoreSettings& settings() {
  static StoreSettings current;
  return current;
}

// Plain comparisons do not depend on the locale and are defined for negative char values, unlike
// std::isdigit.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "http://host" or "https://host" with an optional port and nothing after it, because the
// links append their own paths.
bool validHost(std::string_view text) {
  std::string_view rest;
  if (text.substr(0, 8) == "https://") {
    rest = text.substr(8);
  } else if (text.substr(0, 7) == "http://") {
    rest = text.substr(7);
  } else {
    return false;
  }
  const std::size_t colon = rest.find(':');
  // Without a colon the count is npos and the host is all of the rest. A path is refused by the
  // character loop below, since "/" is not allowed, and so is a single trailing slash.
  const std::string_view host = rest.substr(0, colon);
  // The empty test comes first because front() and back() are undefined on an empty view.
  if (host.empty() || host.front() == '.' || host.back() == '.' || host.front() == '-') {
    return false;
  }
  for (char c : host) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !isDigit(c) && c != '.' && c != '-') return false;
  }
  if (colon != std::string_view::npos) {
    const std::string_view port = rest.substr(colon + 1);
    // The limit of five digits also keeps `number` from overflowing. For "8080" it grows through
    // 8, 80, 808 to 8080. A second colon lands in the port and is refused as a non-digit.
    if (port.empty() || port.size() > 5) return false;
    int number = 0;
    for (char c : port) {
      if (!isDigit(c)) return false;
      number = number * 10 + (c - '0');
    }
    // Five digits reach 99999; a port is 1 to 65535.
    if (number < 1 || number > 65535) return false;
  }
  return true;
}

// A publisher name as it goes into a query: characters that need no escaping, or %XX escapes.
bool validQueryText(std::string_view text) {
  // Empty text passes, which allows a publisher name that is not set.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+') continue;
    // Both hex digits must lie inside the text, so "%4" at the end is refused. In "A%20B" the
    // escape starts at 1, i moves to 3, and the loop's own step goes on to "B" at 4.
    if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

// Refers to the live object: setStoreSettings assigns into it, so a reference kept by a caller
// shows the new values.
const StoreSettings& storeSettings() {
  return settings();
}

void setStoreSettings(StoreSettings value) {
  settings() = std::move(value);
}

// Works on a default-filled copy and assigns `out` only when finish() accepts the file, so one
// refused field discards the good ones as well.
bool readStoreSettings(const std::filesystem::path& file, StoreSettings& out, std::string& error) {
  rb::SettingsReader reader;
  StoreSettings loaded;
  if (reader.load(file)) {
    if (auto host = reader.text("playStoreHost")) {
      if (validHost(*host)) {
        loaded.playStoreHost = *host;
      } else {
        reader.fail("playStoreHost", "must be http:// or https:// and a host (and a port from 1 to 65535), with no path");
      }
    }
    if (auto host = reader.text("amazonStoreHost")) {
      if (!validHost(*host)) {
        reader.fail("amazonStoreHost", "must be http:// or https:// and a host (and a port from 1 to 65535), with no path");
      } else if (host->find('x') != std::string::npos) {
        reader.fail("amazonStoreHost",
                    "a host without the letter \"x\": the more-apps link replaces every \"x\" "
                    "of its address with the package identifier");
      } else {
        loaded.amazonStoreHost = *host;
      }
    }
    if (auto id = reader.text("facebookPageId")) {
      // The id stays text and is not converted to a number, since 30 digits would overflow a
      // 64-bit integer.
      bool digits = !id->empty() && id->size() <= 30;
      for (char c : *id) digits = digits && isDigit(c);
      if (digits) {
        loaded.facebookPageId = *id;
      } else {
        reader.fail("facebookPageId", "the page's numeric id");
      }
    }
    if (auto address = reader.text("facebookPageAddress")) {
      const std::string why = rb::UrlOpener::refusalReason(*address);
      const bool web = address->rfind("https://", 0) == 0 || address->rfind("http://", 0) == 0;
      // Two separate tests: the opener may accept an address that is not a web address. `why` is
      // then empty, and the message below names the missing scheme instead.
      if (why.empty() && web) {
        loaded.facebookPageAddress = *address;
      } else {
        reader.fail("facebookPageAddress",
                    why.empty() ? std::string("an http:// or https:// address")
                                : "an address the link opener accepts (" + why + ")");
      }
    }
    if (auto name = reader.text("publisherName")) {
      // The length is that of the escaped text, so "%20" counts as three characters.
      if (validQueryText(*name) && name->size() <= 200) {
        loaded.publisherName = *name;
      } else {
        reader.fail("publisherName",
                    "the name as it goes into an address: letters, digits, - . _ ~ + "
                    "and %XX escapes");
      }
    }
  }
  if (!reader.finish()) {
    error = reader.error();
    return false;
  }
  out = std::move(loaded);
  return true;
}

bool loadStoreSettings(const std::filesystem::path& file) {
  StoreSettings loaded;
  std::string error;
  if (!readStoreSettings(file, loaded, error)) {
    rb::log::error("The store link settings are refused: {}; the built-in links stay in use",
                   error);
    return false;
  }
  setStoreSettings(std::move(loaded));
  return true;
}

}  // namespace ragbox::services

namespace {

const std::string& packageIdentifier() {
  return rb::appIdentity().packageIdentifier;
}

// Puts the package identifier in place of every "x" of a link template, in one pass, so an "x"
// of the identifier itself is left alone.
std::string substitutePackage(std::string_view link, std::string_view package) {
  std::string out;
  for (char c : link) {
    if (c == 'x') {
      out += package;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// The links are stored as prefixes to which the getters append the package identifier or publisher
// name. Amazon's more-apps link has text after the identifier, so it carries an "x" to be
// replaced.
MostUsedMethod::MostUsedMethod() {
  const ragbox::services::StoreSettings& s = ragbox::services::storeSettings();
  playStoreDeveloperName = s.publisherName;
  playRateUsLinkHttp = s.playStoreHost + "/store/apps/details?id=";
  playMoreAppLinkHttp = s.playStoreHost + "/store/search?q=pub:";
  amazonRateUsLinkHttp = s.amazonStoreHost + "/gp/mas/dl/android?p=";
  amazonMoreAppLinkHttp = s.amazonStoreHost + "/gp/mas/dl/android?p=x&showAll=1";
  fb = "fb://page/" + s.facebookPageId;
  facebook = s.facebookPageAddress;
  // The same ad units serve the whole game, so they come from the one place that holds them.
  androidBannerId = GlobalValues::bannerID1;
  androidInterId = GlobalValues::interstitialID;
  androidVideoId = GlobalValues::videoID;
}

MostUsedMethod::~MostUsedMethod() {
  // Repeats the step of onDestroy for an object that is destroyed without its hooks having run.
  if (current == this) current = nullptr;
}

MostUsedMethod* MostUsedMethod::Instance() {
  rb::Engine* engine = rb::Engine::current();
  if (engine == nullptr) {
    rb::log::error("MostUsedMethod: no engine is running, so the service cannot be made");
    return nullptr;
  }
  // onDestroy clears `current`, so a set one belongs to a live object; the checks below also
  // catch an object of another engine or one that was taken apart without its hooks.
  if (current != nullptr && &current->engine() == engine &&
      engine->objectById(current->object().id()) == &current->object()) {
    return current;
  }
  rb::SceneObject& object = engine->createObject("MostUsedMethod");
  MostUsedMethod& service = object.addComponent<MostUsedMethod>();
  current = &service;
  object.setSurvivesLoads(true);
  return current;
}

void MostUsedMethod::onCreate() {
  // Registered under a name so that a button's binding can call it.
  registerOperation("YesRateUs", [this] { YesRateUs(); });
}

void MostUsedMethod::onStart() {
  // Until this runs isAmazon keeps its default of false, and the getters build the Play store
  // links.
  isAmazon = GlobalValues::isAmazon;
}

void MostUsedMethod::onDestroy() {
  if (current == this) current = nullptr;
}

void MostUsedMethod::dumpState(rb::Json& out) const {
  out["MostUsedMethod"] = {
      {"isAmazon", isAmazon}, {"gamePlayedCount", gamePlayedCount()}, {"isRated", isRated()}};
}

bool MostUsedMethod::playStoreInstalled() {
  // The second name is tested only when the first is absent.
  return checkPackageAppIsPresent("com.android.vending") ||
         checkPackageAppIsPresent("com.google.market");
}

std::string MostUsedMethod::getRateUsLink() const {
  const std::string& p = packageIdentifier();
  if (isAmazon) {
    return checkPackageAppIsPresent("com.amazon.venezia") ? amazonRateUsLink + p
                                                          : amazonRateUsLinkHttp + p;
  }
  return playStoreInstalled() ? playRateUsLink + p : playRateUsLinkHttp + p;
}

// The Amazon link finds the publisher's apps through this game's package, the Play link through
// the publisher's name. Both Amazon forms need the substitution: "p=x&showAll=1" becomes
// "p=org.a.b&showAll=1".
std::string MostUsedMethod::getMoreAppLink() const {
  if (isAmazon) {
    const std::string& link =
        checkPackageAppIsPresent("com.amazon.venezia") ? amazonMoreAppLink : amazonMoreAppLinkHttp;
    return substitutePackage(link, packageIdentifier());
  }
  return playStoreInstalled() ? playMoreAppLink + playStoreDeveloperName
                              : playMoreAppLinkHttp + playStoreDeveloperName;
}

// The deep link needs the app that answers its scheme, so the web address is used when that app is
// absent.
std::string MostUsedMethod::getlikeUsLink() const {
  return checkPackageAppIsPresent("com.facebook.katana") ? fb : facebook;
}

// Uses the web forms without looking at the installed apps, because the link is meant for other
// people's devices, whose apps cannot be known here.
std::string MostUsedMethod::getshareUsLink() const {
  return (isAmazon ? amazonRateUsLinkHttp : playRateUsLinkHttp) + packageIdentifier();
}

// Asks Android's package manager for the whole list, with no extra detail flags, and fetches
// entries one at a time over the bridge until one matches. Names are compared whole and by case,
// so "com.a" does not match "com.a.b". An empty list gives false.
bool MostUsedMethod::checkPackageAppIsPresent(std::string_view package) {
  const rb::JavaObject activity =
      rb::JavaClass(std::string(rb::JavaBridge::kPlayerClass)).getStaticObject("currentActivity");
  const rb::JavaObject packageManager = activity.callObject("getPackageManager");
  const rb::JavaObject packages = packageManager.callObject("getInstalledPackages", {0});
  const int count = packages.callInt("size");
  for (int i = 0; i < count; ++i) {
    const rb::JavaObject info = packages.callObject("get", {i});
    if (info.getString("packageName") == package) return true;
  }
  return false;
}

int MostUsedMethod::gamePlayedCount() const {
  return PrefKeys::gpcount.get();
}

// Stores the total as given; it does not add to the old count, so a caller counting a game passes
// the old value plus one.
void MostUsedMethod::setGamePlayedCount(int value) {
  PrefKeys::gpcount.set(value);
}

bool MostUsedMethod::isRated() const {
  // Any non-zero stored value counts as rated; setIsRated writes only 1 or 0.
  return PrefKeys::israted1.get() != 0;
}

void MostUsedMethod::setIsRated(bool value) {
  PrefKeys::israted1.set(value ? 1 : 0);
}

// Five games give false; six or more give true until the rated flag is set.
bool MostUsedMethod::ShouldShowRate() const {
  // The rating flag is read only once enough games have been played.
  return gamePlayedCount() >= 6 && !isRated();
}

void MostUsedMethod::YesRateUs() {
  // The flag is set on the tap, before the page opens, so ShouldShowRate turns false whether or
  // not the player leaves a rating.
  setIsRated(true);
  rb::openUrl(getRateUsLink());
}
