// Replacing a file so that readers see either the old or the new content,
// with the patience a shared store needs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio/awaitable.hpp>

namespace marrowgate {

// Asked right before each rename: an error stops the replacement, which then
// fails with that error and leaves the file as it was.
using BeforeRename = std::function<std::error_code()>;

// Writes the text to a temporary sibling created new (never through a link),
// flushes it to the disk, renames it over the path (retrying a failed rename
// every 50 ms, 20 tries in all) and flushes the folder. On failure the
// temporary file is removed and the first error is returned.
boost::asio::awaitable<std::error_code> replaceFileAtomically(std::string path, std::string text,
                                                              BeforeRename beforeRename = {});

// The same without waiting: one rename, no retries, for programs that write
// a small file of their own and end. Creates the folder when missing.
std::error_code replaceFileNow(const std::string& path, std::string_view text);

// Removes the temporary siblings of the path whose writing process is gone.
void removeAbandonedTemporaries(const std::string& path);

}  // namespace marrowgate
