/*
 * Turns advert network settings into an AdNetworkConfig from a JSON value or a file, lays
 * overrides over one, and writes one back as JSON. Both parse entry points load a SettingsReader
 * and meet in readConfig, which fills a copy through parseInto and hands it over only when the
 * reader finishes without an error. The small read helpers follow one pattern: a field that is
 * absent or does not parse leaves its target as it was. Viewer actions have a text form of their
 * own, used by the settings and by the JSON output.
 */
#include "platform/phone/ad_network_config.h"

#include "platform/core/json_text.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/core/settings_reader.h"

namespace rb {
namespace {

// The upper bound of every duration in the file: ten minutes is far past any advert, and
// catches a value typed in milliseconds.
constexpr double kMaxSeconds = 600.0;

// Accepts the text only if the whole of it is one finite number, and leaves `out` alone otherwise.
// "2.5" gives 2.5, while "2.5s", "inf" and an empty text are refused.
bool parseNumber(std::string_view text, double& out) {
  if (text.empty()) return false;
  // strtod needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so an old error would otherwise make a
  // good number fail.
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  if (errno != 0 || end != copy.c_str() + copy.size() || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// Reads into `out` the fields of a load section that the object holds; the others keep their
// values.
void readLoad(SettingsObject& fields, AdLoadSettings& out) {
  if (fields.has("load_latency")) {
    if (auto v = fields.number("load_latency", 0.0, kMaxSeconds)) out.loadLatency = *v;
  }
  if (fields.has("fill_rate")) {
    if (auto v = fields.number("fill_rate", 0.0, 1.0)) out.fillRate = *v;
  }
  if (fields.has("failure_messages")) {
    if (auto list = fields.texts("failure_messages")) {
      // One blank message rejects the whole list. An accepted list replaces the earlier messages
      // and is not appended to them.
      const bool blank = std::find(list->begin(), list->end(), std::string()) != list->end();
      if (list->empty() || blank)
        fields.fail("failure_messages", "a non-empty list of non-empty strings");
      else
        out.failureMessages = std::move(*list);
    }
  }
}

// With `allowZero` false the lower bound goes through numberAbove; the rewarded video's duration
// is read this way.
void readSeconds(SettingsObject& fields, const char* field, double& out, bool allowZero = true) {
  if (!fields.has(field)) return;
  const std::optional<double> v = allowZero ? fields.number(field, 0.0, kMaxSeconds)
                                            : fields.numberAbove(field, 0.0, kMaxSeconds);
  if (v) out = *v;
}

void readViewer(SettingsObject& fields, const char* field, AdViewerAction& out) {
  if (!fields.has(field)) return;
  const std::optional<std::string> text = fields.text(field);
  std::string problem;
  // A failed parse does not touch `out`, so the earlier action stays while the reader is told of
  // the failure. `problem` is dropped because the message here names the accepted forms itself.
  if (text && !parseAdViewerAction(*text, out, problem))
    fields.fail(field, fmt::format("\"wait\", \"watch\", \"watch:S\" or \"close:S\" with S "
                                   "seconds from 0 to {}, found \"{}\"",
                                   kMaxSeconds, printableText(*text) ? *text : "(unprintable)"));
}

// The top level has to be applied before the sections, or it would overwrite them. With a
// top-level fill_rate of 0.5 and a banner fill_rate of 1, the banner ends at 1 and the other two
// kinds at 0.5.
void parseInto(SettingsReader& top, AdNetworkConfig& c) {
  // Top-level load settings are the defaults of every kind; each kind's section may override
  // them, so only the fields the top level names are copied down.
  const bool latency = top.has("load_latency");
  const bool fill = top.has("fill_rate");
  const bool messages = top.has("failure_messages");
  // Starts from the struct's defaults, not from `c`, so copying it whole would reset fields that
  // the file never mentions.
  AdLoadSettings shared;
  readLoad(top, shared);
  for (AdKind kind : {AdKind::Banner, AdKind::Interstitial, AdKind::Rewarded}) {
    AdLoadSettings& target = c.load(kind);
    if (latency) target.loadLatency = shared.loadLatency;
    if (fill) target.fillRate = shared.fillRate;
    if (messages) target.failureMessages = shared.failureMessages;
  }

  if (top.has("banner")) {
    if (auto r = top.object("banner")) {
      readLoad(*r, c.banner);
      readSeconds(*r, "page_seconds", c.bannerPageSeconds);
    }
  }
  if (top.has("interstitial")) {
    if (auto r = top.object("interstitial")) {
      readLoad(*r, c.interstitial);
      readSeconds(*r, "close_button_delay", c.interstitialCloseDelay);
    }
  }
  if (top.has("rewarded")) {
    if (auto r = top.object("rewarded")) {
      readLoad(*r, c.rewarded);
      readSeconds(*r, "duration", c.rewardedDuration, false);
      readSeconds(*r, "close_button_delay", c.rewardedCloseDelay);
      if (r->has("reward_type")) {
        if (auto v = r->text("reward_type")) {
          if (v->empty())
            r->fail("reward_type", "a non-empty string");
          else
            c.rewardType = *v;
        }
      }
      if (r->has("reward_amount")) {
        if (auto v = r->number("reward_amount", 0.0, 1e9)) c.rewardAmount = *v;
      }
    }
  }
  if (top.has("viewer")) {
    if (auto r = top.object("viewer")) {
      readViewer(*r, "interstitial", c.interstitialViewer);
      readViewer(*r, "rewarded", c.rewardedViewer);
      if (r->has("windowed_runs")) {
        if (auto v = r->flag("windowed_runs")) c.viewerInWindowedRuns = *v;
      }
    }
  }
  if (top.has("seed")) {
    if (auto v = top.unsignedInteger("seed")) c.seed = *v;
  }
}

}  // namespace

const char* adKindName(AdKind kind) {
  switch (kind) {
    case AdKind::Banner:
      return "banner";
    case AdKind::Interstitial:
      return "interstitial";
    case AdKind::Rewarded:
      return "rewarded";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

// Splits at the first colon: "watch:3" gives the word "watch" and the seconds "3". Plain "watch"
// keeps the default `after`; "close" needs a colon and "wait" must not have one. On failure
// `error` is set and `out` is unchanged.
bool parseAdViewerAction(std::string_view text, AdViewerAction& out, std::string& error) {
  const auto colon = text.find(':');
  const std::string_view word = text.substr(0, colon);
  const std::string_view seconds =
      colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  AdViewerAction action;
  if (word == "wait" && colon == std::string_view::npos) {
    action.kind = AdViewerAction::Kind::Wait;
  } else if (word == "watch") {
    action.kind = AdViewerAction::Kind::Watch;
  } else if (word == "close" && colon != std::string_view::npos) {
    action.kind = AdViewerAction::Kind::Close;
  } else {
    error = fmt::format("viewer action must be wait, watch, watch:S or close:S, got '{}'", text);
    return false;
  }
  if (colon != std::string_view::npos) {
    double s = 0;
    // An empty part after the colon, as in "watch:", fails in parseNumber.
    if (!parseNumber(seconds, s) || s < 0 || s > kMaxSeconds) {
      error = fmt::format("viewer action '{}' needs a number of seconds from 0 to {} after ':'",
                          text, kMaxSeconds);
      return false;
    }
    action.after = s;
  }
  out = action;
  return true;
}

// Gives text that parseAdViewerAction reads back when `after` is within its range. Watch is
// written with its seconds even if they were left out on input.
std::string adViewerActionText(const AdViewerAction& action) {
  switch (action.kind) {
    case AdViewerAction::Kind::Wait:
      return "wait";
    case AdViewerAction::Kind::Watch:
      return fmt::format("watch:{}", action.after);
    case AdViewerAction::Kind::Close:
      return fmt::format("close:{}", action.after);
  }
  return "wait";
}

const AdLoadSettings& AdNetworkConfig::load(AdKind kind) const {
  switch (kind) {
    case AdKind::Banner:
      return banner;
    case AdKind::Interstitial:
      return interstitial;
    // Rewarded leaves the switch to share the final return, which gives every path a result.
    case AdKind::Rewarded:
      break;
  }
  return rewarded;
}

AdLoadSettings& AdNetworkConfig::load(AdKind kind) {
  // The cast to const picks the other overload; without it this would call itself forever. Casting
  // const away is sound because this object is not const here.
  return const_cast<AdLoadSettings&>(static_cast<const AdNetworkConfig&>(*this).load(kind));
}

namespace {

bool readConfig(SettingsReader& reader, AdNetworkConfig& out, std::string& error) {
  // Starting from the caller's values keeps whatever the file omits, and working on a copy means a
  // failed read changes nothing in `out`.
  AdNetworkConfig parsed = out;
  if (reader.ok()) parseInto(reader, parsed);
  if (!reader.finish()) {
    error = reader.error();
    return false;
  }
  out = std::move(parsed);
  return true;
}

}  // namespace

bool parseAdNetworkConfig(const Json& json, const std::string& file, AdNetworkConfig& out,
                          std::string& error) {
  SettingsReader reader;
  reader.loadJson(json, file);
  return readConfig(reader, out, error);
}

bool loadAdNetworkConfig(const std::filesystem::path& file, AdNetworkConfig& out,
                         std::string& error) {
  SettingsReader reader;
  reader.load(file);
  return readConfig(reader, out, error);
}

// Overrides replace what the config holds, for all three kinds alike, so apply them after loading
// a file; a later load could overwrite them.
void applyAdNetworkOverrides(AdNetworkConfig& config, const AdNetworkOverrides& overrides) {
  for (AdKind kind : {AdKind::Banner, AdKind::Interstitial, AdKind::Rewarded}) {
    if (overrides.fillRate) config.load(kind).fillRate = *overrides.fillRate;
    if (overrides.loadLatency) config.load(kind).loadLatency = *overrides.loadLatency;
  }
  if (overrides.viewer) {
    config.interstitialViewer = *overrides.viewer;
    config.rewardedViewer = *overrides.viewer;
    // A viewer override also turns this on, even where the settings had windowed_runs false.
    config.viewerInWindowedRuns = true;
  }
}

// The keys match those parseInto reads, so a renamed field has to change in both places.
Json adNetworkConfigJson(const AdNetworkConfig& c) {
  auto load = [](const AdLoadSettings& s) {
    return Json{{"load_latency", s.loadLatency},
                {"fill_rate", s.fillRate},
                {"failure_messages", s.failureMessages}};
  };
  Json j;
  // The section is assigned whole first and extended afterwards; the other order would lose the
  // added keys.
  j["banner"] = load(c.banner);
  j["banner"]["page_seconds"] = c.bannerPageSeconds;
  j["interstitial"] = load(c.interstitial);
  j["interstitial"]["close_button_delay"] = c.interstitialCloseDelay;
  j["rewarded"] = load(c.rewarded);
  j["rewarded"]["duration"] = c.rewardedDuration;
  j["rewarded"]["close_button_delay"] = c.rewardedCloseDelay;
  j["rewarded"]["reward_type"] = c.rewardType;
  j["rewarded"]["reward_amount"] = c.rewardAmount;
  j["viewer"] = {{"interstitial", adViewerActionText(c.interstitialViewer)},
                 {"rewarded", adViewerActionText(c.rewardedViewer)},
                 {"windowed_runs", c.viewerInWindowedRuns}};
  // An unset seed is left out, so reading the result does not set one.
  if (c.seed) j["seed"] = *c.seed;
  return j;
}

}  // namespace rb
