/*
 * Checks that reading a promoted-apps file either yields its sixteen package identifiers or leaves
 * the caller's list untouched with an error that begins with the file and the field.
 */
#include "services/promotion/custom_ads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The promoted apps' settings: exactly one package identifier per app index.
TEST(CustomAdsSettingsTest, BadPromotedAppFilesNameTheFieldAndKeepNothing) {
  // The sixteen quoted identifiers, app0 to app15, are joined without brackets so that the cases
  // can wrap them, cut them or add to them.
  std::string sixteen;
  for (int i = 0; i < 16; ++i)
    sixteen += std::string(i ? ", " : "") + "\"org.ragbox.app" + std::to_string(i) + "\"";
  struct Case {
    std::string text;
    const char* error;  // the start of the message after the file name
  };
  // Cases with a bad last item cut the text at its last comma, which leaves fifteen good
  // identifiers. The item added after them has index 15 and makes the count right, so the item
  // itself is the only fault.
  const std::vector<Case> cases = {
      {R"({"appUrls": [)" + sixteen + R"(], "appUrl": []})",
       "appUrl: unknown field (did you mean appUrls?)"},
      {R"({"appUrls": [)" + sixteen + R"(], "order": []})",
       "order: unknown field; expected one of appUrls"},
      {R"({"appUrls": "org.ragbox.app0"})", "appUrls: expected a list of strings"},
      {R"({"appUrls": ["org.ragbox.app0"]})",
       "appUrls: expected a list of 16 package identifiers, found 1"},
      {R"({"appUrls": [)" + sixteen.substr(0, sixteen.rfind(',')) + R"(, 3]})",
       "appUrls[15]: expected a string, found 3"},
      {R"({"appUrls": [)" + sixteen.substr(0, sixteen.rfind(',')) + R"(, "no spaces.ok"]})",
       "appUrls[15]: expected a package identifier"},
      {R"({"comment": "no list"})", "appUrls: missing; expected a list of strings"},
      {R"({"appUrls": [)", "not valid JSON"},
  };
  ragbox::test::TempDir dir;
  const std::filesystem::path file = dir / "promos.json";
  for (const Case& c : cases) {
    ragbox::test::writeFile(file, c.text);
    // The marker entry shows whether a failed read cleared or partly filled the list.
    std::vector<std::string> apps{"kept"};
    std::string error;
    EXPECT_FALSE(CustomAds::readSettings(file, apps, error)) << c.text;
    EXPECT_EQ(error.rfind(file.string() + ": " + c.error, 0), 0u) << error;
    EXPECT_EQ(apps, std::vector<std::string>{"kept"});
  }
  ragbox::test::writeFile(file, R"({"appUrls": [)" + sixteen + "]}");
  std::vector<std::string> apps;
  std::string error;
  ASSERT_TRUE(CustomAds::readSettings(file, apps, error)) << error;
  EXPECT_EQ(apps.back(), "org.ragbox.app15");
  EXPECT_TRUE(
      CustomAds::readSettings(ragbox::test::assetDir() / "settings" / "promos.json", apps, error))
      << error;
}

}  // namespace
