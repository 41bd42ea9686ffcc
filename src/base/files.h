#pragma once

// Files and folders. Paths are UTF-8, as the file system takes them; the folder
// separator is "/". Failures are values: an empty buffer, false. Callable from any thread.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/bytes.h"
#include "base/text.h"

namespace vantrel {

// Folder of the running executable, without a trailing "/".
std::string ProgramDirectory();
std::string ProgramFileName();

// The whole file; empty when it is missing, unreadable or empty.
Bytes ReadWholeFile(std::string_view path);

// The whole file when it holds at most `cap` bytes; else why not, and no bytes.
struct CappedFile {
  enum class Outcome { kRead, kUnreadable, kTooLarge } outcome = Outcome::kUnreadable;
  Bytes bytes{};
};
CappedFile ReadFileUpTo(std::string_view path, std::int64_t cap);

// Creates or replaces the file with the buffers in order. The bytes go to a temporary file
// beside it that replaces the target only once every write succeeded, so a failed write (a
// full disk) returns false and never leaves a file that looks complete.
// Who may read a file written whole: the usual mode (0666 less the umask), or its owner only
// (0600), for files that hold secrets such as cookies.
enum class FileAccess { kUsual, kOwnerOnly };

bool WriteWholeFile(std::string_view path, std::initializer_list<std::string_view> parts,
                    FileAccess access = FileAccess::kUsual);
bool WriteWholeFile(std::string_view path, const Bytes& bytes);

// A file written under a temporary name beside its final path and moved there only by a
// successful Commit, so a failed or abandoned write never leaves a file under the final name.
// Destroying an uncommitted file removes the temporary. One thread at a time.
class StagedFile {
 public:
  explicit StagedFile(std::string_view finalPath, FileAccess access = FileAccess::kUsual);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // False when the temporary file could not be created, or a write failed.
  bool ok() const { return fd_ >= 0 && !failed_; }
  // The errno of the first failure (creating, writing or committing); 0 before one.
  int error() const { return error_; }
  bool Write(const void* data, std::size_t size);
  std::size_t size() const { return size_; }
  // Closes the file and moves it to the final path, replacing what is there.
  bool Commit();

 private:
  std::string finalPath_;  // UTF-8
  std::string temporaryPath_;
  int fd_ = -1;
  bool failed_ = false;
  int error_ = 0;
  std::size_t size_ = 0;
};

// Fails when the new path exists.
bool RenameFile(std::string_view oldPath, std::string_view newPath);

// Empties the folder depth first and removes it; true when the folder itself was removed.
// Leading spaces are skipped; an empty path and the root "/" are refused. Symbolic links are
// removed, never followed, so nothing outside the folder is touched.
bool RemoveDirectoryTree(std::string_view path);

// An exclusive lock on a file (made when missing), held until the object goes: one process at
// a time may hold it, and the system lets go of it when the process ends, however it ends.
class FolderLock {
 public:
  struct Attempt;
  // The lock, or why there is none: another process (or another lock in this one) holds it,
  // or the file cannot be made (a folder that is missing or not writable).
  static Attempt TryLock(std::string_view lockFile);
  FolderLock(FolderLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

struct FolderLock::Attempt {
  std::optional<FolderLock> lock;
  bool heldElsewhere = false;
};

}  // namespace vantrel
