/*
 * Loads the online settings by reading the file whole, parsing it as JSON and checking its fields
 * before anything reaches the caller. Each refusal leaves the caller's settings as they were and
 * puts the reason in the problem text.
 */
#include "app/online/online_settings.h"

#include <fstream>
#include <sstream>

#include "platform/core/json.h"
#include "platform/net/ws_url.h"

namespace ragbox::app {

bool loadOnlineSettings(const std::filesystem::path& file, OnlineSettings& out, std::string& problem) {
  std::error_code ec;
  // A failed lookup also counts as missing here, since the error code form of exists returns false
  // then.
  if (!std::filesystem::exists(file, ec)) {
    out = OnlineSettings{};
    return true;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) {
    problem = file.string() + ": cannot be read";
    return false;
  }
  rb::Json json;
  try {
    json = rb::Json::parse(text.str());
  } catch (const rb::Json::parse_error& e) {
    problem = file.string() + ": not valid JSON: " + e.what();
    return false;
  }
  if (!json.is_object()) {
    problem = file.string() + ": the settings must be a JSON object";
    return false;
  }
  OnlineSettings settings;
  // An unknown key is refused, so a misspelt "relay" is reported instead of quietly leaving the
  // default address.
  for (auto it = json.begin(); it != json.end(); ++it) {
    if (it.key() == "comment") continue;
    if (it.key() != "relay") {
      problem = file.string() + ": unknown field '" + it.key() + "'";
      return false;
    }
  }
  if (json.contains("relay")) {
    if (!json["relay"].is_string()) {
      problem = file.string() + ": field 'relay' must be a text (ws://HOST:PORT)";
      return false;
    }
    rb::net::WsUrl url;
    std::string why;
    if (!rb::net::parseWsUrl(json["relay"].get<std::string>(), url, why)) {
      problem = file.string() + ": field 'relay': " + why;
      return false;
    }
    // The parsed URL only serves as the check; the text is kept as written.
    settings.relay = json["relay"].get<std::string>();
  }
  out = settings;
  return true;
}

}  // namespace ragbox::app
