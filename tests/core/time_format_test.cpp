/*
 * Checks how times are written as ISO text and as clock text, and how text is read back into an
 * instant and an offset. Tests whose result depends on the machine's zone hold a ScopedZone while
 * they run.
 */
#include <gtest/gtest.h>

#include "core/base/time_format.h"
#include "zone.h"

namespace marrowgate {
namespace {

using namespace std::chrono;
using testing::ScopedZone;

// 2025-03-07T13:05:09Z
const Instant kInstant = sys_days(year(2025) / 3 / 7) + 13h + 5min + 9s;

TEST(FormatIsoLocal, WritesTheTimesOwnOffset) {
  EXPECT_EQ(formatIsoLocal(DateTime{kInstant, 1h}), "2025-03-07T14:05:09+01:00");
  // 13:05:09 less 3 h 30 min is 09:35:09; the parentheses make the minus sign cover the minutes
  // too.
  EXPECT_EQ(formatIsoLocal(DateTime{kInstant, -(3h + 30min)}), "2025-03-07T09:35:09-03:30");
  EXPECT_EQ(formatIsoLocal(DateTime{kInstant, 0s}), "2025-03-07T13:05:09+00:00");
  // The fraction is cut off, not rounded: one microsecond short of the next second still prints
  // 09.
  EXPECT_EQ(formatIsoLocal(DateTime{kInstant + 999999us, 0s}), "2025-03-07T13:05:09+00:00");
}

TEST(FormatIsoLocal, LocalTimesCarryTheMachinesOffset) {
  // POSIX zone strings count hours west of Greenwich as positive, so 3:30 here means the offset
  // -03:30.
  ScopedZone zone("<-0330>3:30");
  EXPECT_EQ(formatIsoLocal(DateTime::local(kInstant)), "2025-03-07T09:35:09-03:30");
  ScopedZone utc("UTC0");
  EXPECT_EQ(formatIsoLocal(DateTime::local(kInstant)), "2025-03-07T13:05:09+00:00");
}

TEST(FormatClockTime, TwelveHourClock) {
  ScopedZone zone("UTC0");
  struct Row {
    Instant at;
    std::string_view text;
  };
  auto day = sys_days(year(2025) / 3 / 7);
  for (Row row : {Row{day + 14h + 5min, "2:05 PM"}, Row{day + 30min, "12:30 AM"}, Row{day + 12h, "12:00 PM"},
                  Row{day + 11h + 59min, "11:59 AM"}, Row{day + 9h + 7min, "9:07 AM"}}) {
    // The 5 h offset is a decoy: if it were used, the first row would read 7:05 PM instead of 2:05
    // PM.
    EXPECT_EQ(formatClockTime(DateTime{row.at, 5h}), row.text);  // the machine's zone decides
  }
}

TEST(TryParseTime, ReadsBackWhatIsWritten) {
  ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // 120 days after 7 March is 5 July, so the last time falls under the summer rule where the
  // system applies it.
  for (DateTime time : {DateTime::local(kInstant), DateTime{kInstant, -(3h + 30min)}, DateTime{kInstant, 0s},
                        DateTime::local(kInstant + days(120))}) {
    auto parsed = tryParseTime(formatIsoLocal(time));
    ASSERT_TRUE(parsed) << formatIsoLocal(time);
    EXPECT_EQ(parsed->instant, time.instant);
    EXPECT_EQ(parsed->offset, time.offset);
  }
}

TEST(TryParseTime, ZoneSuffixesAndLocalTexts) {
  ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(tryParseTime("2025-03-07T13:05:09Z")->instant, kInstant);
  EXPECT_EQ(tryParseTime("2025-03-07T13:05:09.25Z")->instant, kInstant + 250ms);
  EXPECT_EQ(tryParseTime("2025-03-07T14:05:09+0100")->instant, kInstant);
  EXPECT_EQ(tryParseTime("2025-03-07 14:05:09")->instant, kInstant);  // local, one hour east in March
  // Missing seconds count as zero, which gives 13:05:00Z, 9 seconds before kInstant.
  EXPECT_EQ(tryParseTime("2025-03-07T14:05")->instant, kInstant - 9s);
}

TEST(TryParseTime, LocalTextsInSummerTakeTheSummerOffset) {
  if (!testing::daylightRulesCanBeSet()) GTEST_SKIP() << "this system's zone cannot be set for one process";
  ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  auto summer = tryParseTime("2025-07-07T15:05:09");
  EXPECT_EQ(summer->instant, sys_days(year(2025) / 7 / 7) + 13h + 5min + 9s);
  EXPECT_EQ(summer->offset, 2h);
}

TEST(TryParseTime, RefusesWhatIsNotATime) {
  // Out-of-range fields, a day the month lacks, an unfinished offset, trailing text and
  // single-digit fields are refused, not adjusted to a nearby time.
  for (std::string_view text :
       {"", "tomorrow", "2025-13-01T00:00:00Z", "2025-02-30T00:00:00Z", "2025-03-07T24:00", "2025-03-07T10:60",
        "2025-03-07T10:00:00+", "2025-03-07T10:00:00Zjunk", "24:00", "9:05", "2025-3-7"}) {
    EXPECT_FALSE(tryParseTime(text)) << text;
  }
  EXPECT_FALSE(tryParseTime(std::nullopt));
}

}  // namespace
}  // namespace marrowgate
