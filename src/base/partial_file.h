#pragma once

// A body fetched in pieces: each attempt writes "<path>.tail"; a large body cut short is kept
// as "<path>.part", which the next attempt continues; the final path only ever receives a
// whole body, by a rename. A part carries a label ("<path>.part-source"): a short text the
// caller gives to say which version of the body it holds, so that a continuation can check it
// is of the same one. One attempt at a time per path.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace vantrel {

class PartialFile {
 public:
  explicit PartialFile(std::string_view finalPath);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // The bytes kept from earlier attempts; 0 when there is no part.
  std::int64_t PartBytes() const;
  // The part's first `count` bytes (fewer when it is shorter; none without a part).
  Bytes PartStart(std::size_t count) const;
  // Starts an empty tail. False (error() says why) when it cannot be created.
  bool OpenTail();
  bool Write(const void* data, std::size_t size);
  std::int64_t TailBytes() const { return tailBytes_; }
  // The errno of the first failure; 0 before one.
  int error() const { return error_; }

  // The tail continues the part: appended to it (and removed).
  bool AppendTailToPart();
  // The label of the part; empty when there is no part or it has none.
  std::string PartLabel() const;
  // The tail is a body of its own: it becomes the part with that label, replacing any.
  bool TailBecomesPart(std::string_view label);
  // The part, now whole, becomes the final file.
  bool PartBecomesFinal();
  // The tail, a whole body, becomes the final file; any part goes.
  bool TailBecomesFinal();
  void DiscardTail();
  void DiscardPart();

 private:
  bool CloseTail();
  bool Fail();

  std::string finalPath_;  // UTF-8
  std::string partPath_;
  std::string tailPath_;
  std::string labelPath_;
  int tail_ = -1;
  std::int64_t tailBytes_ = 0;
  int error_ = 0;
};

}  // namespace vantrel
