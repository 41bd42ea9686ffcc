/*
 * POSIX helpers for the program's own path, whole-file reads and writes, renaming, tree removal
 * and a lock file. ReadFileUpTo checks the size from fstat before reading and again as chunks
 * arrive. StagedFile writes to a mkostemp temporary beside the target, and Commit renames it over
 * the final path; WriteWholeFile is its one-shot form. RemoveDirectoryTree walks folders by
 * descriptor without following links, and FolderLock keeps an flock on its descriptor until it is
 * destroyed or moved from.
 */
#include "base/files.h"

#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  bool Close() {
    const bool ok = fd_ < 0 || ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

std::string ExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return path;
}

// write may take fewer bytes than offered, so the rest is written again; an interrupted call is
// retried, and any other failure, or a write of zero bytes, returns false.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Empties and removes the folder open as dirFd's entry `name` in parent, without following
// any symbolic link: links are unlinked like files.
bool RemoveTreeAt(int parentFd, const char* name) {
  // O_NOFOLLOW makes the open fail when the entry is a link, so the walk never enters a folder
  // through one.
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // On success fdopendir owns fd and closedir closes it; on failure it is closed here.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  // Names are gathered before anything is removed, so no unlinking runs during the readdir walk of
  // the same stream.
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") {
      continue;
    }
    bool isDirectory = entry->d_type == DT_DIR;
    // Some file systems leave d_type unknown; fstatat without following links then counts a link
    // to a folder as a file to unlink.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      isDirectory =
          ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    entries.emplace_back(entry->d_name, isDirectory);
  }
  // Failures of single entries are ignored; anything left makes the final AT_REMOVEDIR fail, so
  // the result still says whether the folder went.
  for (const auto& [entryName, isDirectory] : entries) {
    if (isDirectory) {
      RemoveTreeAt(fd, entryName.c_str());
    } else {
      ::unlinkat(fd, entryName.c_str(), 0);
    }
  }
  ::closedir(dir);
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

std::string ProgramDirectory() {
  const std::string path = ExecutablePath();
  // Everything before the last slash: "/opt/app/run" gives "/opt/app", and a failed readlink gives
  // an empty path with no slash and so "".
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string::npos ? std::string_view{}
                                                : std::string_view(path).substr(0, slash));
}

std::string ProgramFileName() {
  const std::string path = ExecutablePath();
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string::npos ? path : path.substr(slash + 1));
}

Bytes ReadWholeFile(std::string_view path) {
  return ReadFileUpTo(path, std::numeric_limits<std::int64_t>::max()).bytes;
}

CappedFile ReadFileUpTo(std::string_view path, std::int64_t cap) {
  using Outcome = CappedFile::Outcome;
  const std::string native(path);
  if (native.empty()) {
    return {};
  }
  FileDescriptor file(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    return {};
  }
  if (info.st_size > cap) {
    return {.outcome = Outcome::kTooLarge};
  }
  CappedFile read{.outcome = Outcome::kRead};
  read.bytes.reserve(static_cast<std::size_t>(info.st_size));
  unsigned char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return {};
    }
    if (n == 0) {
      break;
    }
    // A file that grew while it was read.
    if (n > cap - static_cast<std::int64_t>(read.bytes.size())) {
      return {.outcome = Outcome::kTooLarge};
    }
    read.bytes.insert(read.bytes.end(), chunk, chunk + n);
  }
  return read;
}

StagedFile::StagedFile(std::string_view finalPath, FileAccess access) : finalPath_(finalPath) {
  if (finalPath_.empty() || finalPath_.back() == '/') {
    return;
  }
  // mkostemp replaces the six X in place, so the temporary lies in the target's folder and rename
  // can move it there in one step.
  temporaryPath_ = finalPath_ + ".XXXXXX";
  fd_ = ::mkostemp(temporaryPath_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  // mkostemp creates the file readable by its owner only; give it the usual mode.
  if (access == FileAccess::kOwnerOnly) {
    return;
  }
  // The umask can only be read by setting it, so it is set to 0 and restored at once; with umask
  // 022 the file becomes 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  failed_ = ::fchmod(fd_, 0666 & ~mask) != 0;
}

// fd_ stays open only until Commit, so the temporary of an uncommitted file is removed here.
StagedFile::~StagedFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temporaryPath_.c_str());
  }
}

bool StagedFile::Write(const void* data, std::size_t size) {
  if (!failed_ && fd_ >= 0 &&
      !WriteAll(fd_, std::string_view(static_cast<const char*>(data), size))) {
    failed_ = true;
    error_ = errno;
  }
  size_ += ok() ? size : 0;
  return ok();
}

bool StagedFile::Commit() {
  if (!ok()) {
    return false;
  }
  const int fd = std::exchange(fd_, -1);
  // close is checked as well, since it can report an error; any failure removes the temporary and
  // keeps errno.
  if (::close(fd) != 0 || ::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
    error_ = errno;
    ::unlink(temporaryPath_.c_str());
    return false;
  }
  return true;
}

bool WriteWholeFile(std::string_view path, std::initializer_list<std::string_view> parts,
                    FileAccess access) {
  StagedFile file(path, access);
  for (const std::string_view part : parts) {
    file.Write(part.data(), part.size());
  }
  return file.Commit();
}

bool WriteWholeFile(std::string_view path, const Bytes& bytes) {
  return WriteWholeFile(
      path, {std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
}

bool RenameFile(std::string_view oldPath, std::string_view newPath) {
  const std::string from(oldPath);
  const std::string to(newPath);
  if (from.empty() || to.empty()) {
    return false;
  }
  // RENAME_NOREPLACE refuses an existing target in the same step; EINVAL or ENOSYS means the
  // kernel or file system lacks it, and any other error, EEXIST included, fails.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return false;
  }
  // The file system cannot refuse to replace by itself.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) {
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveDirectoryTree(std::string_view path) {
  while (!path.empty() && path.front() == ' ') {
    path.remove_prefix(1);
  }
  std::string native(path);
  // Leading spaces and trailing slashes go first: "  /tmp/x//" becomes "/tmp/x", while "///"
  // shrinks to "/" and is refused.
  while (native.size() > 1 && native.back() == '/') {
    native.pop_back();
  }
  if (native.empty() || native.find_first_not_of('/') == std::string::npos) {
    return false;
  }
  struct stat info {};
  if (::lstat(native.c_str(), &info) != 0) {
    return false;
  }
  if (S_ISLNK(info.st_mode)) {
    return ::unlink(native.c_str()) == 0;
  }
  return RemoveTreeAt(AT_FDCWD, native.c_str());
}

FolderLock::Attempt FolderLock::TryLock(std::string_view lockFile) {
  // O_NOFOLLOW refuses a link at the lock file's path, and a new file is created readable by its
  // owner only.
  const int descriptor =
      ::open(std::string(lockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) {
    return {};
  }
  // An open file description of its own: a second lock in this process is refused too.
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    // LOCK_NB makes the call return at once; only EWOULDBLOCK counts as held elsewhere, and any
    // other error reports an unusable file.
    const bool held = errno == EWOULDBLOCK;
    ::close(descriptor);
    return {.lock = std::nullopt, .heldElsewhere = held};
  }
  return {.lock = FolderLock(descriptor)};
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

}  // namespace vantrel
