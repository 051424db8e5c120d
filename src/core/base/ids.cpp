/*
 * Makes readable ids out of free text. slug() reduces the text to lower-case ASCII words joined by
 * hyphens, and timestampedId() puts the local date and time before that and a counter after it.
 */
#include "core/base/ids.h"

#include <fmt/format.h>

namespace marrowgate {

namespace chrono = std::chrono;

namespace {

// The two characters outside ASCII whose lower case holds an ASCII letter:
// the Kelvin sign lower-cases to "k", the capital I with a dot above to "i"
// followed by a combining dot, which separates runs.
constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
constexpr std::string_view kCapitalIWithDot = "\xC4\xB0";

// The zero character stands for "not part of a word" and reads as false where slug() tests it.
char lowerAlphanumeric(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return c;
  return '\0';
}

}  // namespace

// "Fix the Menu!" becomes "fix-menu": other characters end a run, and a run that is just "the" is
// dropped, while "then" stays. Text that leaves nothing, such as "The", gives "session".
std::string slug(std::string_view text) {
  std::string out, run;
  auto endRun = [&] {
    if (!run.empty() && run != "the") {
      if (!out.empty()) out.push_back('-');
      out += run;
    }
    run.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view rest = text.substr(i);
    if (rest.starts_with(kKelvinSign)) {
      run.push_back('k');
      // The loop itself steps one byte on, so only the remaining bytes of the character are
      // skipped here.
      i += kKelvinSign.size() - 1;
    } else if (rest.starts_with(kCapitalIWithDot)) {
      run.push_back('i');
      endRun();
      i += kCapitalIWithDot.size() - 1;
    } else if (char c = lowerAlphanumeric(text[i])) {
      run.push_back(c);
    } else {
      endRun();
    }
  }
  endRun();
  return out.empty() ? "session" : out;
}

std::string twoDigits(long long n) { return fmt::format("{:02}", n); }

std::string compactDate(const DateTime& time) {
  chrono::year_month_day date{chrono::floor<chrono::days>(time.localFields())};
  return fmt::format("{}{:02}{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

std::string timestampedId(const DateTime& now, std::string_view text,
                          const std::function<bool(const std::string&)>& exists, std::string_view prefix) {
  auto local = now.localFields();
  chrono::hh_mm_ss clock{chrono::floor<chrono::seconds>(local - chrono::floor<chrono::days>(local))};
  std::string base = fmt::format("{}{}-{:02}{:02}{:02}-{}", prefix, compactDate(now), clock.hours().count(),
                                 clock.minutes().count(), clock.seconds().count(), slug(text));
  // Counts up from 1 until exists() says no, so the first id of a second ends in "-1" and the next
  // with the same text in "-2".
  for (long long n = 1;; ++n) {
    std::string id = fmt::format("{}-{}", base, n);
    if (!exists(id)) return id;
  }
}

}  // namespace marrowgate
