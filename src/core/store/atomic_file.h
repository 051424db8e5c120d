// Replacing a file so that readers see either the old or the new content.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio/awaitable.hpp>

namespace marrowgate {

// The temporary sibling a process writes before renaming: {path}.{pid}.tmp.
std::string temporaryPathOf(std::string_view path);

// Writes the text to the temporary sibling, flushes it to the disk, renames
// it over the path (retrying a failed rename every 50 ms, 20 tries in all)
// and flushes the folder. On failure the temporary file is removed and the
// first error is returned.
boost::asio::awaitable<std::error_code> replaceFileAtomically(std::string path, std::string text);

}  // namespace marrowgate
