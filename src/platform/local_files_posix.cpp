#include "platform/local_files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <cerrno>

#include "util/text.h"

namespace marrowgate::platform {

namespace {

// File systems whose files are the kernel's, wherever they are mounted:
// reading one can have effects, and none holds an image.
bool isKernelFileSystem(long type) {
  switch (static_cast<unsigned long>(type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case 0x73636673UL:  // securityfs
    case 0x27e0ebUL:    // cgroup
    case CGROUP2_SUPER_MAGIC: return true;
    default: return false;
  }
}

// File systems whose files live on another machine.
bool isNetworkFileSystem(long type) {
  switch (static_cast<unsigned long>(type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case CODA_SUPER_MAGIC:
    case NCP_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case 0x00C36400UL:  // Ceph
    case V9FS_MAGIC: return true;
    default: return false;
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool isPlainLocalPath(std::string_view path) {
  if (path.empty() || path.front() != '/' || util::utf16Length(path) > 1000) return false;
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
  }
  // Compared in the path's plain form: "//proc/self" names /proc/self.
  std::string plain;
  for (char c : path) {
    if (c != '/' || plain.empty() || plain.back() != '/') plain.push_back(c);
  }
  for (std::string_view system : {"/dev", "/proc", "/sys"}) {
    if (plain.starts_with(system) && (plain.size() == system.size() || plain[system.size()] == '/')) return false;
  }
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

LocalFile readLocalFile(const std::string& path, std::size_t maxBytes) {
  LocalFile result;
  // Every folder on the way, from the root down, must be a folder and no link.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (slash == 0 || path[slash - 1] == '/') continue;  // empty segment
    struct stat folder {};
    if (::lstat(path.substr(0, slash).c_str(), &folder) != 0) {
      result.status = errno == ENOENT || errno == ENOTDIR ? LocalFileStatus::notFound : LocalFileStatus::unreadable;
      return result;
    }
    if (S_ISLNK(folder.st_mode)) {
      result.status = LocalFileStatus::linkedFolder;
      return result;
    }
  }
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) {
    result.status = errno == ENOENT || errno == ENOTDIR ? LocalFileStatus::notFound : LocalFileStatus::unreadable;
    return result;
  }
  if (S_ISLNK(named.st_mode)) {
    result.status = LocalFileStatus::link;
    return result;
  }
  if (!S_ISREG(named.st_mode)) {
    result.status = LocalFileStatus::notFile;
    return result;
  }
  // No following of a link put there since, and no waiting on a FIFO.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) {
    result.status = errno == ELOOP ? LocalFileStatus::link : LocalFileStatus::unreadable;
    return result;
  }
  struct stat opened {};
  struct statfs system {};
  if (::fstat(file.get(), &opened) != 0 || ::fstatfs(file.get(), &system) != 0) return result;
  if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    result.status = LocalFileStatus::notFile;
    return result;
  }
  if (isNetworkFileSystem(system.f_type)) {
    result.status = LocalFileStatus::notLocal;
    return result;
  }
  if (isKernelFileSystem(system.f_type)) {
    result.status = LocalFileStatus::notFile;
    return result;
  }
  auto size = static_cast<std::size_t>(opened.st_size);
  if (size == 0) {
    result.status = LocalFileStatus::empty;
    return result;
  }
  if (size > maxBytes) {
    result.status = LocalFileStatus::tooLarge;
    return result;
  }
  // One bounded read of the limit and one byte more: a file that grew since
  // is caught without reading further.
  result.bytes.resize(maxBytes + 1);
  std::size_t used = 0;
  while (used < result.bytes.size()) {
    ssize_t got = ::read(file.get(), result.bytes.data() + used, result.bytes.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.bytes.clear();
      result.status = LocalFileStatus::unreadable;
      return result;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  result.bytes.resize(used);
  if (used == 0) {
    result.status = LocalFileStatus::empty;
  } else if (used > maxBytes) {
    result.bytes.clear();
    result.status = LocalFileStatus::tooLarge;
  } else {
    result.status = LocalFileStatus::ok;
  }
  return result;
}

}  // namespace marrowgate::platform
