/*
 * Sits between a segment's download and its sink. When the cipher is always used, each chunk is
 * decrypted first; each chunk is then written to the sink and fed to a media meter, and its first
 * kMediaCheckBytes are kept for a format check. When the cipher is used only if the body is not
 * media, the whole body is held back until End, which tries it as it came and then decrypted. End
 * records the first rejection: a failed decryption, a media problem, or a measured span cut short
 * against the playlist.
 */
#include "download/piece_filter.h"

#include <algorithm>

#include "download/media_check.h"

namespace vantrel {
namespace {

// An init section is a few kilobytes; a body this large held back for one is no init section.
constexpr std::size_t kMaxHeldBack = 16 << 20;

}  // namespace

// Short means under half the playlist's length and more than a second missing: 3 s of 10 s is cut
// short, while 0.5 s of 1.2 s is not.
bool IsCutShort(double measuredSeconds, double playlistSeconds) {
  return measuredSeconds < playlistSeconds / 2 && playlistSeconds - measuredSeconds > 1;
}

PieceFilter::PieceFilter(PieceSetup setup, Sink sink)
    : setup_(std::move(setup)), sink_(std::move(sink)) {
  if (setup_.cipher && setup_.use == CipherUse::kAlways) {
    decryptor_.emplace(setup_.cipher->key, setup_.cipher->iv);
  }
  if (setup_.media) {
    meter_.emplace(setup_.media->clocks, setup_.media->fileOffset);
  }
}

bool PieceFilter::HoldsBack() const {
  return setup_.cipher && setup_.use == CipherUse::kOnlyIfNotMedia;
}

bool PieceFilter::Take(const unsigned char* data, std::size_t size) {
  if (HoldsBack()) {
    if (heldBack_.size() + size > kMaxHeldBack) {
      rejection_ = kNotMediaReason;
      return false;
    }
    heldBack_.insert(heldBack_.end(), data, data + size);
    return true;
  }
  if (!decryptor_) {
    return Pass(data, size);
  }
  plain_.clear();
  if (!decryptor_->Update(data, size, plain_)) {
    rejection_ = kDecryptionFailedReason;
    return false;
  }
  return Pass(plain_.data(), plain_.size());
}

bool PieceFilter::Pass(const unsigned char* data, std::size_t size) {
  // Tops first_ up to kMediaCheckBytes only, while plainSize_ counts every byte.
  const std::size_t wanted =
      std::min(size, kMediaCheckBytes - std::min(first_.size(), kMediaCheckBytes));
  first_.insert(first_.end(), data, data + wanted);
  plainSize_ += size;
  if (meter_) {
    meter_->Take(data, size);
  }
  // An empty chunk is not sent to the sink.
  if (size > 0 && !sink_(data, size)) {
    writeFailed_ = true;
    return false;
  }
  return true;
}

void PieceFilter::ContinuesPart(const Bytes& partStart, std::size_t partSize) {
  // The kept part precedes the new bytes, so its start goes in front and the whole is cut back to
  // kMediaCheckBytes; the meter is dropped because the kept bytes were never measured.
  first_.insert(first_.begin(), partStart.begin(), partStart.end());
  first_.resize(std::min(first_.size(), kMediaCheckBytes));
  plainSize_ += partSize;
  meter_.reset();
}

std::optional<double> PieceFilter::MediaSeconds() const {
  return meter_ ? meter_->Seconds() : std::nullopt;
}

void PieceFilter::End() {
  if (!rejection_) {
    rejection_ = Check();
  }
}

std::optional<std::string_view> PieceFilter::Check() {
  if (HoldsBack()) {
    return EndHeldBack();
  }
  if (decryptor_) {
    plain_.clear();
    if (!decryptor_->Finish(plain_)) {
      return kDecryptionFailedReason;
    }
    Pass(plain_.data(), plain_.size());
  }
  // After a failed write the body is incomplete, so no check is made; the failure shows in
  // writeFailed_, not in a rejection.
  if (writeFailed_) {
    return std::nullopt;
  }
  if (const std::optional<std::string_view> problem =
          MediaProblem(setup_.kind, first_.data(), first_.size(), plainSize_)) {
    return problem;
  }
  const std::optional<double> seconds = MediaSeconds();
  // Seconds exist only with a meter, which is made only when setup_.media is present.
  if (seconds && IsCutShort(*seconds, setup_.media->playlistSeconds)) {
    return kCutShortReason;
  }
  return std::nullopt;
}

std::optional<std::string_view> PieceFilter::EndHeldBack() {
  const auto check = [this](const Bytes& body) {
    return MediaProblem(setup_.kind, body.data(), std::min(body.size(), kMediaCheckBytes),
                        body.size());
  };
  const std::optional<std::string_view> asItIs = check(heldBack_);
  if (!asItIs) {
    Pass(heldBack_.data(), heldBack_.size());
    return std::nullopt;
  }
  // If decrypting fails, the problem found in the body as it came is reported.
  Aes128CbcDecryptor decryptor(setup_.cipher->key, setup_.cipher->iv);
  Bytes plain;
  if (!decryptor.Update(heldBack_.data(), heldBack_.size(), plain) || !decryptor.Finish(plain)) {
    return asItIs;
  }
  if (const std::optional<std::string_view> problem = check(plain)) {
    return problem;
  }
  Pass(plain.data(), plain.size());
  return std::nullopt;
}

}  // namespace vantrel
