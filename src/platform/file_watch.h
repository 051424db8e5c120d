// Telling, without looking at the file, whether a file may have changed:
// the operating system reports every change of the names in its folder.
#pragma once

#include <memory>
#include <string>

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

}  // namespace marrowgate::platform
