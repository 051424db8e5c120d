// orrin_windows: lists the visible windows, or waits until one matching a
// pattern shows up or is gone.
#include <regex>

#include <fmt/format.h>
#include <CLI/App.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cli/common/arguments.h"
#include "cli/entry_routines.h"
#include "platform/screen_windows.h"
#include "util/text.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

constexpr std::chrono::milliseconds kLookEvery{500};

// Without a pattern all windows are kept. Otherwise a window stays when the pattern is found
// anywhere in its process name or its title, so "note" finds "Notepad.exe". The class name is
// printed but not searched.
std::vector<platform::ScreenWindow> matching(const std::optional<std::regex>& pattern) {
  std::vector<platform::ScreenWindow> windows = platform::visibleWindows();
  if (!pattern) return windows;
  std::erase_if(windows, [&](const platform::ScreenWindow& window) {
    return !std::regex_search(window.processName, *pattern) && !std::regex_search(window.title, *pattern);
  });
  return windows;
}

std::string described(const platform::ScreenWindow& window) {
  return fmt::format("{} ({}, pid {}) \"{}\"", window.processName, window.className, window.processId, window.title);
}

}  // namespace

// Ends with 0 when the windows were listed or the awaited state came, 1 when the time ran out, and
// 2 for a bad timeout, pattern or pair of options.
asio::awaitable<int> runOrrinWindows(std::vector<std::string> arguments, Console& console) {
  CLI::App parser("Lists the visible windows, or waits for one.", "orrin_windows");
  std::optional<std::string> match, waitFor, waitGone;
  std::string timeoutText = "20";
  parser.add_option("--match", match, "List only the windows matching this.")->option_text("PATTERN");
  parser.add_option("--wait-for", waitFor, "Wait until a matching window appears.")->option_text("PATTERN");
  parser.add_option("--wait-gone", waitGone, "Wait until no matching window is left.")->option_text("PATTERN");
  parser.add_option("--timeout", timeoutText, "How long to wait.")->option_text("SECONDS");
  if (auto end = parseProgramArguments(parser, arguments, console)) co_return *end;
  auto timeout = secondsFromArgument(timeoutText);
  // Zero is allowed and means a single look without waiting.
  if (!timeout || timeout->count() < 0) {
    console.err->writeln("--timeout is a number of seconds.");
    co_return 2;
  }
  if (waitFor && waitGone) {
    console.err->writeln("Give --wait-for or --wait-gone, not both.");
    co_return 2;
  }
  // A wait option goes before --match, whose pattern is ignored when both are given.
  std::optional<std::string> patternText = waitFor ? waitFor : waitGone ? waitGone : match;
  std::optional<std::regex> pattern;
  if (patternText) {
    try {
      // Compiled before the first look, so a malformed pattern ends the run at once instead of
      // after a wait. Case is ignored.
      pattern.emplace(*patternText, std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error& error) {
      console.err->writeln(fmt::format("Not a pattern: {}", error.what()));
      co_return 2;
    }
  }

  auto deadline = std::chrono::steady_clock::now() + *timeout;
  if (!waitFor && !waitGone) {
    auto windows = matching(pattern);
    for (const auto& window : windows) {
      // The widths are minimums that line up the columns: a longer name pushes the rest to the
      // right, and only the title is cut.
      console.out->writeln(fmt::format("{:<28} pid {:<6} {:<28} {}", window.processName, window.processId,
                                       window.className, util::firstCharacters(window.title, 80)));
    }
    console.out->writeln(fmt::format("{} visible window(s)", windows.size()));
    co_return 0;
  }
  asio::steady_timer pause(co_await asio::this_coro::executor);
  // Looks first and checks the time afterwards, so there is at least one look, and one more after
  // the last pause. With a timeout of 1 the looks come at about 0, 0.5 and 1 second.
  while (true) {
    auto windows = matching(pattern);
    // One of the two wait options is set here, so patternText and the pattern are set as well, and
    // the messages below can use the text.
    bool done = waitFor ? !windows.empty() : windows.empty();
    if (done) {
      if (waitFor) {
        for (const auto& window : windows) console.out->writeln("up: " + described(window));
      } else {
        console.out->writeln(fmt::format("gone: nothing matching \"{}\" is visible", *patternText));
      }
      co_return 0;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (waitFor) {
        console.out->writeln(
            fmt::format("NOT UP: no visible window matching \"{}\" within {} s", *patternText, timeoutText));
      } else {
        // The windows of this last look are listed, to show what kept the wait from ending.
        for (const auto& window : windows) console.out->writeln("still up: " + described(window));
      }
      co_return 1;
    }
    pause.expires_after(kLookEvery);
    co_await pause.async_wait(asio::use_awaitable);
  }
}

}  // namespace marrowgate::cli
