/*
 * Checks how text becomes a slug, and how a time, a slug and a counter make an id that is not yet
 * taken.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/base/ids.h"
#include "core/base/time_format.h"

namespace marrowgate {
namespace {

TEST(Slug, Cases) {
  struct Row {
    std::string_view text, slug;
  };
  // The word "the" is dropped when it stands alone but not inside Theory, and "session" stands in
  // when nothing is left. The Kelvin sign lowercases to a plain k.
  for (Row row : {Row{"The Big-Project 2", "big-project-2"}, Row{"Ünïcode", "n-code"}, Row{"The the", "session"},
                  Row{"", "session"}, Row{"?!.,", "session"}, Row{"the", "session"}, Row{"docs-site", "docs-site"},
                  Row{"Theory of THE things", "theory-of-things"}, Row{"  Main  ", "main"},
                  Row{"\xE2\x84\xAA"
                      "elvin",
                      "kelvin"},
                  Row{"\xC4\xB0stanbul", "i-stanbul"}}) {
    EXPECT_EQ(slug(row.text), row.slug) << row.text;
  }
}

TEST(Ids, TwoDigitsAndCompactDate) {
  EXPECT_EQ(twoDigits(7), "07");
  EXPECT_EQ(twoDigits(123), "123");
  // The date is the one in the time's own offset; in UTC it is already 8 March.
  EXPECT_EQ(compactDate(*tryParseTime("2025-03-07T23:30:00-03:00")), "20250307");
}

TEST(Ids, TimestampedIdSkipsTakenSuffixes) {
  DateTime now = *tryParseTime("2025-03-07T14:05:09+01:00");
  std::set<std::string> existing;
  auto exists = [&](const std::string& id) { return existing.count(id) > 0; };
  EXPECT_EQ(timestampedId(now, "docs-site/main", exists), "20250307-140509-docs-site-main-1");
  // The exists lambda sees this change because it holds the set by reference. The lowest free
  // number wins: 3, although 4 is taken.
  existing = {"20250307-140509-docs-site-main-1", "20250307-140509-docs-site-main-2",
              "20250307-140509-docs-site-main-4"};
  EXPECT_EQ(timestampedId(now, "docs-site/main", exists), "20250307-140509-docs-site-main-3");
  EXPECT_EQ(timestampedId(now, "docs-site/main", exists, "work-"), "work-20250307-140509-docs-site-main-1");
}

}  // namespace
}  // namespace marrowgate
