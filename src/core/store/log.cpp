/*
 * Builds log lines and appends them to one file, each marked with the run id that was picked when
 * the log was made, so that entries of different runs can be told apart in the same file. The
 * constructor does the one-time work: run id, rotation, folder. After that info, warn and fault
 * all pass through write, which stamps the time, formats the line, hands it to the echo and then
 * appends it. File errors are dropped along the way, so a caller learns nothing of them.
 */
#include "core/store/log.h"

#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "core/base/ids.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "util/file_path.h"

namespace marrowgate {

namespace chrono = std::chrono;
namespace fs = std::filesystem;

namespace {

// Leaves out l, o, 0 and 1, which are easily misread. The 32 characters that remain divide the
// range of a 32-bit random number evenly, so the modulo in the fallback favours none of them.
constexpr std::string_view kRunAlphabet = "abcdefghijkmnpqrstuvwxyz23456789";

std::string_view levelName(LogLevel level) {
  switch (level) {
    case LogLevel::info: return "info";
    case LogLevel::warn: return "warn";
    case LogLevel::fault: return "fault";
  }
  // Reached only by a value outside the enum; the switch has no default, so compilers can warn
  // when a new level is not handled.
  return "info";
}

// 2025-03-07T14:05:09.123, with .123456 when the microseconds are not zero.
std::string formatLogTime(const DateTime& time) {
  auto local = time.localFields();
  auto day = chrono::floor<chrono::days>(local);
  chrono::year_month_day date{day};
  chrono::hh_mm_ss clock{local - day};
  auto micros = clock.subseconds().count();
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                  clock.minutes().count(), clock.seconds().count(), micros / 1000);
  // With 123456 microseconds the text already ends in .123 and gains 456 here; with 123000 it
  // stays at three digits.
  if (micros % 1000 != 0) text += fmt::format("{:03}", micros % 1000);
  return text;
}

std::string fallbackRunCharacters() {
  std::random_device device;
  std::string out;
  for (int i = 0; i < 3; ++i) out.push_back(kRunAlphabet[device() % kRunAlphabet.size()]);
  return out;
}

}  // namespace

// The run id is made from the member clock_, not the parameter, which has been moved from by then;
// this relies on clock_ being declared before run_.
Log::Log(std::string path, Echo echo, Clock clock)
    : path_(std::move(path)), echo_(std::move(echo)), clock_(std::move(clock)), run_(runId(clock_())) {
  std::error_code ec;
  auto size = fs::file_size(util::pathOf(path_), ec);
  // A missing file sets ec and skips this. The size is looked at only here, so a long run can grow
  // the file past the limit; an earlier ".old" file is replaced by the rename.
  if (!ec && size > kRotateAbove) fs::rename(util::pathOf(path_), util::pathOf(path_ + ".old"), ec);
  platform::createFolders(platform::folderOf(path_));
}

std::string Log::runId(const DateTime& now) {
  auto local = now.localFields();
  // Subtracting the start of the local day leaves the time of day, so 14:05:09 gives "1405" in the
  // id.
  chrono::hh_mm_ss clock{chrono::floor<chrono::seconds>(local - chrono::floor<chrono::days>(local))};
  auto random = platform::randomText(kRunAlphabet, 3);
  if (!random) random = fallbackRunCharacters();
  return fmt::format("{}-{:02}{:02}-{}", compactDate(now), clock.hours().count(), clock.minutes().count(), *random);
}

std::string Log::lineOf(const DateTime& time, LogLevel level, std::string_view topic, std::string_view message) const {
  return fmt::format("{} {} {} {}: {}", formatLogTime(time), run_, levelName(level), topic, message);
}

void Log::write(LogLevel level, std::string_view topic, std::string_view message) const {
  std::string line = lineOf(clock_(), level, topic, message);
  if (echo_) echo_(line);
  // The line end joins the text before the append, so that an entry goes out in one call; the echo
  // has already had the line without it.
  line.push_back('\n');
  (void)platform::appendToFile(path_, line);  // logging never fails its caller
}

void Log::info(std::string_view topic, std::string_view message) const { write(LogLevel::info, topic, message); }
void Log::warn(std::string_view topic, std::string_view message) const { write(LogLevel::warn, topic, message); }
void Log::fault(std::string_view topic, std::string_view message) const { write(LogLevel::fault, topic, message); }

}  // namespace marrowgate
