#pragma once

// What becomes of an entry's body on its way to its file: decrypted as it arrives when the
// entry is encrypted, and checked to be what the entry claims before it counts, so an error
// page sent with status 200 is never stored as a segment, nor a segment cut short. A
// segment's media is measured on the way. One filter per attempt, on the worker's thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "download/media_span.h"
#include "download/segment_cipher.h"
#include "playlist/download_plan.h"

namespace vantrel {

// An entry's AES-128 key and IV.
struct PieceCipher {
  AesBlock key{};
  AesBlock iv{};
};

// Whether a cipher given for an init section is certain: RFC 8216 lets the key in effect
// before an #EXT-X-MAP cover the init section, but muxers differ, so an init section is
// decrypted only when it is not plain media already.
enum class CipherUse { kAlways, kOnlyIfNotMedia };

// What a segment's media is measured against: the playlist's duration for it, and the clocks
// of its init section's tracks and its place in its file (fMP4).
struct SegmentMedia {
  double playlistSeconds = 0;
  TrackClocks clocks{};
  std::uint64_t fileOffset = 0;  // where a byte range starts in its file
};

// What one entry's body is and how it is checked.
struct PieceSetup {
  EntryKind kind = EntryKind::kSegment;
  std::optional<PieceCipher> cipher{};
  CipherUse use = CipherUse::kAlways;
  std::optional<SegmentMedia> media{};  // a segment's, whose media is measured
};

// A segment whose media spans less than half of its #EXTINF and more than a second less was
// cut short, though served as complete: its container spans the hole, so no other check sees
// it. A playlist that rounds its durations (whole seconds, or 2.1 for 2.0) stays far from this.
bool IsCutShort(double measuredSeconds, double playlistSeconds);

inline constexpr std::string_view kCutShortReason = "文件内容不完整";

class PieceFilter {
 public:
  // Receives the bytes to store; false when they could not be written.
  using Sink = std::function<bool(const unsigned char* data, std::size_t size)>;

  PieceFilter(PieceSetup setup, Sink sink);

  // Passes body bytes on; false when the sink failed (writeFailed()) or the body is already
  // known to be no good (rejection()).
  bool Take(const unsigned char* data, std::size_t size);
  // The body taken continues a part kept from an earlier attempt: the part's first bytes and
  // its length go before it, so the check sees the whole body's start. Before End.
  void ContinuesPart(const Bytes& partStart, std::size_t partSize);
  // The body arrived whole: the rest is passed on and the piece checked; rejection() then
  // says why it is no good, writeFailed() whether the rest could not be written.
  void End();

  bool writeFailed() const { return writeFailed_; }
  // Why the body is no good (UTF-8, for the log): refused while it came or found at End.
  std::optional<std::string_view> rejection() const { return rejection_; }
  // Whether a body cut short may be kept and continued later: not while decrypting, since
  // the cipher's state would be lost with the attempt.
  bool CanContinueLater() const { return !setup_.cipher; }
  // After End: the seconds of media a segment's body holds, when they could be measured (not
  // for a body that continued a part, whose start the meter never saw).
  std::optional<double> MediaSeconds() const;

 private:
  // An init section whose cipher is uncertain is held back whole until its end.
  bool HoldsBack() const;
  bool Pass(const unsigned char* data, std::size_t size);
  std::optional<std::string_view> Check();
  std::optional<std::string_view> EndHeldBack();

  PieceSetup setup_;
  Sink sink_;
  std::optional<MediaSpanMeter> meter_;  // a segment's, unless it continues a part
  std::optional<Aes128CbcDecryptor> decryptor_;
  Bytes plain_;     // decrypted bytes on their way to the sink
  Bytes first_;     // the first plain bytes, for the check
  Bytes heldBack_;  // a whole init section whose cipher is uncertain
  std::size_t plainSize_ = 0;
  bool writeFailed_ = false;
  std::optional<std::string_view> rejection_;
};

}  // namespace vantrel
