#include "platform/phone/ad_network_config.h"

#include "platform/core/json_text.h"

#include <spdlog/fmt/fmt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace rb {
namespace {

// The upper bound of every duration in the file: ten minutes is far past any advert, and
// catches a value typed in milliseconds.
constexpr double kMaxSeconds = 600.0;

// Thrown inside the parser only; turned into the error text at its edge.
struct FieldError {
  std::string field;
  std::string message;
};

bool parseNumber(std::string_view text, double& out) {
  if (text.empty()) return false;
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  if (errno != 0 || end != copy.c_str() + copy.size() || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// Reads the fields of one JSON object, remembering which it knows, so that a misspelt field
// is reported instead of silently ignored.
class ObjectReader {
 public:
  ObjectReader(const Json& object, std::string prefix)
      : object_(object), prefix_(std::move(prefix)) {
    if (!object_.is_object())
      throw FieldError{prefix_.empty() ? "(top)" : trimmed(), "must be an object"};
  }

  const Json* field(const char* name) {
    known_.insert(name);
    auto it = object_.find(name);
    return it == object_.end() ? nullptr : &*it;
  }

  std::string path(const char* name) const { return prefix_ + name; }

  void seconds(const char* name, double& out, bool allowZero = true) {
    number(name, out, allowZero ? 0.0 : 1e-9, kMaxSeconds,
           allowZero ? fmt::format("must be a number of seconds from 0 to {}", kMaxSeconds)
                     : fmt::format("must be a number of seconds above 0, at most {}", kMaxSeconds));
  }

  void number(const char* name, double& out, double low, double high, const std::string& rule) {
    const Json* value = field(name);
    if (!value) return;
    if (!value->is_number()) throw FieldError{path(name), rule};
    const double v = value->get<double>();
    if (!std::isfinite(v) || v < low || v > high) throw FieldError{path(name), rule};
    out = v;
  }

  void text(const char* name, std::string& out) {
    const Json* value = field(name);
    if (!value) return;
    if (!value->is_string() || value->get<std::string>().empty())
      throw FieldError{path(name), "must be a non-empty string"};
    out = value->get<std::string>();
  }

  void texts(const char* name, std::vector<std::string>& out) {
    const Json* value = field(name);
    if (!value) return;
    if (!value->is_array() || value->empty())
      throw FieldError{path(name), "must be a non-empty list of non-empty strings"};
    std::vector<std::string> list;
    for (const Json& item : *value) {
      if (!item.is_string() || item.get<std::string>().empty())
        throw FieldError{path(name), "must be a non-empty list of non-empty strings"};
      list.push_back(item.get<std::string>());
    }
    out = std::move(list);
  }

  void flag(const char* name, bool& out) {
    const Json* value = field(name);
    if (!value) return;
    if (!value->is_boolean()) throw FieldError{path(name), "must be true or false"};
    out = value->get<bool>();
  }

  void viewer(const char* name, AdViewerAction& out) {
    const Json* value = field(name);
    if (!value) return;
    std::string problem;
    if (!value->is_string() || !parseAdViewerAction(value->get<std::string>(), out, problem))
      throw FieldError{path(name), problem.empty()
                                       ? "must be \"wait\", \"watch\", \"watch:S\" or \"close:S\""
                                       : problem};
  }

  // Called once every field has been read.
  void rejectUnknown() const {
    for (auto it = object_.begin(); it != object_.end(); ++it)
      if (!known_.count(it.key())) throw FieldError{prefix_ + it.key(), "is not a known field"};
  }

 private:
  std::string trimmed() const { return prefix_.substr(0, prefix_.size() - 1); }
  const Json& object_;
  std::string prefix_;
  std::set<std::string, std::less<>> known_;
};

void readLoad(ObjectReader& reader, AdLoadSettings& out) {
  reader.seconds("load_latency", out.loadLatency);
  reader.number("fill_rate", out.fillRate, 0.0, 1.0, "must be a number from 0 to 1");
  reader.texts("failure_messages", out.failureMessages);
}

void parseInto(const Json& json, AdNetworkConfig& c) {
  ObjectReader top(json, "");
  top.field("comment");
  // Top-level load settings are the defaults of every kind; each kind's section may override
  // them, so only the fields the top level names are copied down.
  AdLoadSettings shared;
  readLoad(top, shared);
  for (AdKind kind : {AdKind::Banner, AdKind::Interstitial, AdKind::Rewarded}) {
    AdLoadSettings& target = c.load(kind);
    if (json.contains("load_latency")) target.loadLatency = shared.loadLatency;
    if (json.contains("fill_rate")) target.fillRate = shared.fillRate;
    if (json.contains("failure_messages")) target.failureMessages = shared.failureMessages;
  }

  if (const Json* section = top.field("banner")) {
    ObjectReader r(*section, "banner.");
    readLoad(r, c.banner);
    r.seconds("page_seconds", c.bannerPageSeconds);
    r.rejectUnknown();
  }
  if (const Json* section = top.field("interstitial")) {
    ObjectReader r(*section, "interstitial.");
    readLoad(r, c.interstitial);
    r.seconds("close_button_delay", c.interstitialCloseDelay);
    r.rejectUnknown();
  }
  if (const Json* section = top.field("rewarded")) {
    ObjectReader r(*section, "rewarded.");
    readLoad(r, c.rewarded);
    r.seconds("duration", c.rewardedDuration, false);
    r.seconds("close_button_delay", c.rewardedCloseDelay);
    r.text("reward_type", c.rewardType);
    r.number("reward_amount", c.rewardAmount, 0.0, 1e9, "must be a number from 0 to 1e9");
    r.rejectUnknown();
  }
  if (const Json* section = top.field("viewer")) {
    ObjectReader r(*section, "viewer.");
    r.viewer("interstitial", c.interstitialViewer);
    r.viewer("rewarded", c.rewardedViewer);
    r.flag("windowed_runs", c.viewerInWindowedRuns);
    r.rejectUnknown();
  }
  if (const Json* seed = top.field("seed")) {
    if (!seed->is_number_unsigned()) throw FieldError{"seed", "must be a whole number >= 0"};
    c.seed = seed->get<std::uint64_t>();
  }
  top.rejectUnknown();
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
  return "?";
}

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
    case AdKind::Rewarded:
      break;
  }
  return rewarded;
}

AdLoadSettings& AdNetworkConfig::load(AdKind kind) {
  return const_cast<AdLoadSettings&>(static_cast<const AdNetworkConfig&>(*this).load(kind));
}

bool parseAdNetworkConfig(const Json& json, const std::string& file, AdNetworkConfig& out,
                          std::string& error) {
  AdNetworkConfig parsed = out;
  try {
    parseInto(json, parsed);
  } catch (const FieldError& e) {
    error = fmt::format("{}: field '{}' {}", file, e.field, e.message);
    return false;
  }
  out = std::move(parsed);
  return true;
}

bool loadAdNetworkConfig(const std::filesystem::path& file, AdNetworkConfig& out,
                         std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = fmt::format("{}: cannot open the ad network settings", file.string());
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  Json json;
  std::string detail;
  if (!parseJsonText(text.str(), json, detail)) {
    error = fmt::format("{}: {}", file.string(), detail);
    return false;
  }
  return parseAdNetworkConfig(json, file.string(), out, error);
}

void applyAdNetworkOverrides(AdNetworkConfig& config, const AdNetworkOverrides& overrides) {
  for (AdKind kind : {AdKind::Banner, AdKind::Interstitial, AdKind::Rewarded}) {
    if (overrides.fillRate) config.load(kind).fillRate = *overrides.fillRate;
    if (overrides.loadLatency) config.load(kind).loadLatency = *overrides.loadLatency;
  }
  if (overrides.viewer) {
    config.interstitialViewer = *overrides.viewer;
    config.rewardedViewer = *overrides.viewer;
    config.viewerInWindowedRuns = true;
  }
}

Json adNetworkConfigJson(const AdNetworkConfig& c) {
  auto load = [](const AdLoadSettings& s) {
    return Json{{"load_latency", s.loadLatency},
                {"fill_rate", s.fillRate},
                {"failure_messages", s.failureMessages}};
  };
  Json j;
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
  if (c.seed) j["seed"] = *c.seed;
  return j;
}

}  // namespace rb
