// Replacing a file that other processes read and replace too (the board,
// the settings) with the patience that needs: the platform's atomic file,
// its rename tried again while another process holds the file, and the
// temporaries of writers that died cleared away.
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

// Writes the text as the platform's atomic file does, retrying a failed
// rename every 50 ms, 20 tries in all. On failure the temporary file is
// removed and the first error is returned.
boost::asio::awaitable<std::error_code> replaceSharedFile(std::string path, std::string text,
                                                          BeforeRename beforeRename = {});

// Removes the temporary siblings of the path whose writing process is gone.
void removeAbandonedTemporaries(const std::string& path);

}  // namespace marrowgate
