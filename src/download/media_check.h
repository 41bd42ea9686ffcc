#pragma once

// Whether a fetched (and decrypted) piece is what its entry claims, from its first bytes: a
// server that answers with an error page, a login form or a JSON body under status 200 is
// caught before the merge. Pure functions, callable from any thread.

#include <cstddef>
#include <optional>
#include <string_view>

#include "playlist/download_plan.h"

namespace vantrel {

// How many first bytes the check reads: five MPEG-TS packets, so a body that only happens to
// start with 0x47 has four more sync bytes to match (M2TS packets of 192 bytes fit four);
// also past an HLS packed audio segment's ID3 timestamp tag (73 bytes) into the audio behind
// it, and well past the 16 bytes of an ISO BMFF box header.
inline constexpr std::size_t kMediaCheckBytes = 940;

// The log's reasons (UTF-8).
inline constexpr std::string_view kNotMediaReason = "不是视频数据";
inline constexpr std::string_view kKeyLengthReason = "密钥长度错误";
inline constexpr std::string_view kNotPlaylistReason = "不是播放列表";

// An AES-128 key is exactly 16 bytes.
bool IsKeyLength(std::size_t size);

// Nothing when the piece looks like its kind, else the reason (one of the above, static).
// `first` holds the piece's first `size` bytes, at least min(kMediaCheckBytes, wholeSize) of
// them (fewer can make a whole piece look cut short), and `wholeSize` is the whole piece's
// length. Accepted:
// - a segment: MPEG-TS (0x47 every 188 bytes in the bytes given, at least one whole packet)
//   or M2TS (the same every 192 bytes after a 4-byte prefix); ISO BMFF whose first box is
//   ftyp, styp, sidx, moof, mdat, moov, emsg, prft, free or skip, with a size that fits the
//   piece; raw audio (ADTS AAC, MPEG audio, AC-3 or E-AC-3), alone or behind an ID3v2 tag;
//   WebVTT;
// - an init section: ISO BMFF whose first box is ftyp, moov, styp, sidx, free or skip, or
//   MPEG-TS packets (RFC 8216 4.3.2.5 lets a TS stream's map hold its PAT and PMT);
// - a key: 16 bytes, whatever they are;
// - a playlist: "#EXTM3U" after an optional UTF-8 byte order mark and blanks.
// An empty piece is never media.
std::optional<std::string_view> MediaProblem(EntryKind kind, const unsigned char* first,
                                             std::size_t size, std::size_t wholeSize);

}  // namespace vantrel
