/*
 * Checks the console's two directions: a sink that goes silent after its first failed write, and
 * standard input read as text with uniform line ends. The input tests put real files and a
 * pseudo-terminal in place of descriptor 0, which the whole process shares, and put the old one
 * back after each read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "cli/common/console.h"
#include "process_run.h"

namespace marrowgate::cli {
namespace {

TEST(GuardedSink, FirstFailureTurnsItBrokenAndSilent) {
  std::string written;
  int calls = 0;
  bool fail = false;
  GuardedSink sink([&](std::string_view bytes) {
    ++calls;
    if (fail) return false;
    written.append(bytes);
    return true;
  });
  sink.write("a");
  sink.writeln("b");
  sink.writeln();
  EXPECT_EQ(written, "ab\n\n");
  fail = true;
  sink.writeln("lost");
  EXPECT_TRUE(sink.broken());
  // The writer would succeed again from here, so an unchanged call count shows that the sink
  // itself no longer calls it.
  fail = false;
  int before = calls;
  sink.writeln("dropped");
  sink.write("dropped");
  EXPECT_EQ(calls, before);
  EXPECT_EQ(written, "ab\n\n");
}

TEST(ReadInput, LinesEachEndWithALineFeed) {
  // Empty input stays empty and gains no line feed. Otherwise a missing last line feed is added
  // and CR LF becomes LF, while a CR on its own is kept.
  EXPECT_EQ(normalizeInputLines(""), "");
  EXPECT_EQ(normalizeInputLines("a\r\nb"), "a\nb\n");
  EXPECT_EQ(normalizeInputLines("a\n\nb\n"), "a\n\nb\n");
  EXPECT_EQ(normalizeInputLines("x\ry\n"), "x\ry\n");
}

// Standard input swapped for the duration of one read.
std::optional<std::string> readInputFrom(int fd) {
  int saved = dup(0);  // -1 when the test runs without a standard input
  dup2(fd, 0);
  auto input = Console::system().readInput();
  if (saved >= 0) {
    dup2(saved, 0);
    close(saved);
  } else {
    // There was no standard input to restore, so descriptor 0 is closed again.
    close(0);
  }
  return input;
}

TEST(ReadInput, RedirectedFilesAndTerminals) {
  testing::TempFolder folder;
  int empty = open((folder / "empty").c_str(), O_RDWR | O_CREAT, 0600);
  EXPECT_EQ(readInputFrom(empty), "");
  close(empty);

  int lines = open((folder / "lines").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(write(lines, "a\r\nb", 4), 4);
  // The write left the offset at the end, and the duplicated descriptor shares it, so without this
  // the read would find nothing.
  lseek(lines, 0, SEEK_SET);
  EXPECT_EQ(readInputFrom(lines), "a\nb\n");
  close(lines);

  // A terminal is never read: nothing, at once.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  EXPECT_EQ(readInputFrom(terminal), std::nullopt);
  close(terminal);
  close(master);
}

}  // namespace
}  // namespace marrowgate::cli
