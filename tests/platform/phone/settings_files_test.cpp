/*
 * Runs the phone's settings readers against the build's own JSON files and against damaged copies
 * of them. readers() pairs a file name with the function that loads it, and edited() damages one
 * field of the build's file so that the rest stays as it was. One test expects the untouched files
 * to load. The other writes each damaged text into a temporary directory under its usual name,
 * finds the reader by that name and compares the start of the error message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/phone/ad_network_config.h"
#include "platform/phone/app_identity.h"
#include "platform/phone/java_bridge.h"
#include "platform/phone/social_service.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Reader = std::function<bool(const fs::path&, std::string&)>;

// The phone's settings files, each through the reader the game uses for it.
const std::vector<std::pair<std::string, Reader>>& readers() {
  // Built on the first call and then shared, so begin() and end() taken from two separate calls
  // belong to the same vector.
  static const std::vector<std::pair<std::string, Reader>> list = {
      {"ads_network.json",
       [](const fs::path& file, std::string& error) {
         // The loaded values are dropped on return; the tests look only at the result and the
         // error text.
         rb::AdNetworkConfig config;
         return rb::loadAdNetworkConfig(file, config, error);
       }},
      {"app.json",
       [](const fs::path& file, std::string& error) {
         rb::AppIdentity identity;
         return rb::readAppIdentity(file, identity, error);
       }},
      {"java_bridge.json",
       [](const fs::path& file, std::string& error) {
         rb::JavaBridge::Config config;
         return rb::JavaBridge::readSettings(file, config, error);
       }},
      {"social_service.json",
       [](const fs::path& file, std::string& error) {
         rb::SocialService::Config config;
         return rb::SocialService::readSettings(file, config, error);
       }},
  };
  return list;
}

// The build's file with one field set (a JSON pointer to it and its new value as JSON), or
// taken out when the value is empty.
std::string edited(const std::string& name, const std::string& pointer, const std::string& value) {
  rb::Json json =
      rb::Json::parse(ragbox::test::readFile(ragbox::test::assetDir() / "settings" / name));
  // Assigning through the pointer replaces a value that is there, such as element 2 of
  // installedPackages, and adds a member that is not, which is how the misspelled names get in.
  const rb::Json::json_pointer at(pointer);
  // Removal goes through the parent: for "/productName" that is the whole document, and the key is
  // productName. It works for members of objects only, since erasing by key throws on an array.
  if (value.empty())
    json[at.parent_pointer()].erase(at.back());
  else
    json[at] = rb::Json::parse(value);
  return json.dump();
}

TEST(PhoneSettingsFilesTest, TheBuildsFilesAreSound) {
  for (const auto& [name, read] : readers()) {
    std::string error;
    EXPECT_TRUE(read(ragbox::test::assetDir() / "settings" / name, error)) << error;
  }
}

TEST(PhoneSettingsFilesTest, BrokenFilesNameTheFileTheFieldPathAndWhatWasExpected) {
  struct Case {
    const char* file;
    std::string text;
    const char* error;  // the start of the message after the file name
  };
  // Ranges are probed from outside, with 601 and 6000 against 0 to 600. The unclosed object and
  // the "[]" are written by hand, because edited() yields well-formed JSON based on the build's
  // file.
  const std::vector<Case> cases = {
      // The ad network's settings: every field is optional and sections nest.
      {"ads_network.json", edited("ads_network.json", "/rewarded/reward_amout", "5"),
       "rewarded.reward_amout: unknown field (did you mean reward_amount?)"},
      {"ads_network.json", edited("ads_network.json", "/popup", "{}"),
       "popup: unknown field; expected one of"},
      {"ads_network.json", edited("ads_network.json", "/viewer/windowed_runs", "\"no\""),
       "viewer.windowed_runs: expected true or false, found \"no\""},
      {"ads_network.json", edited("ads_network.json", "/interstitial/close_button_delay", "6000"),
       "interstitial.close_button_delay: expected a number from 0 to 600, found 6000"},
      {"ads_network.json", edited("ads_network.json", "/failure_messages/1", "\"\""),
       "failure_messages: expected a non-empty list of non-empty strings"},
      {"ads_network.json", "{\"fill_rate\": 1", "not valid JSON"},
      // Who the game is.
      {"app.json", edited("app.json", "/productname", "\"R\""),
       "productname: unknown field (did you mean productName?)"},
      {"app.json", edited("app.json", "/packageIdentifier", "7"),
       "packageIdentifier: expected a string, found 7"},
      {"app.json", edited("app.json", "/packageIdentifier", "\"org.1x\""),
       "packageIdentifier: expected dot-separated parts"},
      {"app.json", edited("app.json", "/productName", ""),
       "productName: missing; expected a string"},
      {"app.json", "[]", "expected a JSON object, found []"},
      // The pretend phone's installed apps.
      {"java_bridge.json", edited("java_bridge.json", "/installedPackage", "[]"),
       "installedPackage: unknown field (did you mean installedPackages?)"},
      {"java_bridge.json", edited("java_bridge.json", "/installedPackages/2", "\"com..x\""),
       "installedPackages[2]: expected a package identifier such as org.example.game, found "
       "\"com..x\""},
      {"java_bridge.json", edited("java_bridge.json", "/installedPackages", ""),
       "installedPackages: missing; expected a list of strings"},
      // The stand-in social service.
      {"social_service.json", edited("social_service.json", "/signIn", "\"later\""),
       "signIn: expected one of \"succeed\", \"fail\" or \"late\", found \"later\""},
      {"social_service.json", edited("social_service.json", "/lateSeconds", "601"),
       "lateSeconds: expected a number from 0 to 600, found 601"},
      {"social_service.json", edited("social_service.json", "/underAge", "true"),
       "underAge: unknown field (did you mean underage?)"},
      {"social_service.json", edited("social_service.json", "/userId", ""),
       "userId: missing; expected a string"},
  };
  ragbox::test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto reader = std::find_if(readers().begin(), readers().end(),
                                     [&](const auto& r) { return r.first == c.file; });
    // Ends the test before the iterator is dereferenced if a case names a file without a reader.
    ASSERT_NE(reader, readers().end());
    const fs::path file = dir / c.file;
    ragbox::test::writeFile(file, c.text);
    std::string error;
    EXPECT_FALSE(reader->second(file, error));
    // rfind with position 0 can match only at the very start, so a result of 0 means the message
    // begins with the full path, ": " and the expected text. Whatever follows that is not
    // compared.
    EXPECT_EQ(error.rfind(file.string() + ": " + c.error, 0), 0u) << error;
  }
}

}  // namespace
