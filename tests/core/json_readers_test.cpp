/*
 * The readers turn a JSON value into a plain one and give nothing, or a fallback, when its type
 * does not fit. They take pointers, so the result of a key lookup can be passed straight in, null
 * included. The remaining helpers gather keys and enum names that are not known, so that a record
 * can be written back without losing them.
 */
#include <gtest/gtest.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include "core/base/json_readers.h"
#include "util/json_parse.h"

namespace marrowgate {
namespace {

namespace json = boost::json;

enum class Status { open, answered, started };
// A name's index is the value of its enumerator, so this order must follow Status: "answered" at
// index 1 reads as Status::answered.
constexpr std::array<std::string_view, 3> kStatusNames = {"open", "answered", "started"};

TEST(JsonReaders, ReadInt) {
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. 1e300 does not fit the integer
  // and gives nothing instead of being clamped, and a string of digits is not converted.
  json::value half = 2.5, minusHalf = -2.5, digits = "12", big = 1e300, whole = 7;
  EXPECT_EQ(readInt(&half), 3);
  EXPECT_EQ(readInt(&minusHalf), -3);
  EXPECT_EQ(readInt(&digits), std::nullopt);
  EXPECT_EQ(readInt(&big), std::nullopt);
  EXPECT_EQ(readInt(&whole), 7);
  EXPECT_EQ(readInt(nullptr), std::nullopt);
}

TEST(JsonReaders, ReadDoubleAndStrings) {
  // Entries that are not strings are skipped, so four entries give two strings.
  json::value three = 3, text = "3", list = json::array{"a", 1, "b", nullptr};
  EXPECT_EQ(readDouble(&three), 3.0);
  EXPECT_EQ(readDouble(&text), std::nullopt);
  EXPECT_EQ(readStrings(&list), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(readStrings(&text).empty());
}

TEST(JsonReaders, EnumsKeepUnknownNames) {
  json::value known = "answered", unknown = "snoozed", number = 4;
  EXPECT_EQ(readKnownEnum<Status>(&known, kStatusNames), Status::answered);
  EXPECT_EQ(readEnum(&unknown, kStatusNames, Status::open), Status::open);
  EXPECT_EQ(readEnum(&number, kStatusNames, Status::open), Status::open);

  // A name is added to the kept keys only when it is a string outside the list. The number 4 is
  // not kept, and "answered" needs no keeping because it was understood.
  JsonMap extra{{"x", 1}};
  auto kept = keepUnknownName(extra, "status", readKnownEnum<Status>(&unknown, kStatusNames), &unknown);
  EXPECT_EQ(json::value(kept), json::parse(R"({"x":1,"status":"snoozed"})"));
  EXPECT_EQ(keepUnknownName(extra, "status", readKnownEnum<Status>(&number, kStatusNames), &number), extra);
  EXPECT_EQ(keepUnknownName(extra, "status", readKnownEnum<Status>(&known, kStatusNames), &known), extra);
}

TEST(JsonReaders, UnknownKeysKeepOrder) {
  JsonMap map = util::parseJson(R"({"z":1,"id":"a","b":[2],"name":"n","a":null})").value.as_object();
  JsonMap extra = unknownKeys(map, {"id", "name"});
  // Boost.JSON objects compare equal whatever the order of their keys, so the keys are listed here
  // to check the order itself.
  std::vector<std::string> keys;
  for (const auto& entry : extra) keys.emplace_back(entry.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "b", "a"}));

  // Read in one pass, the same keys stay, and each known key's value is
  // found at its place among the names; a missing one is null.
  constexpr std::array<std::string_view, 3> kNames{"name", "missing", "id"};
  // The document lives in an arena; what is kept is on the default heap.
  json::monotonic_resource arena;
  json::value document = util::parseJson(R"({"z":1,"id":"a","b":[2],"name":"n","a":null})", &arena).value;
  const JsonMap& parsed = document.as_object();
  RecordMembers<3> members = readMembers(parsed, kNames);
  EXPECT_EQ(members.extra, extra);
  // The known values are pointers into the parsed document, not copies, so they must not be used
  // after it is gone.
  EXPECT_EQ(members.known[0], parsed.if_contains("name"));
  EXPECT_EQ(members.known[1], nullptr);
  EXPECT_EQ(members.known[2], parsed.if_contains("id"));
  EXPECT_EQ(members.extra.storage().get(), json::storage_ptr().get());
  // The nested array is checked too: if any part of the kept keys still used the arena, it would
  // dangle once the arena is released.
  EXPECT_EQ(members.extra.at("b").as_array().storage().get(), json::storage_ptr().get());
}

}  // namespace
}  // namespace marrowgate
