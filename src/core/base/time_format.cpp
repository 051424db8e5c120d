/*
 * Converts between DateTime and text. Formatting splits a time's local clock reading into fields
 * and prints them; parsing moves one Reader from left to right through date, clock time and
 * offset, and gives nothing at the first part that does not fit. A text with an offset keeps that
 * offset, while one without is handed to the platform to find the instant on the machine's clock.
 */
#include "core/base/time_format.h"

#include <fmt/format.h>

#include "platform/local_time.h"

namespace marrowgate {

namespace chrono = std::chrono;

namespace {

struct Fields {
  int year, month, day, hour, minute, second;
};

// Flooring rounds towards the past, so times before 1970 split correctly too: one second before
// the epoch is day -1 with 23:59:59 left over.
Fields fieldsOf(Instant local) {
  auto day = chrono::floor<chrono::days>(local);
  chrono::year_month_day date{day};
  chrono::hh_mm_ss clock{chrono::floor<chrono::seconds>(local - day)};
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()),
          static_cast<int>(clock.seconds().count())};
}

// A cursor over the text being parsed.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ == text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  // Moves on only when the character matches. At the end peek gives a null character, so no
  // expected letter or sign matches there.
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  // Exactly count digits, or at least count when more are allowed.
  std::optional<int> digits(std::size_t count, std::size_t most) {
    std::size_t start = pos_;
    int value = 0;
    while (pos_ < text_.size() && pos_ - start < most && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (pos_ - start < count) return std::nullopt;
    return value;
  }
  // The digits of a fraction, as microseconds (further digits are dropped).
  std::optional<int> fraction() {
    std::size_t start = pos_;
    int micros = 0, scale = 100000;
    // Each digit is worth a tenth of the one before: "5" gives 500000. After six digits scale is
    // 0, so "1234567" gives 123456.
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      micros += (text_[pos_] - '0') * scale;
      scale /= 10;
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    return micros;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string formatIsoLocal(const DateTime& time) {
  Fields f = fieldsOf(time.localFields());
  auto offsetMinutes = chrono::duration_cast<chrono::minutes>(time.offset).count();
  char sign = offsetMinutes < 0 ? '-' : '+';
  // The sign is printed apart, so the division below must work on a positive count: -90 becomes 1
  // and 30, printed as -01:30.
  if (offsetMinutes < 0) offsetMinutes = -offsetMinutes;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", f.year, f.month, f.day, f.hour, f.minute,
                     f.second, sign, offsetMinutes / 60, offsetMinutes % 60);
}

std::string formatClockTime(const DateTime& time) {
  Fields f = fieldsOf(DateTime::local(time.instant).localFields());
  // Hours 0 and 12 both print as 12, and 13 prints as 1.
  int hour = f.hour % 12 == 0 ? 12 : f.hour % 12;
  return fmt::format("{}:{:02} {}", hour, f.minute, f.hour < 12 ? "AM" : "PM");
}

std::optional<DateTime> tryParseTime(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  Reader in(*text);
  int yearSign = in.take('-') ? -1 : (in.take('+'), 1);
  auto year = in.digits(4, 6);
  if (!year || !in.take('-')) return std::nullopt;
  auto month = in.digits(2, 2);
  if (!month || !in.take('-')) return std::nullopt;
  auto day = in.digits(2, 2);
  if (!day) return std::nullopt;

  chrono::year_month_day date{chrono::year(yearSign * *year), chrono::month(static_cast<unsigned>(*month)),
                              chrono::day(static_cast<unsigned>(*day))};
  // Refuses dates the calendar lacks, such as 30 February.
  if (!date.ok()) return std::nullopt;

  // A text that ends after the date means midnight.
  int hour = 0, minute = 0, second = 0, micros = 0;
  if (!in.atEnd()) {
    if (!in.take('T') && !in.take('t') && !in.take(' ')) return std::nullopt;
    auto h = in.digits(2, 2);
    if (!h || !in.take(':')) return std::nullopt;
    auto m = in.digits(2, 2);
    if (!m) return std::nullopt;
    hour = *h;
    minute = *m;
    if (in.take(':')) {
      auto s = in.digits(2, 2);
      if (!s) return std::nullopt;
      second = *s;
      if (in.take('.') || in.take(',')) {
        auto f = in.fraction();
        if (!f) return std::nullopt;
        micros = *f;
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  }

  std::optional<chrono::seconds> offset;
  if (in.take('Z') || in.take('z')) {
    offset = chrono::seconds(0);
  } else if (in.peek() == '+' || in.peek() == '-') {
    int sign = in.take('-') ? -1 : (in.take('+'), 1);
    auto h = in.digits(2, 2);
    if (!h) return std::nullopt;
    int m = 0;
    // The minutes may be missing and the colon too: +01, +0130 and +01:30 all pass.
    if (!in.atEnd()) {
      in.take(':');
      auto mm = in.digits(2, 2);
      if (!mm) return std::nullopt;
      m = *mm;
    }
    if (*h > 23 || m > 59) return std::nullopt;
    offset = chrono::seconds(sign * (*h * 3600 + m * 60));
  }
  if (!in.atEnd()) return std::nullopt;

  auto fraction = chrono::microseconds(micros);
  if (offset) {
    // The fields are first counted as if they were UTC; taking off the offset gives the instant,
    // so 14:05 at +01:00 is 13:05 UTC.
    Instant local =
        chrono::sys_days(date) + chrono::hours(hour) + chrono::minutes(minute) + chrono::seconds(second) + fraction;
    return DateTime{local - *offset, *offset};
  }
  auto instant = platform::instantOfLocal(yearSign * *year, *month, *day, hour, minute, second);
  if (!instant) return std::nullopt;
  // The platform call takes whole seconds, so the fraction is added afterwards.
  return DateTime::local(Instant(*instant) + fraction);
}

}  // namespace marrowgate
