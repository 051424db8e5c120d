// A board at a fixed time in a fixed zone, for the board model's tests.
#pragma once

#include <gtest/gtest.h>

#include "core/base/time_format.h"
#include "core/board/board.h"
#include "util/json_parse.h"
#include "zone.h"

namespace marrowgate::testing {

// Members are built in the order they are declared, so zone must stay above now: the zone has to
// be set before the local time is made.
class BoardTest : public ::testing::Test {
 protected:
  ScopedZone zone{"UTC0"};
  // 2025-03-07T14:05:09 UTC.
  const DateTime now = DateTime::local(std::chrono::sys_days(std::chrono::year(2025) / 3 / 7) + std::chrono::hours(14) +
                                       std::chrono::minutes(5) + std::chrono::seconds(9));

  // Negative seconds go back in time: at(-9) is 14:05:00.
  DateTime at(std::int64_t secondsFromNow) const {
    return DateTime::local(now.instant + std::chrono::seconds(secondsFromNow));
  }
  std::string iso(std::int64_t secondsFromNow) const { return formatIsoLocal(at(secondsFromNow)); }

  // Unwraps without a check, so it is only for texts that are known to be boards.
  static Board parse(std::string_view text) { return Board::fromJson(util::parseJson(text).value).value(); }

  // The id serves as the session's name too, and the project is "Docs" each time.
  Board withSession(const Board& board, std::string id, std::optional<std::int64_t> slots = std::nullopt) const {
    return board.registerSession(id, "Docs", id, now, std::nullopt, std::nullopt, slots).value();
  }
};

// Reports the failure's message before unwrapping, so the log tells why.
template <class T>
T valueOf(Result<T> result) {
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.failure().message);
  return std::move(result).value();
}

inline std::string messageOf(const std::optional<Failure>& failure) { return failure ? failure->message : "(none)"; }

template <class T>
std::string messageOf(const Result<T>& result) {
  return result.ok() ? "(ok)" : result.failure().message;
}

}  // namespace marrowgate::testing
