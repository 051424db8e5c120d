/*
 * Puts new content in place by writing a temporary and renaming it over the path. A successful
 * write must come before commit; pending_ links the two and tells the destructor whether a
 * temporary is left to delete.
 */
#include "platform/atomic_file.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace marrowgate::platform {

namespace {

// The temporary sibling a process writes before renaming: {path}.{pid}.tmp.
std::string temporaryPathOf(std::string_view path) {
  return std::string(path) + "." + std::to_string(processId()) + ".tmp";
}

}  // namespace

AtomicFile::AtomicFile(std::string path, std::string temporary)
    : path_(std::move(path)), temporary_(temporary.empty() ? temporaryPathOf(path_) : std::move(temporary)) {}

AtomicFile::~AtomicFile() {
  if (pending_) std::remove(temporary_.c_str());
}

std::error_code AtomicFile::write(std::string_view bytes) {
  std::error_code error = writeNewFileDurably(temporary_, bytes);
  // Tries once more only: if the name is taken again after the removal, that error goes to the
  // caller.
  if (error == std::errc::file_exists) {
    std::remove(temporary_.c_str());
    error = writeNewFileDurably(temporary_, bytes);
  }
  pending_ = !error;
  return error;
}

std::error_code AtomicFile::commit() {
  if (!pending_) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (std::error_code error = renameReplacing(temporary_, path_)) return error;
  // Cleared before the folder is flushed, so an error returned after this point means the path
  // already has the new content.
  pending_ = false;
  // File systems that cannot flush a folder keep their renames their own way.
  std::error_code synced = syncFolder(folderOf(path_));
  if (synced == std::errc::invalid_argument || synced == std::errc::not_supported) synced.clear();
  return synced;
}

std::error_code writeFileAtomically(const std::string& path, std::string_view bytes) {
  if (std::error_code error = createFolders(folderOf(path))) return error;
  AtomicFile file(path);
  std::error_code error = file.write(bytes);
  return error ? error : file.commit();
}

}  // namespace marrowgate::platform
