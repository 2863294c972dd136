/*
 * Exercises the settings reader by loading small JSON texts into a Sample through readSample,
 * which asks for each field by name with its allowed range and leaves the verdict to finish().
 * Many of the error cases start from kGood and change one field through with() or without(), so
 * that one known message is expected. The last test drives the reader directly, because it needs a
 * read after a failure, a load from disk and a caller's own failure, which readSample does not
 * offer.
 */
#include "platform/core/settings_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

enum class Mode { Fast, Slow };

// A settings file of every kind the reader knows: a word choice, whole numbers, a ranged
// number, a nested object and a list of objects, some fields optional.
struct Unit {
  std::string id;
  std::int64_t cost = 0;
  bool hidden = false;
};
struct Sample {
  Mode mode = Mode::Fast;
  std::int64_t count = 0;
  double speed = 0;
  // Stays 1 when the file leaves scale out; every other number starts at 0.
  double scale = 1;
  std::vector<std::string> tags;
  std::vector<double> offset;
  std::vector<std::vector<std::int64_t>> pairs;
  std::string title;
  std::vector<Unit> units;
  // Pairs in the order namedObjects yields them, so the comparison in the first test also fixes
  // that order: heavy before light.
  std::vector<std::pair<std::string, double>> weights;
};

// Reads a sample: the whole file must be sound, or nothing is kept and the error is answered.
bool readSample(std::string_view text, Sample& out, std::string& error) {
  rb::SettingsReader r;
  // Filled in place of out, so that a file refused halfway leaves the caller's sample as it was.
  Sample s;
  // A failed load skips the reads; finish() below then answers false and error() carries the
  // load's own message.
  if (r.loadText(text, "sample.json")) {
    // A read that fails answers an empty optional and the code simply goes on. The reader keeps
    // the first problem, so the one check of finish() covers every read here.
    if (auto v = r.choice<Mode>("mode", {{"fast", Mode::Fast}, {"slow", Mode::Slow}})) s.mode = *v;
    if (auto v = r.integer("count", 1, 10)) s.count = *v;
    if (auto v = r.number("speed", 0.0, 5.0)) s.speed = *v;
    // has() is what makes a field optional: without it a missing scale would be reported as
    // missing, like count. Asking also makes the name known, since the misspelt optional case
    // expects "scael" to be answered with "scale" while scale is absent and numberAbove is not
    // called.
    if (r.has("scale")) {
      // The lower bound is excluded and the upper one allowed: 0 is refused, 4 is not.
      if (auto v = r.numberAbove("scale", 0.0, 4.0)) s.scale = *v;
    }
    if (r.has("tags")) {
      if (auto v = r.texts("tags")) s.tags = *v;
    }
    if (r.has("offset")) {
      // Two or three entries, each from -1 to 1; [0.5, 2] has a fitting length and is refused for
      // its second value.
      if (auto v = r.numbers("offset", 2, 3, -1.0, 1.0)) s.offset = *v;
    }
    if (r.has("pairs")) {
      // Each inner list holds exactly two whole numbers from 0 to 31. The last argument is the
      // wording of the message, so [9, 32] is answered with "expected a pair of layer numbers".
      if (auto v = r.integerLists("pairs", 2, 0, 31, "a pair of layer numbers")) s.pairs = *v;
    }
    if (auto header = r.object("header")) {
      if (auto v = header->text("title")) s.title = *v;
    }
    if (auto units = r.objects("units")) {
      // The nested objects report to the same reader: nothing is checked on u itself, yet a bad
      // cost in the second unit comes out of r.error() as units[1].cost.
      for (rb::SettingsObject& u : *units) {
        Unit unit;
        if (auto v = u.text("id")) unit.id = *v;
        if (auto v = u.integer("cost", 0, 1000)) unit.cost = *v;
        if (u.has("hidden")) {
          if (auto v = u.flag("hidden")) unit.hidden = *v;
        }
        // Added even if one of its reads failed; finish() then answers false and s is dropped
        // whole.
        s.units.push_back(unit);
      }
    }
    if (r.has("weights")) {
      if (auto named = r.namedObjects("weights", "an object of weights by name")) {
        for (auto& [name, w] : *named) {
          if (auto v = w.number("value", 0.0, 1.0)) s.weights.emplace_back(name, *v);
        }
      }
    }
  }
  // Has to follow every read: the reader learns the field names only from the calls above, so it
  // can tell an unknown field only once they are all made.
  if (!r.finish()) {
    error = r.error();
    return false;
  }
  out = s;
  return true;
}

// Holds every field, the optional ones too, so that with() and without() can reach each of them.
// The comment fields are never asked for by readSample and must still not count as unknown.
constexpr const char* kGood = R"({
  "comment": "notes for designers are allowed in every object",
  "mode": "slow", "count": 3, "speed": 2.5, "scale": 0.5, "tags": ["a", "b"],
  "offset": [0.5, -0.5], "pairs": [[8, 8], [9, 9]],
  "header": {"title": "T", "comment": "here too"},
  "units": [{"id": "u0", "cost": 10}, {"id": "u1", "cost": 0, "hidden": true}],
  "weights": {"heavy": {"value": 1}, "light": {"value": 0.25}}
})";

// The good file with one field's value replaced (or the field added), as JSON text.
std::string with(const std::string& pointer, const std::string& value) {
  // The value is parsed as JSON, so a string needs its own quotes, as in R"("fast")". Indexing by
  // a pointer creates a member that is not there, which is how "/volume" adds a field.
  rb::Json json = rb::Json::parse(kGood);
  json[rb::Json::json_pointer(pointer)] = rb::Json::parse(value);
  return json.dump();
}
std::string without(const std::string& pointer) {
  rb::Json json = rb::Json::parse(kGood);
  const rb::Json::json_pointer p(pointer);
  // The pointer must end in a member name, not a list index: "/units/1/cost" finds the object at
  // /units/1 and erases "cost" from it.
  json[p.parent_pointer()].erase(p.back());
  return json.dump();
}

TEST(SettingsReaderTest, ASoundFileIsReadWhole) {
  Sample s;
  std::string error;
  ASSERT_TRUE(readSample(kGood, s, error)) << error;
  EXPECT_EQ(s.mode, Mode::Slow);
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.scale, 0.5);
  EXPECT_EQ(s.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.offset, (std::vector<double>{0.5, -0.5}));
  EXPECT_EQ(s.pairs, (std::vector<std::vector<std::int64_t>>{{8, 8}, {9, 9}}));
  EXPECT_EQ(s.title, "T");
  ASSERT_EQ(s.units.size(), 2u);
  EXPECT_EQ(s.units[1].id, "u1");
  EXPECT_TRUE(s.units[1].hidden);
  EXPECT_EQ(s.weights,
            (std::vector<std::pair<std::string, double>>{{"heavy", 1.0}, {"light", 0.25}}));
  // Optional fields may be left out.
  EXPECT_TRUE(readSample(without("/scale"), s, error)) << error;
  // The second read replaces the whole sample, so the 0.5 from the first does not linger and the
  // default shows.
  EXPECT_EQ(s.scale, 1.0);
}

// Every error names the file, the path of the field and what was expected, the same way for
// every kind of field and at every depth.
TEST(SettingsReaderTest, EveryProblemNamesTheFileTheFieldPathAndWhatWasExpected) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // the whole message, or its start when it ends in "..."
  };
  // The misspelt optional case puts its field right after the opening brace, substr(0, 1), of a
  // text that has lost its scale. The huge whole number is the largest unsigned 64-bit value,
  // which would turn into -1 if forced into a signed one; the message must show it as written.
  const std::vector<Case> cases = {
      {"not JSON", R"({"mode": "slow",)", "sample.json: not valid JSON at line 1, column ..."},
      {"number beyond a double", R"({"scale": 1e400})", "sample.json: not valid JSON at line 1, ..."},
      {"not an object", "[1, 2]", "sample.json: expected a JSON object, found [1,2]"},
      {"missing", without("/count"),
       "sample.json: count: missing; expected a whole number from "
       "1 to 10"},
      {"missing nested", without("/units/1/cost"),
       "sample.json: units[1].cost: missing; expected a whole number from 0 to 1000"},
      {"unknown", with("/volume", "3"),
       "sample.json: volume: unknown field; expected one of count, header, mode, offset, pairs, "
       "scale, speed, tags, units, weights"},
      {"misspelt", with("/speeds", "3"),
       "sample.json: speeds: unknown field (did you mean speed?)..."},
      {"misspelt optional",
       without("/scale").substr(0, 1) + R"("scael": 2,)" + without("/scale").substr(1),
       "sample.json: scael: unknown field (did you mean scale?)..."},
      {"misspelt nested", with("/units/0/hiden", "true"),
       "sample.json: units[0].hiden: unknown field (did you mean hidden?)..."},
      {"unknown in a named object", with("/weights/light/mass", "1"),
       "sample.json: weights.light.mass: unknown field; expected one of value"},
      {"wrong type", with("/speed", R"("fast")"),
       "sample.json: speed: expected a number from 0 to 5, found \"fast\""},
      {"out of range", with("/speed", "7.5"),
       "sample.json: speed: expected a number from 0 to 5, found 7.5"},
      {"excluded bound", with("/scale", "0"),
       "sample.json: scale: expected a number above 0 and at most 4, found 0"},
      {"fraction for a whole number", with("/count", "2.5"),
       "sample.json: count: expected a whole number from 1 to 10, found 2.5"},
      {"whole number out of range", with("/units/1/cost", "1001"),
       "sample.json: units[1].cost: expected a whole number from 0 to 1000, found 1001"},
      {"huge whole number", with("/count", "18446744073709551615"),
       "sample.json: count: expected a whole number from 1 to 10, found 18446744073709551615"},
      {"choice", with("/mode", R"("medium")"),
       "sample.json: mode: expected one of \"fast\" or \"slow\", found \"medium\""},
      {"flag", with("/units/1/hidden", "1"),
       "sample.json: units[1].hidden: expected true or false, found 1"},
      {"list entry", with("/tags/1", "2"), "sample.json: tags[1]: expected a string, found 2"},
      {"numbers", with("/offset", "[0.5, 2]"),
       "sample.json: offset: expected a list of 2 to 3 numbers from -1 to 1, found [0.5,2]"},
      {"integer list entry", with("/pairs/1", "[9, 32]"),
       "sample.json: pairs[1]: expected a pair of layer numbers, found [9,32]"},
      {"nested object", with("/header", "[]"), "sample.json: header: expected an object, found []"},
      {"list of objects", with("/units/1", R"("u1")"),
       "sample.json: units[1]: expected an object, found \"u1\""},
      {"named objects", with("/weights/light", "0.25"),
       "sample.json: weights.light: expected an object, found 0.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sample s;
    // Neither the default 0 nor a value the range 1 to 10 allows, so any write to s would show.
    s.count = -1;
    std::string error;
    EXPECT_FALSE(readSample(c.text, s, error)) << c.text;
    const std::string expected = c.error;
    // Searching backwards from position 0 can match only at the start, so the result 0 means
    // "begins with". The size check keeps the subtraction from wrapping round.
    if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0)
      EXPECT_EQ(error.rfind(expected.substr(0, expected.size() - 3), 0), 0u) << error;
    else
      EXPECT_EQ(error, expected);
    EXPECT_EQ(s.count, -1) << "a refused file changes nothing";
  }
}

TEST(SettingsReaderTest, TheFirstProblemIsKeptAndAMissingFileIsNamed) {
  rb::SettingsReader r;
  ASSERT_TRUE(r.loadText(R"({"a": "x", "b": 2})", "two.json"));
  // Only a is wrong here. The 2 in b lies within 0 to 5, so its empty answer below can come only
  // from the earlier failure.
  EXPECT_EQ(r.number("a", 0, 1), std::nullopt);
  EXPECT_EQ(r.number("b", 0, 5), std::nullopt) << "reads after a problem answer nothing";
  EXPECT_FALSE(r.finish());
  EXPECT_EQ(r.error(), "two.json: a: expected a number from 0 to 1, found \"x\"");

  ragbox::test::TempDir dir;
  // The same reader is used again: each load starts afresh, and the message about two.json must
  // give way to the new one.
  EXPECT_FALSE(r.load(dir / "none.json"));
  EXPECT_FALSE(r.finish());
  EXPECT_EQ(r.error(), (dir / "none.json").string() + ": cannot be read");

  // A long value is cut short in the message.
  ASSERT_TRUE(r.loadText(R"({"a": ")" + std::string(200, 'x') + R"("})", "long.json"));
  // The opening quote and 56 of the 200 letters are kept, 57 characters, and the three dots bring
  // the shown value to 60.
  EXPECT_EQ(r.number("a", 0, 1), std::nullopt);
  EXPECT_EQ(r.error(),
            "long.json: a: expected a number from 0 to 1, found \"" + std::string(56, 'x') + "...");

  // A caller's own check reads the same way.
  ragbox::test::writeFile(dir / "id.json", R"({"ids": ["ok", "not ok"]})");
  ASSERT_TRUE(r.load(dir / "id.json"));
  ASSERT_TRUE(r.texts("ids").has_value());
  // path() gives the field's place and the caller adds the index itself. No value is handed over,
  // so the message ends without a "found" part.
  r.failAtPath(r.path("ids") + "[1]", "an identifier without spaces");
  EXPECT_FALSE(r.finish());
  EXPECT_EQ(r.error(),
            (dir / "id.json").string() + ": ids[1]: expected an identifier without spaces");
}

}  // namespace
