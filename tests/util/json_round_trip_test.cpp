/*
 * Text goes through the parser and back through the writer, and the tests compare the result byte
 * for byte, or compare one side with a fixed expectation. parseJson reads numbers as integers or
 * doubles, while parseStoredJson also keeps the spelling of a number the writer would print
 * differently. The last test builds a document piece by piece and holds it to the output of
 * writeJson.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "util/json_parse.h"
#include "util/json_write.h"

namespace marrowgate::util {
namespace {

// A failed parse marks the test as failed but does not stop it, so the writer still runs on
// whatever value came back.
std::string roundTrip(std::string_view text) {
  auto parsed = parseJson(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  return writeJson(parsed.value);
}

// Each number must read to the nearest double and write back as the same text.
TEST(JsonNumbers, TrickyNumbersSurviveRoundTrip) {
  // 9007199254740993 is 2^53 + 1, which no double can hold, so it survives only if whole numbers
  // are kept as integers. 18446744073709551615 is the largest unsigned 64-bit value and
  // -9223372036854775808 the smallest signed one.
  for (std::string_view text :
       {"0.1", "0.30000000000000004", "0.3333333333333333", "5e-324", "1.7976931348623157e308", "-0.0",
        "9007199254740993", "-9007199254740993", "18446744073709551615", "-9223372036854775808",
        "2.2250738585072014e-308", "1e21", "123456.789", "0.0", "1.0", "100.0"}) {
    EXPECT_EQ(roundTrip(text), text);
  }
}

// Files other programs write are read and written back exactly: numbers in
// any form, lone surrogates that JavaScript writes, deep nesting.
TEST(StoredJson, WhatIsNotUsedIsWrittenBackAsItWas) {
  // A thousand levels is the deepest nesting the stored parser takes; 1001 is refused further
  // down.
  std::string deep = std::string(1000, '[') + "1" + std::string(1000, ']');
  for (const std::string& text : std::vector<std::string>{
           "[1e400,-1e400,1e-400]", "[123456789012345678901234567890,-99999999999999999999]",
           "[1e2,1E2,1e+2,-0,0.10,100.00,2.50e3]", "[\"\\ud800\"]", "[\"a\\udc00b\\udbff\"]", "[\"\\\\ud800\"]",
           "{\"\\ud800\":\"\\udfff\\ud800\"}", "[1,-2,0.5,1.0,true,null]", deep}) {
    auto parsed = parseStoredJson(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error;
    EXPECT_EQ(writeJson(parsed.value), text);
  }
  // A proper pair is one character; a number written as this system writes
  // it stays a number.
  EXPECT_EQ(parseStoredJson("[\"\\ud83d\\ude00\"]").value.at(0).as_string(), "\xF0\x9F\x98\x80");
  // 2.5 is just what the writer prints for that double, so it can be a double. 1e2 would come back
  // as 100.0, so it is kept as text instead.
  EXPECT_TRUE(parseStoredJson("[2.5]").value.at(0).is_double());
  EXPECT_TRUE(isNumberText(parseStoredJson("[1e2]").value.at(0)));
  EXPECT_EQ(numberText(parseStoredJson("[1e2]").value.at(0)), "1e2");
  // Deeper than the stored limit, and broken escapes, are still refused.
  EXPECT_FALSE(parseStoredJson(std::string(1001, '[') + std::string(1001, ']')).ok());
  // In turn: an escape with three hex digits, one with no hex digits, and a surrogate given as raw
  // bytes. A lone surrogate is accepted only when written as an escape.
  for (std::string_view broken : {"[\"\\ud80\"]", "[\"\\uzzzz\"]", "[\"\xED\xA0\x80\"]"}) {
    EXPECT_FALSE(parseStoredJson(broken).ok()) << broken;
  }
  // Any request body may carry a lone surrogate too.
  EXPECT_EQ(writeJson(parseJson("\"\\udead\"").value), "\"\\udead\"");
}

// Whatever a string holds, the text written is valid UTF-8 that reads back.
TEST(JsonWriter, WritesOnlyValidUtf8) {
  struct Row {
    std::string_view raw, written;
  };
  for (Row row :
       {Row{"caf\xE9", "\"caf\xEF\xBF\xBD\""}, Row{"\xC3\xA9\xE2\x82", "\"\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\""},
        Row{"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        Row{"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""}, Row{"\xED\xA0", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        Row{"\xED\xB0\x80", "\"\\udc00\""},
        Row{"\xF0\x9F\x98\x80 \xE2\x82\xAC", "\"\xF0\x9F\x98\x80 \xE2\x82\xAC\""}}) {
    std::string written = writeJson(boost::json::value(boost::json::string(row.raw)));
    EXPECT_EQ(written, row.written) << row.raw;
    EXPECT_TRUE(parseJson(written).ok()) << written;
  }
}

TEST(StoredJson, DuplicateKeysAreRefusedWhenAsked) {
  StoredJsonOptions strict;
  strict.refuseDuplicateKeys = true;
  // The same key in two sibling objects is no duplicate; keys are compared within one object.
  // Without the option a repeated key is accepted.
  EXPECT_TRUE(parseStoredJson(R"({"a":{"b":1},"c":{"b":2}})", {}, strict).ok());
  auto twice = parseStoredJson(R"({"a":{"b":1,"b":2}})", {}, strict);
  ASSERT_FALSE(twice.ok());
  EXPECT_TRUE(twice.error.starts_with("the key \"b\" is there twice")) << twice.error;
  EXPECT_TRUE(parseStoredJson(R"({"a":1,"a":2})").ok());
}

TEST(JsonNumbers, ReadsTheNearestDouble) {
  // Texts whose nearest double a fast parse can miss by one unit.
  for (std::string_view text : {"2.2250738585072011e-308", "9007199254740993.0", "0.1000000000000000055511151231257827",
                                "7.038531e-26", "1.00000000000000011102230246251565404236316680908203125"}) {
    auto parsed = parseJson(text);
    ASSERT_TRUE(parsed.ok());
    double expected = std::strtod(std::string(text).c_str(), nullptr);
    double actual = parsed.value.as_double();
    // Comparing the bytes allows no tolerance, so a result one unit off fails. 9007199254740993.0
    // lies halfway between two doubles and must go to the even one, 9007199254740992.
    EXPECT_EQ(std::memcmp(&expected, &actual, sizeof expected), 0) << text;
  }
}

TEST(JsonNumbers, DoublesAlwaysCarryAPointOrExponent) {
  EXPECT_EQ(formatDouble(0.0), "0.0");
  EXPECT_EQ(formatDouble(0.25), "0.25");
  EXPECT_EQ(formatDouble(1.0), "1.0");
  EXPECT_EQ(formatDouble(-0.0), "-0.0");
  EXPECT_EQ(formatDouble(1.0 / 3.0), "0.3333333333333333");
  EXPECT_EQ(formatDouble(1e300), "1e300");
  // JSON has no way to write NaN, so it becomes null.
  EXPECT_EQ(formatDouble(std::nan("")), "null");
}

TEST(JsonWriter, PrettyFormsIndentEachLevel) {
  auto parsed = parseJson(R"({"a":[1,{"b":[]},{}],"c":"x","d":{"e":null}})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(writeJson(parsed.value, 1),
            "{\n \"a\": [\n  1,\n  {\n   \"b\": []\n  },\n  {}\n ],\n \"c\": \"x\",\n \"d\": {\n  \"e\": null\n }\n}");
  // Fourteen characters reach three spaces into the first element's indent, enough to tell two
  // spaces a level from one.
  EXPECT_EQ(writeJson(parsed.value, 2).substr(0, 14), "{\n  \"a\": [\n   ");
  EXPECT_EQ(writeJson(parsed.value), R"({"a":[1,{"b":[]},{}],"c":"x","d":{"e":null}})");
}

TEST(JsonWriter, EscapesOnlyWhatJsonNeeds) {
  boost::json::value text = "quote\" back\\ nl\n tab\t bell\x07 é 😀";
  EXPECT_EQ(writeJson(text), R"("quote\" back\\ nl\n tab\t bell\u0007 é 😀")");
  // Escapes are resolved on reading and not restored: the pair d83d de00 becomes one character,
  // and \/ a plain slash.
  EXPECT_EQ(roundTrip(R"("\u00e9\ud83d\ude00\/")"), "\"é😀/\"");
}

TEST(JsonWriter, KeepsMemberOrder) {
  EXPECT_EQ(roundTrip(R"({"z":1,"a":2,"m":{"y":true,"b":false}})"), R"({"z":1,"a":2,"m":{"y":true,"b":false}})");
}

TEST(JsonParse, RefusesBadTextWithAPosition) {
  // Empty text and a leading byte order mark are errors too, and both still report a line.
  for (std::string_view text : {"{", "{\"a\":}", "[1,]", "nul", "{} x", "\"\xff\"", "", "\xEF\xBB\xBF{}"}) {
    auto parsed = parseJson(text);
    EXPECT_FALSE(parsed.ok()) << text;
    EXPECT_NE(parsed.error.find("line "), std::string::npos) << parsed.error;
  }
  auto parsed = parseJson("{\n  \"a\": x\n}");
  // Columns count from 1: two spaces, three characters for the quoted key, the colon and a space
  // put x at 8.
  EXPECT_NE(parsed.error.find("line 2, column 8"), std::string::npos) << parsed.error;
}

}  // namespace
}  // namespace marrowgate::util

namespace marrowgate::util {
namespace {

TEST(JsonTextWriter, WritesWhatWriteJsonWrites) {
  auto document = parseJson(R"({"x":{"y":[1,2.5,{}]},"list":[[],{"k":"v"}],"empty":{}})").value;
  for (int indent : {0, 1, 2}) {
    std::string text;
    JsonTextWriter writer(text, indent);
    writer.beginObject();
    // members adds its pairs to the object already open, without braces of its own, so key can go
    // on after it in the same object.
    writer.members(boost::json::object{{"x", document.at("x")}});
    writer.key("list");
    writer.beginArray();
    writer.value(boost::json::array{});
    writer.value(document.at("list").at(1).as_object());
    writer.endArray();
    writer.key("empty");
    writer.beginObject();
    writer.endObject();
    writer.endObject();
    EXPECT_EQ(text, writeJson(document, indent)) << indent;
  }
}

}  // namespace
}  // namespace marrowgate::util
