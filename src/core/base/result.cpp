/*
 * Maps each failure kind to its API name, exit code and HTTP status through three separate
 * switches, so a new kind needs a case in each of them.
 */
#include "core/base/result.h"

namespace marrowgate {

std::string_view nameOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::invalid: return "invalid";
    case FailureKind::notFound: return "notFound";
    case FailureKind::conflict: return "conflict";
    case FailureKind::unreadable: return "unreadable";
    case FailureKind::locked: return "locked";
    case FailureKind::io: return "io";
  }
  // Reached only by a value outside the enumeration, which is then treated as io, here and in the
  // two functions below.
  return "io";
}

int exitCodeOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::invalid:
    case FailureKind::notFound:
    case FailureKind::conflict: return 1;
    case FailureKind::unreadable:
    case FailureKind::locked:
    case FailureKind::io: return 2;
  }
  return 2;
}

int httpStatusOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::invalid: return 400;
    case FailureKind::notFound: return 404;
    case FailureKind::conflict: return 409;
    case FailureKind::unreadable:
    case FailureKind::locked: return 503;
    case FailureKind::io: return 500;
  }
  return 500;
}

}  // namespace marrowgate
