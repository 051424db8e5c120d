// Files held against change while a caller relies on what they hold: from
// the check of a release to its install, a checked file must not change.
// Every later read (the digest, the install) reads what is held, never the
// path again.
//
// Where an open file can still be written, renamed or replaced by others
// (Linux), holding a file takes its bytes: they are read through a
// descriptor opened without following a link and copied into an anonymous
// file beside it, which no other process can name. Where the system can
// keep others off an open file (Windows), the file is held open, shared for
// reading alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace marrowgate::platform {

class HeldFiles {
 public:
  HeldFiles() = default;
  HeldFiles(HeldFiles&& other) noexcept : held_(std::move(other.held_)) { other.held_.clear(); }
  HeldFiles& operator=(HeldFiles&& other) noexcept;
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;
  ~HeldFiles() { release(); }

  // Holds the regular file at the path (a link, a folder or a device is
  // refused), copying at most maxBytes and one byte more: a file larger
  // than expected is held cut short, which its size then tells.
  std::error_code hold(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);

  std::size_t count() const { return held_.size(); }
  const std::string& pathOf(std::size_t index) const { return held_[index].path; }
  std::uint64_t sizeOf(std::size_t index) const { return held_[index].size; }
  // Hands the held bytes to the callback piece by piece, from the start,
  // until the end or until it yields false.
  std::error_code read(std::size_t index, const std::function<bool(std::string_view)>& piece) const;
  // Writes the held bytes to a new file at the target (nothing may be
  // there yet), executable when asked, and flushes it to the disk.
  std::error_code writeTo(std::size_t index, const std::string& target, bool executable) const;

  // Lets every held file go. Releasing twice does nothing the second time.
  void release();

 private:
  struct Held {
    std::string path;
    int copy = -1;  // the held copy, or the held file itself
    std::uint64_t size = 0;
  };
  std::vector<Held> held_;
};

}  // namespace marrowgate::platform
