// Telling, without looking at the file, whether a file may have changed:
// the operating system reports every change of the names in its folder.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace marrowgate::platform {

class FileWatch {
 public:
  // Watches the file's folder; nothing when the system cannot watch it.
  static std::unique_ptr<FileWatch> open(const std::string& path);
  virtual ~FileWatch() = default;

  // Whether the file may have changed since the last call (or since the
  // watch began): takes every report waiting and never blocks.
  virtual bool changed() = 0;
};

// The same reports awaited on the event loop: next() completes as soon as
// the file may have changed since it last completed, and with false once
// the waiter is closed. Nothing when the system cannot watch the folder.
class FileChangeWaiter {
 public:
  static std::shared_ptr<FileChangeWaiter> open(const boost::asio::any_io_executor& executor, const std::string& path);
  virtual ~FileChangeWaiter() = default;

  virtual boost::asio::awaitable<bool> next() = 0;
  // Ends a next() in progress, and every one after, with false.
  virtual void close() = 0;
};

}  // namespace marrowgate::platform
