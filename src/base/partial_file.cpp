/*
 * Keeps up to three files beside the final path: the tail of the current attempt, the part kept
 * from earlier attempts, and the part's label. Bytes move between them by appends and renames. An
 * attempt opens a tail and writes to it, then either appends it to the part, makes it the part, or
 * makes it final; a whole part can also become final. Fail records the errno of the first failing
 * call, and later failures leave it. The destructor drops an unfinished tail but never the part.
 */
#include "base/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"

namespace vantrel {
namespace {

// Loops because write may take fewer bytes than asked. An interrupted call (EINTR) is retried; any
// other error gives false with errno set.
bool WriteAllTo(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

PartialFile::PartialFile(std::string_view finalPath)
    : finalPath_(finalPath),
      partPath_(finalPath_ + ".part"),
      tailPath_(finalPath_ + ".tail"),
      labelPath_(finalPath_ + ".part-source") {}

PartialFile::~PartialFile() {
  DiscardTail();
}

// Returns false, so callers can write `return x || Fail();`. An errno of 0 is recorded as EIO, so
// error() is nonzero after any failure.
bool PartialFile::Fail() {
  if (error_ == 0) {
    error_ = errno == 0 ? EIO : errno;
  }
  return false;
}

std::int64_t PartialFile::PartBytes() const {
  struct stat info {};
  if (::stat(partPath_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return 0;
  }
  return static_cast<std::int64_t>(info.st_size);
}

Bytes PartialFile::PartStart(std::size_t count) const {
  Bytes start(count);
  const int fd = ::open(partPath_.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t filled = 0;
  if (fd >= 0) {
    // Reads until count bytes are filled or read gives 0 or -1. A short part therefore yields
    // fewer bytes, and a missing part yields none.
    for (ssize_t got = 1; filled < count && got > 0; filled += got > 0 ? got : 0) {
      got = ::read(fd, start.data() + filled, count - filled);
    }
    ::close(fd);
  }
  start.resize(filled);
  return start;
}

bool PartialFile::OpenTail() {
  DiscardTail();
  tail_ = ::open(tailPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  tailBytes_ = 0;
  return tail_ >= 0 || Fail();
}

bool PartialFile::Write(const void* data, std::size_t size) {
  if (tail_ < 0 || !WriteAllTo(tail_, static_cast<const char*>(data), size)) {
    return Fail();
  }
  tailBytes_ += static_cast<std::int64_t>(size);
  return true;
}

bool PartialFile::CloseTail() {
  if (tail_ < 0) {
    return true;
  }
  const int fd = tail_;
  tail_ = -1;
  return ::close(fd) == 0 || Fail();
}

bool PartialFile::AppendTailToPart() {
  if (!CloseTail()) {
    return false;
  }
  // The tail is closed first, so every write has reached it before it is read back. Without
  // O_CREAT a missing part makes the second open fail, so nothing is appended.
  const int from = ::open(tailPath_.c_str(), O_RDONLY | O_CLOEXEC);
  const int to = ::open(partPath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  bool ok = from >= 0 && to >= 0;
  char buffer[1 << 16];
  while (ok) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = WriteAllTo(to, buffer, static_cast<std::size_t>(got));
  }
  if (!ok) {
    Fail();
  }
  if (from >= 0) {
    ::close(from);
  }
  if (to >= 0 && ::close(to) != 0 && ok) {
    ok = Fail();
  }
  ::unlink(tailPath_.c_str());
  return ok;
}

std::string PartialFile::PartLabel() const {
  // A label is only reported while a part exists, so a label left over without one never speaks
  // for a later part.
  if (PartBytes() == 0) {
    return {};
  }
  const Bytes label = ReadWholeFile(labelPath_);
  return std::string(label.begin(), label.end());
}

bool PartialFile::TailBecomesPart(std::string_view label) {
  // The old label goes first and the new one comes last, so that a part is never found with
  // the label of another body; a part without one is not continued.
  ::unlink(labelPath_.c_str());
  if (!CloseTail()) {
    return false;
  }
  if (::rename(tailPath_.c_str(), partPath_.c_str()) != 0) {
    return Fail();
  }
  StagedFile file(labelPath_);
  file.Write(label.data(), label.size());
  return file.Commit() || Fail();
}

bool PartialFile::PartBecomesFinal() {
  if (::rename(partPath_.c_str(), finalPath_.c_str()) != 0) {
    return Fail();
  }
  ::unlink(labelPath_.c_str());
  return true;
}

bool PartialFile::TailBecomesFinal() {
  if (!CloseTail()) {
    return false;
  }
  if (::rename(tailPath_.c_str(), finalPath_.c_str()) != 0) {
    return Fail();
  }
  DiscardPart();
  return true;
}

void PartialFile::DiscardTail() {
  if (tail_ >= 0) {
    ::close(tail_);
    tail_ = -1;
  }
  ::unlink(tailPath_.c_str());
}

void PartialFile::DiscardPart() {
  // Without a part there is no label to remove either: one left behind by a crash is never
  // read without a part, and replaced with the next one.
  if (::unlink(partPath_.c_str()) == 0 || errno != ENOENT) {
    ::unlink(labelPath_.c_str());
  }
}

}  // namespace vantrel
