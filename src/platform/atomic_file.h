// A file written whole, the one way the system writes one, so that readers
// see either the old content or the new and a power cut keeps one of them:
// the bytes go to a temporary sibling, created new (never through a link)
// and flushed to the disk, and an explicit commit renames it over the path
// and flushes the folder. A temporary that was not committed goes with the
// object.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace marrowgate::platform {

class AtomicFile {
 public:
  // The temporary is "{path}.{pid}.tmp", or the one given: a fresh name of
  // its own needs no process id.
  explicit AtomicFile(std::string path, std::string temporary = {});
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Writes the whole content to the temporary. Something already at the
  // temporary's path (left by an earlier process of the same id, or
  // planted) is removed first, never written through.
  std::error_code write(std::string_view bytes);

  // Renames the temporary over the path, then flushes the folder so that
  // the rename lasts. A failed rename may be tried again: the temporary is
  // still pending.
  std::error_code commit();
  bool pending() const { return pending_; }

 private:
  std::string path_;
  std::string temporary_;
  bool pending_ = false;  // a temporary is written and not yet renamed
};

// Writes and commits in one step, making the folder and its missing parents
// first.
std::error_code writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace marrowgate::platform
