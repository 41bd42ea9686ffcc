#include "engine/download_segment.h"

#include <cerrno>
#include <cstdio>

#include "engine/log_pane.h"
#include "engine/media_check.h"
#include "engine/part_source.h"
#include "engine/task_folder.h"
#include "net/content_range.h"
#include "runtime/byte_units.h"
#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/partial_file.h"
#include "window/task_lists.h"

namespace vantrel {
namespace {

constexpr int kRetryDelayMs = 500;
// The timer's period once the last entry is stored: the end is noticed at once.
constexpr int kFinishTickMs = 10;
// A body cut short after this many bytes is kept and continued, not fetched again.
constexpr std::int64_t kPartKeptFrom = 4 * 1024 * 1024;
// A key answer longer than this is an error page, not a key; the rest is not waited for.
constexpr std::int64_t kMaxKeyAnswer = 1024;
// An init section holds the stream's set-up, a few kilobytes; more is not one.
constexpr std::int64_t kMaxInitSection = 64LL << 20;
constexpr std::string_view kKeyNotFetched = "密钥下载失败";
constexpr std::string_view kKeyTooLarge = "密钥过大（超过 1 KiB），不是密钥";
constexpr std::string_view kInitTooLarge = "初始化段过大（超过 64 MiB）";

}  // namespace

Text WriteFaultCause(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return FromUtf8("磁盘空间不足");
    case ENOENT:
      return FromUtf8("下载目录已被删除");
    case ENOTDIR:
      return FromUtf8("下载目录不是文件夹");
    case EACCES:
    case EPERM:
    case EROFS:
      return FromUtf8("没有写入权限");
    default:
      return ConcatText(FromUtf8("错误 "), std::to_string(error));
  }
}

namespace {

// True when the answer's Content-Range names exactly the range asked for.
bool ContentRangeMatches(const net::HeaderFields& answer, const ByteRange& range) {
  const std::optional<net::ContentRange> named = net::ContentRangeOf(answer);
  return named && named->first == range.offset && named->last == range.offset + range.length - 1;
}

std::int64_t BodyCap(EntryKind kind) {
  return kind == EntryKind::kInit ? kMaxInitSection : net::kNoCap;
}

std::optional<std::string_view> TooLargeReason(EntryKind kind) {
  return kind == EntryKind::kInit ? std::optional(kInitTooLarge) : std::nullopt;
}

// The state column: empty before the first attempt.
Text EntryStateWord(EntryState state) {
  switch (state) {
    case EntryState::kWaiting:
      return {};
    case EntryState::kDownloading:
      return Text(kStateDownloading);
    case EntryState::kDone:
      return Text(kStateDone);
    case EntryState::kError:
      return Text(kStateError);
  }
  return {};
}

}  // namespace

SegmentDownloader::SegmentDownloader(Task& task, WorkerPool& pool, Controls& window,
                                     CriticalSectionLock& logLock)
    : task_(task),
      keys_(std::make_unique<KeySlot[]>(task.EntryCount())),
      pool_(pool),
      window_(window),
      logLock_(logLock) {}

void SegmentDownloader::DownloadSegment(int index, int attempt) {
  if (task_.writeError != 0 || task_.Fault()) {
    return;
  }
  const double limit = ToNumber(window_.GetText(kAttemptsBox));
  if (attempt - limit > 1e-7) {
    task_.failureFlag = 1;
    return;
  }
  if (index < 1 || static_cast<std::size_t>(index) > task_.EntryCount()) {
    return;
  }
  const Text& name = task_.fileNames[index - 1];
  const int row = index - 1;
  EntryProgress& progress = task_.Progress(row);
  progress.attempts = attempt;
  progress.state = EntryState::kDownloading;
  ShowProgress(row);
  window_.EnsureRowVisible(kDownloadList, row);

  const Fetched fetched = FetchEntry(row, TaskFolder(task_) + name);
  // A transfer cut off by a stop is no failure of the entry: nothing to log or retry.
  if (fetched.outcome != Outcome::kStored && pool_.State() != PoolRunning) {
    return;
  }
  switch (fetched.outcome) {
    case Outcome::kStored:
      Stored(row, fetched.size);
      return;
    case Outcome::kFailed:
      AppendLog(window_, logLock_,
                fetched.reason ? ConcatText(FromUtf8("文件下载失败:"), name, FromUtf8("（"),
                                            FromUtf8(*fetched.reason), FromUtf8("）"))
                               : FromUtf8("文件下载失败:") + name);
      progress.state = EntryState::kError;
      ShowProgress(row);
      break;
    case Outcome::kWriteFailed:
      progress.state = EntryState::kError;
      ShowProgress(row);
      EndOnWriteFault(name, fetched.error);
      return;
    case Outcome::kFault:
      progress.state = EntryState::kError;
      ShowProgress(row);
      EndOnFault(fetched.fault);
      return;
  }
  WaitPumping(window_, kRetryDelayMs, 0);
  pool_.Submit(this, index, attempt + 1);
}

void SegmentDownloader::Stored(int row, std::int64_t size) {
  task_.MarkStored(static_cast<std::size_t>(row), size);
  RecordStored(task_, static_cast<std::size_t>(row), size);
  ShowProgress(row);
  // The last entry: the timer's next tick ends the download now, not within a second.
  if (task_.entriesStored == static_cast<int>(task_.EntryCount())) {
    window_.SetTimerPeriod(kDownloadTimer, kFinishTickMs);
  }
}

void SegmentDownloader::EndOnFault(const Text& reason) {
  if (task_.SetFault(reason)) {
    task_.failureFlag = 1;
    AppendLog(window_, logLock_, ConcatText(reason, FromUtf8("，下载停止，已下载的文件保留")));
  }
}

void SegmentDownloader::EndOnWriteFault(const Text& name, int error) {
  const int code = error == 0 ? EIO : error;
  int none = 0;
  if (!task_.writeError.compare_exchange_strong(none, code)) {
    return;  // an earlier write failure said it already
  }
  task_.failureFlag = 1;
  AppendLog(window_, logLock_,
            ConcatText(FromUtf8("文件写入失败:"), name, FromUtf8("（"), WriteFaultCause(code),
                       FromUtf8("），下载停止，已下载的文件保留")));
}

void SegmentDownloader::ShowProgress(int row) {
  const EntryProgress& progress = task_.Progress(row);
  window_.SetCellText(kDownloadList, row, kStateColumn, EntryStateWord(progress.state));
  window_.SetCellText(kDownloadList, row, kAttemptsColumn, ToText(progress.attempts.load()));
  if (progress.state == EntryState::kDone) {
    window_.SetCellText(kDownloadList, row, kSizeColumn, FormatBytes(progress.size));
  }
}

net::Response SegmentDownloader::Ask(const Text& url, const Asking& asking,
                                     const BodyWriter& write) {
  net::Request request = RequestFor(task_, url);
  request.range = asking.range;
  request.ifRange = asking.ifRange;
  request.maxBodyBytes = asking.cap;
  request.sink = [&](const unsigned char* data, std::size_t size) {
    task_.bytesReceived += static_cast<std::int64_t>(size);
    return write(data, size);
  };
  // A stop ends the transfer within a second instead of waiting for the whole body.
  request.stop = [this] { return pool_.State() != PoolRunning; };
  return net::Fetch(request);
}

std::optional<SegmentDownloader::Fetched> SegmentDownloader::Fault(const net::Response& answer) {
  // A certificate that fails its check fails every request to that server the same way.
  if (answer.error == net::FetchError::kCertificate) {
    return Fetched{Outcome::kFault, 0, 0, {}, FromUtf8(answer.reason)};
  }
  return std::nullopt;
}

SegmentDownloader::Fetched SegmentDownloader::FetchEntry(int row, const Text& path) {
  const EntryKind kind = task_.kinds[row];
  if (kind == EntryKind::kKey) {
    return StoreKey(row, path);
  }
  std::optional<PieceCipher> cipher;
  if (const std::optional<EntryCipher>& entry = task_.ciphers[row]) {
    const KeyAnswer key = LoadKey(entry->keyEntry);
    if (!key.key) {
      return KeyFailure(key);
    }
    cipher = PieceCipher{*key.key, entry->iv};
  }
  const CipherUse use = kind == EntryKind::kInit ? CipherUse::kOnlyIfNotMedia : CipherUse::kAlways;
  const Text& url = task_.urlList[row];
  const std::optional<ByteRange>& range = task_.byteRanges[row];
  return range ? FetchRange(url, path, *range, kind, cipher, use)
               : FetchWhole(url, path, kind, cipher, use);
}

SegmentDownloader::KeyAnswer SegmentDownloader::LoadKey(std::size_t keyRow) {
  KeySlot& slot = keys_[keyRow];
  std::lock_guard lock(slot.lock);
  if (slot.key) {
    return {slot.key, {}};
  }
  // Stored by an earlier run of this task: read back, not fetched again.
  if (task_.Progress(keyRow).state == EntryState::kDone) {
    const Bytes stored = ReadWholeFile(TaskFolder(task_) + task_.fileNames[keyRow]);
    if (IsKeyLength(stored.size())) {
      slot.key.emplace();
      std::copy(stored.begin(), stored.end(), slot.key->begin());
      return {slot.key, {}};
    }
  }
  Bytes body;
  // Anything longer than a key is no key; no need to take all of it.
  const net::Response answer = Ask(task_.urlList[keyRow], {.cap = kMaxKeyAnswer},
                                   [&body](const unsigned char* data, std::size_t size) {
                                     body.insert(body.end(), data, data + size);
                                     return true;
                                   });
  if (answer.error == net::FetchError::kCertificate) {
    return {std::nullopt, {}, FromUtf8(answer.reason)};
  }
  if (answer.error == net::FetchError::kTooLarge) {
    return {std::nullopt, kKeyTooLarge};
  }
  if (!answer.ok()) {
    return {std::nullopt, kKeyNotFetched};
  }
  if (!IsKeyLength(body.size())) {
    return {std::nullopt, kKeyLengthReason};
  }
  slot.key.emplace();
  std::copy(body.begin(), body.end(), slot.key->begin());
  return {slot.key, {}};
}

SegmentDownloader::Fetched SegmentDownloader::StoreKey(int row, const Text& path) {
  const KeyAnswer key = LoadKey(static_cast<std::size_t>(row));
  if (!key.key) {
    return KeyFailure(key);
  }
  StagedFile file(path);
  file.Write(key.key->data(), key.key->size());
  if (!file.Commit()) {
    return {Outcome::kWriteFailed, 0, file.error()};
  }
  return {Outcome::kStored, static_cast<std::int64_t>(key.key->size()), 0};
}

std::optional<SegmentDownloader::Fetched> SegmentDownloader::Refused(const PieceFilter& filter,
                                                                     int writeError) {
  if (filter.writeFailed()) {
    return Fetched{Outcome::kWriteFailed, 0, writeError};
  }
  if (filter.rejection()) {
    return Fetched{Outcome::kFailed, 0, 0, filter.rejection()};
  }
  return std::nullopt;
}

SegmentDownloader::Fetched SegmentDownloader::KeyFailure(const KeyAnswer& key) {
  if (!key.fault.empty()) {
    return {Outcome::kFault, 0, 0, {}, key.fault};
  }
  return {Outcome::kFailed, 0, 0, key.reason};
}

SegmentDownloader::Fetched SegmentDownloader::FetchWhole(const Text& url, const Text& path,
                                                         EntryKind kind,
                                                         const std::optional<PieceCipher>& cipher,
                                                         CipherUse use) {
  PartialFile file(path);
  PieceFilter filter(kind, cipher, use, [&file](const unsigned char* data, std::size_t size) {
    return file.Write(data, size);
  });
  // A part kept from an attempt that decrypted cannot be continued, nor one whose version is
  // not known.
  std::int64_t kept = file.PartBytes();
  const std::optional<PartSource> source =
      kept > 0 ? ReadPartLabel(file.PartLabel()) : std::nullopt;
  if (kept > 0 && (!filter.CanContinueLater() || !source)) {
    file.DiscardPart();
    kept = 0;
  }
  if (!file.OpenTail()) {
    return {Outcome::kWriteFailed, 0, file.error()};
  }
  Asking asking{.cap = BodyCap(kind)};
  if (kept > 0) {
    asking.range = net::ByteSpan{kept, -1};
    asking.ifRange = source->validator;
  }
  const net::Response answer = Ask(
      url, asking,
      [&filter](const unsigned char* data, std::size_t size) { return filter.Take(data, size); });
  if (const std::optional<Fetched> refused = Refused(filter, file.error())) {
    return *refused;
  }
  if (const std::optional<Fetched> fault = Fault(answer)) {
    return *fault;
  }
  if (answer.error == net::FetchError::kTooLarge) {
    return {Outcome::kFailed, 0, 0, TooLargeReason(kind)};
  }
  if (kept > 0 && answer.status == 206) {
    return ContinuePart(file, filter, *source, kept, answer);
  }
  if (answer.ok() && answer.received > 0 && answer.status != 206) {
    filter.End();
    if (const std::optional<Fetched> refused = Refused(filter, file.error())) {
      return *refused;
    }
    const std::int64_t size = file.TailBytes();
    if (!file.TailBecomesFinal()) {
      return {Outcome::kWriteFailed, 0, file.error()};
    }
    return {Outcome::kStored, size, 0};
  }
  // A large whole body cut short is kept for the next attempt to continue, with the version it
  // is of; a part the server cannot continue (416) is given up.
  const std::optional<PartSource> cutSource = PartSourceOf(answer.fields);
  if (answer.status == 200 && !answer.complete() && file.TailBytes() >= kPartKeptFrom &&
      filter.CanContinueLater() && cutSource) {
    if (!file.TailBecomesPart(PartLabelOf(*cutSource))) {
      return {Outcome::kWriteFailed, 0, file.error()};
    }
  } else if (answer.status == 416) {
    file.DiscardPart();
  }
  return {};
}

SegmentDownloader::Fetched SegmentDownloader::ContinuePart(PartialFile& file, PieceFilter& filter,
                                                           const PartSource& source,
                                                           std::int64_t kept,
                                                           const net::Response& answer) {
  // Only the rest of the same version continues the part; anything else starts over.
  const std::optional<net::ContentRange> rest = net::ContentRangeOf(answer.fields);
  if (!rest || !ContinuesPart(source, kept, *rest, answer.fields)) {
    file.DiscardPart();
    return {};
  }
  if (!answer.complete()) {
    return file.AppendTailToPart() ? Fetched{} : Fetched{Outcome::kWriteFailed, 0, file.error()};
  }
  filter.ContinuesPart(file.PartStart(kMediaCheckBytes), static_cast<std::size_t>(kept));
  filter.End();
  if (filter.rejection()) {
    file.DiscardPart();
    return {Outcome::kFailed, 0, 0, filter.rejection()};
  }
  if (!file.AppendTailToPart()) {
    return {Outcome::kWriteFailed, 0, file.error()};
  }
  if (file.PartBytes() != rest->total) {
    return {};
  }
  if (!file.PartBecomesFinal()) {
    return {Outcome::kWriteFailed, 0, file.error()};
  }
  return {Outcome::kStored, rest->total, 0};
}

SegmentDownloader::Fetched SegmentDownloader::FetchRange(const Text& url, const Text& path,
                                                         const ByteRange& range, EntryKind kind,
                                                         const std::optional<PieceCipher>& cipher,
                                                         CipherUse use) {
  StagedFile file(path);
  if (!file.ok()) {
    return {Outcome::kWriteFailed, 0, file.error()};
  }
  // An empty range (the playlist's was none) can be no part of a file.
  if (range.length <= 0) {
    return {};
  }
  PieceFilter filter(kind, cipher, use, [&file](const unsigned char* data, std::size_t size) {
    return file.Write(data, size);
  });
  const net::Response answer = Ask(
      url, {.range = net::ByteSpan{range.offset, range.length}, .cap = range.length},
      [&filter](const unsigned char* data, std::size_t size) { return filter.Take(data, size); });
  if (const std::optional<Fetched> refused = Refused(filter, file.error())) {
    return *refused;
  }
  if (const std::optional<Fetched> fault = Fault(answer)) {
    return *fault;
  }
  // An error status (after redirects) brings an error page, not the entry; a body cut short
  // or an empty one is no entry either. A server that ignores the range sends the whole file
  // (more than the range: the cap ends it); one that cannot serve it, a 416.
  if (!answer.complete() || answer.status != 206 || answer.received != range.length ||
      !ContentRangeMatches(answer.fields, range)) {
    return {};
  }
  filter.End();
  if (const std::optional<Fetched> refused = Refused(filter, file.error())) {
    return *refused;
  }
  const auto size = static_cast<std::int64_t>(file.size());
  if (!file.Commit()) {
    return {Outcome::kWriteFailed, 0, file.error()};
  }
  return {Outcome::kStored, size, 0};
}

}  // namespace vantrel
