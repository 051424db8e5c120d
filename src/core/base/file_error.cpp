/*
 * Words a failed file operation as one sentence, which fileFailure() wraps in an io failure.
 */
#include "core/base/file_error.h"

#include "util/text.h"

namespace marrowgate {

std::string describeFileError(std::string_view what, const std::error_code& error, std::string_view path) {
  std::string message(what);
  message += ": ";
  // Some systems end their message with a line break, which would otherwise stand before the path
  // or the period.
  message += util::trim(error.message());
  if (!path.empty() && what.find(path) == std::string_view::npos) {
    message += " (";
    message += path;
    message += ")";
  }
  message += ".";
  return message;
}

Failure fileFailure(std::string_view what, const std::error_code& error, std::string_view path) {
  return Failure::io(describeFileError(what, error, path));
}

}  // namespace marrowgate
