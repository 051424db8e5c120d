#include "core/store/atomic_file.h"

#include <filesystem>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace marrowgate {

namespace asio = boost::asio;
using namespace std::chrono_literals;

std::string temporaryPathOf(std::string_view path) {
  return std::string(path) + "." + std::to_string(platform::processId()) + ".tmp";
}

asio::awaitable<std::error_code> replaceFileAtomically(std::string path, std::string text) {
  std::string temporary = temporaryPathOf(path);
  std::string folder = platform::folderOf(path);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error) error = platform::writeFileDurably(temporary, text);
  if (!error) {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (int attempt = 1;; ++attempt) {
      std::error_code renamed = platform::renameReplacing(temporary, path);
      if (!renamed) {
        error.clear();
        break;
      }
      if (!error) error = renamed;
      if (attempt == 20) break;
      pause.expires_after(50ms);
      co_await pause.async_wait(asio::use_awaitable);
    }
  }
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    co_return error;
  }
  // The rename is done; flushing the folder makes it last through a power cut.
  // File systems that cannot flush a folder keep their renames their own way.
  std::error_code synced = platform::syncFolder(folder);
  if (synced == std::errc::invalid_argument || synced == std::errc::not_supported) synced.clear();
  co_return synced;
}

}  // namespace marrowgate
