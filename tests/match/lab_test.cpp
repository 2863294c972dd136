#include <gtest/gtest.h>

#include "platform/core/json.h"
#include "support/test_support.h"

namespace ragbox::test {
namespace {

TEST(FighterLabTest, BadArgumentsExitWithTwoAndPrintNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"lab", "stand"},
      {"lab", "stand", "--fighter", "9"},
      {"lab", "stand", "--fighter", "1", "--arena", "4"},
      {"lab", "stand", "--fighter", "1", "--health", "lots"},
      {"lab", "stand", "--fighter", "1", "--seconds", "0"},
      {"lab", "walk", "--fighter", "1", "--health", "50"},
      {"lab", "swing", "--fighter", "1", "--seconds", "3"},
      {"lab", "swing", "--fighter"},
  };
  for (const auto& args : cases) {
    const ProcessResult r = runRagbox(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("ragbox lab"), std::string::npos) << r.err;
  }
}

TEST(FighterLabTest, EachToolPrintsOneJsonObjectWithItsFigures) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {{"lab", "stand", "--fighter", "2", "--arena", "1", "--seconds", "2"},
       {"head_start", "head_min", "head_end", "fell", "fell_at", "max_speed", "nan"}},
      {{"lab", "walk", "--fighter", "2", "--seconds", "2"},
       {"distance", "speed", "fell", "max_speed", "nan"}},
      {{"lab", "swing", "--fighter", "2"}, {"peak_angular_speed", "returned", "nan"}},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runRagbox(c.args);
    ASSERT_EQ(r.exitCode, 0) << c.args[1] << ": " << r.err;
    const rb::Json out = rb::Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << r.out;
    for (const std::string& key : c.keys) EXPECT_TRUE(out.contains(key)) << c.args[1] << " " << key;
    EXPECT_EQ(out["nan"], false);
    EXPECT_EQ(out["fell"], false);
  }
}

}  // namespace
}  // namespace ragbox::test
