#pragma once

// AES-128 decryption of HLS segments (RFC 8216 section 5.2): AES-128-CBC with PKCS#7
// padding, a 16-byte key and an IV from the key tag's IV attribute or, without one, from the
// segment's media sequence number. Each decryptor belongs to one thread at a time (a download
// worker); the free functions are pure and callable from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "playlist/hls_playlist.h"

struct evp_cipher_ctx_st;

namespace vantrel {

using AesBlock = IvBytes;

// The log's reason (UTF-8) when Finish fails.
inline constexpr std::string_view kDecryptionFailedReason = "解密失败";

// The IV of a segment whose key tag has no IV: its media sequence number as a big-endian
// 128-bit integer. A negative number cannot come from a playlist; it is taken as its 64-bit
// two's complement.
AesBlock SequenceIv(std::int64_t mediaSequenceNumber);

// One segment's decryption, fed in pieces of any size as they arrive. It holds back at most
// one block, so its memory does not grow with the segment.
class Aes128CbcDecryptor {
 public:
  Aes128CbcDecryptor(const AesBlock& key, const AesBlock& iv);
  ~Aes128CbcDecryptor();
  Aes128CbcDecryptor(const Aes128CbcDecryptor&) = delete;
  Aes128CbcDecryptor& operator=(const Aes128CbcDecryptor&) = delete;

  // Appends to `out` the plain bytes that are ready; the last block waits for Finish, which
  // checks its padding. False when the cipher could not be set up or Finish already ran.
  bool Update(const unsigned char* data, std::size_t size, Bytes& out);
  // Appends the last plain bytes without their padding. False (kDecryptionFailedReason) when
  // nothing was fed, the total was not a multiple of 16, the padding is wrong (most often a
  // wrong key or IV) or Finish already ran. The bytes appended before are then not to be used.
  bool Finish(Bytes& out);

 private:
  struct ContextFree {
    void operator()(evp_cipher_ctx_st* context) const;
  };
  std::unique_ptr<evp_cipher_ctx_st, ContextFree> context_;
  std::uint64_t fedBytes_ = 0;
  bool finished_ = false;
};

}  // namespace vantrel
