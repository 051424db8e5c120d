/*
 * Checks the fixed facts of each failure kind, how a Result carries a value or a failure through
 * chained calls, and how an error code becomes one line of text.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/base/file_error.h"
#include "core/base/result.h"

namespace marrowgate {
namespace {

TEST(FailureKind, ExitCodesAndStatuses) {
  struct Row {
    FailureKind kind;
    std::string_view name;
    int exit, status;
  };
  // The kinds fall in two groups: invalid, notFound and conflict exit with 1 and a 4xx status,
  // while unreadable, locked and io exit with 2 and a 5xx status.
  for (Row row : {Row{FailureKind::invalid, "invalid", 1, 400}, Row{FailureKind::notFound, "notFound", 1, 404},
                  Row{FailureKind::conflict, "conflict", 1, 409}, Row{FailureKind::unreadable, "unreadable", 2, 503},
                  Row{FailureKind::locked, "locked", 2, 503}, Row{FailureKind::io, "io", 2, 500}}) {
    EXPECT_EQ(nameOf(row.kind), row.name);
    EXPECT_EQ(exitCodeOf(row.kind), row.exit) << row.name;
    EXPECT_EQ(httpStatusOf(row.kind), row.status) << row.name;
  }
}

TEST(Result, MapThenAndValueOrNull) {
  Result<int> ok = 2;
  Result<int> err = Failure::conflict("No.");
  EXPECT_EQ(ok.map([](int v) { return v * 3; }).value(), 6);
  // A failure passes through map unchanged, so the whole Failure, kind and message, must compare
  // equal.
  EXPECT_EQ(err.map([](int v) { return v * 3; }).failure(), Failure::conflict("No."));
  // Unlike map, then takes a callback that returns a Result, so a success can still turn into a
  // failure here.
  EXPECT_EQ(ok.then([](int) -> Result<std::string> { return Failure::invalid("Bad."); }).failure().message, "Bad.");
  EXPECT_EQ(ok.valueOrNull(), 2);
  EXPECT_EQ(err.valueOrNull(), std::nullopt);
}

TEST(DescribeFileError, PathOnlyWhenNotAlreadyNamed) {
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  EXPECT_EQ(describeFileError("Could not read /a/b.json", denied, "/a/b.json"),
            "Could not read /a/b.json: Permission denied.");
  // The message does not contain the path, so it is appended in parentheses.
  EXPECT_EQ(describeFileError("Could not copy the installer", denied, "/a/b.json"),
            "Could not copy the installer: Permission denied (/a/b.json).");
  EXPECT_EQ(describeFileError("Could not copy the installer", denied),
            "Could not copy the installer: Permission denied.");
  EXPECT_EQ(fileFailure("Could not replace /f", denied).kind, FailureKind::io);
}

}  // namespace
}  // namespace marrowgate
