// Data files are read by a fast strict reader that hands anything it is not sure of to the
// general parser; whichever reads a text, the value (or the refusal) must be the one the
// general parser gives.
#include "platform/core/json_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void expectAsTheGeneralParser(const std::string& text, const std::string& what) {
  const rb::Json general = rb::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  rb::Json read;
  std::string detail;
  const bool ok = rb::parseJsonText(text, read, detail);
  ASSERT_EQ(ok, !general.is_discarded()) << what << ": " << detail;
  if (!ok) {
    EXPECT_FALSE(detail.empty()) << what;
    return;
  }
  EXPECT_EQ(read, general) << what;
  // The same kinds too: an unsigned, a signed and a decimal number compare equal by value.
  EXPECT_EQ(read.dump(), general.dump()) << what;
  if (read.is_number()) {
    EXPECT_EQ(read.is_number_unsigned(), general.is_number_unsigned()) << what;
    EXPECT_EQ(read.is_number_float(), general.is_number_float()) << what;
  }
}

TEST(JsonText, ReadsEveryKindOfValueAsTheGeneralParserDoes) {
  const char* const cases[] = {
      // Values and nesting.
      "{}",
      "[]",
      " [ ] ",
      "\t{\r\n}\n",
      "null",
      "true",
      "false",
      "[true,false,null]",
      R"({"a":{"b":[1,{"c":[]}]},"d":"e"})",
      // A repeated name keeps its last value, whatever its kind.
      R"({"a":1,"a":[2]})",
      R"({"a":{"x":1},"a":3})",
      // Integers at and past the 64-bit limits, signs, zeros.
      "0",
      "-0",
      "7",
      "-7",
      "18446744073709551615",
      "18446744073709551616",
      "9223372036854775807",
      "-9223372036854775808",
      "-9223372036854775809",
      "[0,1,-1]",
      // Decimals, exponents, underflow and overflow.
      "0.5",
      "-0.0",
      "1.25e3",
      "1E-3",
      "2e+2",
      "1e-400",
      "1e400",
      "-1e400",
      "3.141592653589793",
      "0.1",
      "123456789012345678901234567890",
      // Numbers JSON does not allow.
      "01",
      "-",
      "1.",
      ".5",
      "+1",
      "1e",
      "1e+",
      "0x10",
      "NaN",
      "Infinity",
      "[1,]",
      // Strings: escapes, control characters, UTF-8 and \u escapes (surrogates too).
      R"("plain")",
      R"("a\"b\\c\/d\b\f\n\r\t")",
      "\"tab\there\"",
      "\"line\nbreak\"",
      "\"caf\xC3\xA9\"",
      "\"bad \xC3\x28 byte\"",
      R"("\u00e9\u0041")",
      R"("\ud83d\ude00")",
      R"("\ud83d")",
      R"("\x41")",
      "\"unterminated",
      R"({"k\u0000":1})",
      // Structure errors, a byte order mark, comments and what follows the value.
      "",
      " ",
      "{",
      "[",
      "}",
      R"({"a" 1})",
      R"({"a":1,})",
      R"({a:1})",
      "[1 2]",
      "\xEF\xBB\xBF[1]",
      "[1] // note",
      "[1] x",
      "[1][2]",
      "tru",
      "nul",
      "falsey",
  };
  for (const char* text : cases) expectAsTheGeneralParser(text, std::string("case ") + text);
  // Nesting deeper than the fast reader goes is still read, by the general parser.
  expectAsTheGeneralParser(std::string(300, '[') + std::string(300, ']'), "300 deep");
  expectAsTheGeneralParser(std::string(300, '['), "300 open");
}

TEST(JsonText, ReadsEveryDataFileOfTheGameAsTheGeneralParserDoes) {
  const char* root = std::getenv("RAGBOX_ASSETS");
  ASSERT_TRUE(root) << "RAGBOX_ASSETS names the assets folder";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    expectAsTheGeneralParser(text.str(), entry.path().string());
    ++files;
  }
  EXPECT_GT(files, 20);
}

}  // namespace
