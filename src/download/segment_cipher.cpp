#include "download/segment_cipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>

namespace vantrel {
namespace {

constexpr std::size_t kBlockSize = 16;
// EVP counts lengths in int: larger pieces go in several calls.
constexpr std::size_t kLargestCall = std::size_t{1} << 30;

}  // namespace

AesBlock SequenceIv(std::int64_t mediaSequenceNumber) {
  AesBlock iv{};
  auto number = static_cast<std::uint64_t>(mediaSequenceNumber);
  for (std::size_t i = iv.size(); i > iv.size() - 8; --i) {
    iv[i - 1] = static_cast<unsigned char>(number & 0xff);
    number >>= 8;
  }
  return iv;
}

void Aes128CbcDecryptor::ContextFree::operator()(evp_cipher_ctx_st* context) const {
  EVP_CIPHER_CTX_free(context);
}

Aes128CbcDecryptor::Aes128CbcDecryptor(const AesBlock& key, const AesBlock& iv)
    : context_(EVP_CIPHER_CTX_new()) {
  // Padding stays on (EVP's default): EVP then keeps the last block back until the end and
  // checks its PKCS#7 padding there.
  if (context_ &&
      EVP_DecryptInit_ex(context_.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1) {
    context_.reset();
  }
  if (!context_) {
    ERR_clear_error();
  }
}

Aes128CbcDecryptor::~Aes128CbcDecryptor() = default;

bool Aes128CbcDecryptor::Update(const unsigned char* data, std::size_t size, Bytes& out) {
  if (!context_ || finished_) {
    return false;
  }
  while (size > 0) {
    const std::size_t piece = std::min(size, kLargestCall);
    const std::size_t start = out.size();
    // EVP may hand out up to one block more than it is given (the block it held back).
    out.resize(start + piece + kBlockSize);
    int written = 0;
    if (EVP_DecryptUpdate(context_.get(), out.data() + start, &written, data,
                          static_cast<int>(piece)) != 1) {
      out.resize(start);
      ERR_clear_error();
      return false;
    }
    out.resize(start + static_cast<std::size_t>(written));
    fedBytes_ += piece;
    data += piece;
    size -= piece;
  }
  return true;
}

bool Aes128CbcDecryptor::Finish(Bytes& out) {
  if (!context_ || finished_) {
    return false;
  }
  finished_ = true;
  // Even an empty segment carries one block of padding.
  if (fedBytes_ == 0 || fedBytes_ % kBlockSize != 0) {
    return false;
  }
  const std::size_t start = out.size();
  out.resize(start + kBlockSize);
  int written = 0;
  if (EVP_DecryptFinal_ex(context_.get(), out.data() + start, &written) != 1) {
    out.resize(start);
    // The failure sits in this thread's OpenSSL error queue, which TLS shares; leave it clean.
    ERR_clear_error();
    return false;
  }
  out.resize(start + static_cast<std::size_t>(written));
  return true;
}

}  // namespace vantrel
