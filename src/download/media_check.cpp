#include "download/media_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace vantrel {
namespace {

// The first bytes given and the length of the whole piece they start.
struct Piece {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  std::size_t whole = 0;
};

Piece After(const Piece& piece, std::size_t offset) {
  const std::size_t skipped = std::min(offset, piece.size);
  return {piece.bytes + skipped, piece.size - skipped, piece.whole - std::min(offset, piece.whole)};
}

bool StartsWith(const Piece& piece, std::string_view prefix) {
  return piece.size >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), piece.bytes,
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

Piece AfterByteOrderMark(const Piece& piece) {
  return StartsWith(piece, "\xEF\xBB\xBF") ? After(piece, 3) : piece;
}

std::uint64_t BigEndian(const unsigned char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

// MPEG-TS packets of `packetSize` bytes, each with its sync byte 0x47 after `prefix` bytes
// (M2TS puts a 4-byte time stamp before each 188-byte packet). A piece without one whole
// packet carries nothing a player could use, so it is refused.
bool IsPackets(const Piece& piece, std::size_t prefix, std::size_t packetSize) {
  if (piece.whole < packetSize || piece.size <= prefix) {
    return false;
  }
  for (std::size_t at = prefix; at < piece.size; at += packetSize) {
    if (piece.bytes[at] != 0x47) {
      return false;
    }
  }
  return true;
}

bool IsTransportStream(const Piece& piece) {
  return IsPackets(piece, 0, 188) || IsPackets(piece, 4, 192);
}

constexpr std::array<std::string_view, 10> kSegmentFirstBoxes = {
    "ftyp", "styp", "sidx", "moof", "mdat", "moov", "emsg", "prft", "free", "skip"};
constexpr std::array<std::string_view, 6> kInitFirstBoxes = {"ftyp", "moov", "styp",
                                                             "sidx", "free", "skip"};

// ISO BMFF: the first box's header is a 32-bit size and a type; size 1 puts a 64-bit size
// after the type, size 0 runs to the end. A box larger than the piece means it was cut short.
bool IsBoxes(const Piece& piece, std::span<const std::string_view> firstTypes) {
  if (piece.size < 8) {
    return false;
  }
  const std::string_view type(reinterpret_cast<const char*>(piece.bytes + 4), 4);
  if (std::find(firstTypes.begin(), firstTypes.end(), type) == firstTypes.end()) {
    return false;
  }
  const std::uint64_t shortSize = BigEndian(piece.bytes, 4);
  if (shortSize == 0) {
    return true;
  }
  const bool large = shortSize == 1;
  if (large && piece.size < 16) {
    return false;
  }
  const std::uint64_t size = large ? BigEndian(piece.bytes + 8, 8) : shortSize;
  return size >= (large ? 16U : 8U) && size <= piece.whole;
}

// ADTS AAC: the 12-bit sync word 0xFFF, then the MPEG version bit and a layer of 00.
bool IsAdts(const Piece& piece) {
  return piece.size >= 2 && piece.bytes[0] == 0xFF && (piece.bytes[1] & 0xF6) == 0xF0;
}

// MPEG audio (MP1, MP2, MP3): an 11-bit sync word, then no reserved version, layer, bit rate
// or sample rate, which keeps text and ADTS out.
bool IsMpegAudio(const Piece& piece) {
  if (piece.size < 3 || piece.bytes[0] != 0xFF || (piece.bytes[1] & 0xE0) != 0xE0) {
    return false;
  }
  const int version = (piece.bytes[1] >> 3) & 3;
  const int layer = (piece.bytes[1] >> 1) & 3;
  const int bitRate = piece.bytes[2] >> 4;
  const int sampleRate = (piece.bytes[2] >> 2) & 3;
  return version != 1 && layer != 0 && bitRate != 15 && sampleRate != 3;
}

// AC-3 and E-AC-3 frames both start with the sync word 0x0B77.
bool IsAc3(const Piece& piece) {
  return piece.size >= 2 && piece.bytes[0] == 0x0B && piece.bytes[1] == 0x77;
}

bool IsRawAudio(const Piece& piece) {
  return IsAdts(piece) || IsMpegAudio(piece) || IsAc3(piece);
}

// An ID3v2 tag's length: "ID3", the major version and revision (never 0xFF), flags, then a
// size of four 7-bit bytes counting what follows the 10-byte header; a footer (flag 0x10)
// adds 10 more.
std::optional<std::size_t> Id3TagLength(const Piece& piece) {
  if (!StartsWith(piece, "ID3") || piece.size < 10 || piece.bytes[3] == 0xFF ||
      piece.bytes[4] == 0xFF) {
    return std::nullopt;
  }
  std::size_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) {
    if (piece.bytes[i] >= 0x80) {
      return std::nullopt;
    }
    size = size << 7 | piece.bytes[i];
  }
  return 10 + size + ((piece.bytes[5] & 0x10) != 0 ? 10 : 0);
}

// Raw audio behind an ID3 tag, as in MP3 files and HLS packed audio segments, whose tag holds
// the timestamp (RFC 8216 3.4). A tag with nothing after it is no audio; one reaching past
// the bytes given hides what follows, and is taken on trust.
bool IsTaggedAudio(const Piece& piece) {
  const std::optional<std::size_t> tagLength = Id3TagLength(piece);
  if (!tagLength || *tagLength >= piece.whole) {
    return false;
  }
  const Piece audio = After(piece, *tagLength);
  const bool audioHidden = audio.size < 4 && audio.whole > audio.size;
  return audioHidden || IsRawAudio(audio) || IsTransportStream(audio);
}

bool IsWebVtt(const Piece& piece) {
  const Piece text = AfterByteOrderMark(piece);
  if (!StartsWith(text, "WEBVTT")) {
    return false;
  }
  if (text.size == 6) {
    return true;
  }
  const unsigned char next = text.bytes[6];
  return next == ' ' || next == '\t' || next == '\r' || next == '\n';
}

bool IsPlaylist(const Piece& piece) {
  Piece text = AfterByteOrderMark(piece);
  while (text.size > 0 && (text.bytes[0] == ' ' || text.bytes[0] == '\t' || text.bytes[0] == '\r' ||
                           text.bytes[0] == '\n')) {
    text = After(text, 1);
  }
  return StartsWith(text, "#EXTM3U");
}

bool IsSegment(const Piece& piece) {
  return IsTransportStream(piece) || IsBoxes(piece, kSegmentFirstBoxes) || IsRawAudio(piece) ||
         IsTaggedAudio(piece) || IsWebVtt(piece);
}

bool IsInit(const Piece& piece) {
  return IsBoxes(piece, kInitFirstBoxes) || IsTransportStream(piece);
}

}  // namespace

bool IsKeyLength(std::size_t size) {
  return size == 16;
}

std::optional<std::string_view> MediaProblem(EntryKind kind, const unsigned char* first,
                                             std::size_t size, std::size_t wholeSize) {
  const Piece piece{first, first == nullptr ? 0 : std::min(size, wholeSize), wholeSize};
  switch (kind) {
    case EntryKind::kKey:
      return IsKeyLength(wholeSize) ? std::nullopt : std::optional(kKeyLengthReason);
    case EntryKind::kPlaylist:
      return IsPlaylist(piece) ? std::nullopt : std::optional(kNotPlaylistReason);
    case EntryKind::kInit:
      return IsInit(piece) ? std::nullopt : std::optional(kNotMediaReason);
    case EntryKind::kSegment:
      return IsSegment(piece) ? std::nullopt : std::optional(kNotMediaReason);
  }
  return kNotMediaReason;
}

}  // namespace vantrel
