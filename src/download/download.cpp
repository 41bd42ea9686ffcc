#include "download/download.h"

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/partial_file.h"
#include "download/media_check.h"
#include "download/part_source.h"
#include "download/task_folder.h"
#include "net/content_range.h"
#include "playlist/url.h"

namespace vantrel {
namespace {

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

std::string WriteFaultCause(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间不足";
    case ENOENT:
      return "下载目录已被删除";
    case ENOTDIR:
      return "下载目录不是文件夹";
    case EACCES:
    case EPERM:
    case EROFS:
      return "没有写入权限";
    default:
      return ConcatText("错误 ", std::to_string(error));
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

}  // namespace

Download::Download(Task& task, const DownloadSettings& settings, DownloadObserver& observer)
    : task_(task), settings_(settings), observer_(observer) {}

Download::~Download() {
  Stop();
}

bool Download::Start(const StoredPieces& kept) {
  StoredPieces stored = kept;
  open_ = Live();
  for (std::size_t i = 0; i < task_.EntryCount(); ++i) {
    if (task_.entries[i].kind == EntryKind::kKey) {
      keys_[i];
      if (stored.contains(i) && !ReadKeptKey(i)) {
        stored.erase(i);  // no key after all: fetched again
      }
    }
  }
  for (const auto& [index, piece] : stored) {
    task_.MarkStored(index, piece);
  }
  remaining_ = static_cast<int>(task_.EntryCount() - stored.size());
  if (remaining_ == 0 && !open_) {
    Finish({});
    return true;
  }
  pool_ = std::make_unique<WorkerPool>(settings_.threads);
  if (pool_->Threads() == 0) {
    pool_.reset();
    return false;
  }
  for (std::size_t i = 0; i < task_.EntryCount(); ++i) {
    if (!stored.contains(i)) {
      Submit(i);
    }
  }
  return true;
}

void Download::Add(std::size_t first) {
  if (Ended() || !pool_) {
    return;
  }
  const std::size_t end = task_.EntryCount();
  {
    std::lock_guard lock(keysMutex_);
    for (std::size_t i = first; i < end; ++i) {
      if (task_.entries[i].kind == EntryKind::kKey) {
        keys_[i];
      }
    }
  }
  remaining_ += static_cast<int>(end - first);
  for (std::size_t i = first; i < end; ++i) {
    Submit(i);
  }
}

void Download::Close() {
  open_ = false;
  if (remaining_ == 0) {
    Finish({});
  }
}

void Download::Left() {
  if (--remaining_ == 0 && !open_) {
    Finish({});
  }
}

void Download::GiveUp(std::size_t index, const std::string& reason) {
  Entry& entry = task_.entries[index];
  observer_.LogLine(ConcatText(reason, "，已跳过"));
  entry.progress.state = EntryState::kError;
  Changed(index);
  if (entry.kind == EntryKind::kKey) {
    KeyKnown(index, std::nullopt);
  } else if (entry.kind == EntryKind::kInit) {
    // Segments of an fMP4 stream cannot be played without their init section.
    std::vector<std::size_t> waiting;
    {
      std::lock_guard lock(initsMutex_);
      InitSlot& slot = inits_[index];
      slot.failed = true;
      waiting.swap(slot.waiting);
    }
    for (const std::size_t parked : waiting) {
      GiveUp(parked,
             ConcatText("文件下载失败:", task_.entries[parked].fileName, "（初始化分段不可用）"));
    }
  }
  Left();
}

void Download::Pause() {
  if (pool_) {
    pool_->Pause();
  }
}

void Download::Resume() {
  if (pool_) {
    pool_->Resume();
  }
}

void Download::Stop() {
  ended_ = true;
  if (pool_) {
    pool_->Stop();
  }
}

int Download::Busy() const {
  return pool_ ? pool_->Busy() : 0;
}

int Download::Waiting() const {
  int parked = 0;
  {
    std::lock_guard lock(keysMutex_);
    for (const auto& [index, slot] : keys_) {
      parked += static_cast<int>(slot.waiting.size());
    }
  }
  {
    std::lock_guard lock(initsMutex_);
    for (const auto& [index, slot] : inits_) {
      parked += static_cast<int>(slot.waiting.size());
    }
  }
  return (pool_ ? pool_->Waiting() : 0) + parked;
}

void Download::Submit(std::size_t index) {
  pool_->Submit([this, index](std::stop_token stop) { Attempt(index, stop); });
}

void Download::Finish(const DownloadResult& result, const std::string& line) {
  // Of workers that meet the same fault at once, one ends the download and says why.
  if (ended_.exchange(true)) {
    return;
  }
  if (!line.empty()) {
    observer_.LogLine(line);
  }
  observer_.Finished(task_, result);
}

void Download::Attempt(std::size_t index, const std::stop_token& stop) {
  if (Ended() || stop.stop_requested()) {
    return;
  }
  Entry& entry = task_.entries[index];
  // An attempt count below 1 allows none: the download fails without a request.
  if (entry.progress.attempts >= settings_.attempts) {
    if (MayGiveUp(index)) {
      GiveUp(index, "文件下载失败:" + entry.fileName);
    } else {
      Finish({DownloadEnd::kFailed, "文件下载失败:" + entry.fileName});
    }
    return;
  }
  // The key before the attempt counts: once parked, the entry may be submitted again by the
  // key's arrival at any moment, so this run must not touch its progress after that.
  std::optional<PieceCipher> cipher;
  if (entry.cipher && entry.kind != EntryKind::kKey) {
    const KeyAnswer answer = KeyFor(index, entry.cipher->keyEntry);
    if (answer.failed && MayGiveUp(index)) {
      GiveUp(index, ConcatText("文件下载失败:", entry.fileName, "（密钥不可用）"));
    }
    if (!answer.key) {
      return;
    }
    cipher = PieceCipher{*answer.key, entry.cipher->iv};
  }
  // So is a segment's init section, whose clocks measure the segment; parked the same way.
  std::optional<TrackClocks> clocks = TrackClocks{};
  if (entry.kind == EntryKind::kSegment && entry.initEntry) {
    clocks = InitClocksFor(index, *entry.initEntry);
    if (!clocks) {
      return;  // parked until its init section is stored, or given up with it
    }
  }
  EntryProgress& progress = entry.progress;
  ++progress.attempts;
  progress.state = EntryState::kDownloading;
  Changed(index);

  const Fetched fetched =
      FetchEntry(index, TaskFolder(task_) + entry.fileName, cipher, *clocks, stop);
  // A transfer cut off by a stop, or by the end of the download, is no failure of the entry.
  if (fetched.outcome != Outcome::kStored && (Ended() || stop.stop_requested())) {
    return;
  }
  switch (fetched.outcome) {
    case Outcome::kStored:
      Stored(index, {fetched.size, fetched.seconds});
      return;
    case Outcome::kFailed:
      Retry(index, fetched);
      return;
    case Outcome::kWriteFailed: {
      progress.state = EntryState::kError;
      Changed(index);
      const std::string cause = WriteFaultCause(fetched.error == 0 ? EIO : fetched.error);
      Finish({DownloadEnd::kInterrupted, ConcatText("文件写入失败：", cause)},
             ConcatText("文件写入失败:", entry.fileName, "（", cause,
                        "），下载停止，已下载的文件保留"));
      return;
    }
    case Outcome::kFault:
      progress.state = EntryState::kError;
      Changed(index);
      Finish({DownloadEnd::kInterrupted, fetched.fault},
             ConcatText(fetched.fault, "，下载停止，已下载的文件保留"));
      return;
  }
}

void Download::Retry(std::size_t index, const Fetched& fetched) {
  Entry& entry = task_.entries[index];
  const std::string_view why = fetched.reason.value_or(fetched.unanswered);
  const std::string line = why.empty()
                               ? "文件下载失败:" + entry.fileName
                               : ConcatText("文件下载失败:", entry.fileName, "（", why, "）");
  const bool attemptsLeft = entry.progress.attempts < settings_.attempts;
  if (!attemptsLeft && MayGiveUp(index)) {
    GiveUp(index, line);
    return;
  }
  observer_.LogLine(line);
  entry.progress.state = EntryState::kError;
  Changed(index);
  if (attemptsLeft) {
    pool_->SubmitAfter(settings_.retryDelay,
                       [this, index](std::stop_token stop) { Attempt(index, stop); });
    return;
  }
  if (entry.kind == EntryKind::kKey) {
    // The segments that wait for this key can never be decrypted.
    KeyKnown(index, std::nullopt);
  }
  Finish({DownloadEnd::kFailed, line});
}

void Download::Stored(std::size_t index, const StoredPiece& piece) {
  task_.MarkStored(index, piece);
  RecordStored(task_, index, piece);
  Changed(index);
  if (task_.entries[index].kind == EntryKind::kInit) {
    InitStored(index);
  }
  Left();
}

net::Response Download::Ask(const std::string& url, const Asking& asking, const BodyWriter& write,
                            const std::stop_token& stop) {
  // The task's own playlist, handed over as a file of this machine, is read, not asked for.
  if (url == task_.sourceUrl && IsLocalPlaylistAddress(url)) {
    return ReadLocal(LocalPlaylistPath(url), asking, write);
  }
  net::Request request = RequestFor(task_, url);
  request.range = asking.range;
  request.ifRange = asking.ifRange;
  request.maxBodyBytes = asking.cap;
  request.sink = [&](const unsigned char* data, std::size_t size) {
    const auto bytes = static_cast<std::int64_t>(size);
    task_.bytesReceived += bytes;
    observer_.BytesArrived(task_, bytes);
    return write(data, size);
  };
  // A stop, or the end of the download, ends the transfer within a second instead of waiting
  // for the whole body.
  request.stop = [this, &stop] { return stop.stop_requested() || Ended(); };
  return net::Fetch(request);
}

net::Response Download::ReadLocal(const std::string& path, const Asking& asking,
                                  const BodyWriter& write) {
  net::Response answer;
  answer.finalUrl = path;
  const CappedFile file = ReadFileUpTo(path, asking.cap);
  if (file.outcome != CappedFile::Outcome::kRead) {
    answer.error = file.outcome == CappedFile::Outcome::kTooLarge ? net::FetchError::kTooLarge
                                                                  : net::FetchError::kOther;
    answer.reason = LocalFileUnreadable(path);
    return answer;
  }
  const Bytes& bytes = file.bytes;
  answer.status = 200;
  answer.received = static_cast<std::int64_t>(bytes.size());
  task_.bytesReceived += answer.received;
  if (!bytes.empty() && !write(bytes.data(), bytes.size())) {
    answer.error = net::FetchError::kSinkRefused;
  }
  return answer;
}

Download::Fetched Download::Unanswered(const net::Response& answer) {
  return {.unanswered = answer.complete() ? std::string() : answer.reason};
}

std::optional<Download::Fetched> Download::Fault(const net::Response& answer) {
  // A certificate that fails its check fails every request to that server the same way.
  if (answer.error == net::FetchError::kCertificate) {
    return Fetched{Outcome::kFault, 0, 0, {}, answer.reason};
  }
  return std::nullopt;
}

Download::Fetched Download::FetchEntry(std::size_t index, const std::string& path,
                                       const std::optional<PieceCipher>& cipher,
                                       const TrackClocks& clocks, const std::stop_token& stop) {
  const Entry& entry = task_.entries[index];
  if (entry.kind == EntryKind::kKey) {
    return FetchKey(index, path, stop);
  }
  PieceSetup setup{
      .kind = entry.kind,
      .cipher = cipher,
      .use = entry.kind == EntryKind::kInit ? CipherUse::kOnlyIfNotMedia : CipherUse::kAlways};
  if (entry.kind == EntryKind::kSegment) {
    setup.media = SegmentMedia{entry.seconds, clocks, OffsetInFile(entry)};
  }
  return entry.byteRange ? FetchRange(entry.url, path, *entry.byteRange, setup, stop)
                         : FetchWhole(entry.url, path, setup, stop);
}

Download::KeyAnswer Download::KeyFor(std::size_t index, std::size_t keyEntry) {
  std::lock_guard lock(keysMutex_);
  const auto slot = keys_.find(keyEntry);
  if (slot == keys_.end() || slot->second.state == KeySlot::State::kFailed) {
    return {.key = std::nullopt, .failed = true};  // a fixed list ended with the key's failure
  }
  if (slot->second.state == KeySlot::State::kReady) {
    return {.key = slot->second.key};
  }
  slot->second.waiting.push_back(index);
  return {};
}

void Download::KeyKnown(std::size_t keyEntry, std::optional<AesBlock> key) {
  std::vector<std::size_t> waiting;
  {
    std::lock_guard lock(keysMutex_);
    KeySlot& slot = keys_[keyEntry];
    slot.state = key ? KeySlot::State::kReady : KeySlot::State::kFailed;
    slot.key = key.value_or(AesBlock{});
    waiting.swap(slot.waiting);
  }
  if (key) {
    for (const std::size_t index : waiting) {
      Submit(index);
    }
  } else {
    // Otherwise the key's failure ends the download.
    for (const std::size_t index : waiting) {
      if (MayGiveUp(index)) {
        GiveUp(index, ConcatText("文件下载失败:", task_.entries[index].fileName, "（密钥不可用）"));
      }
    }
  }
}

std::optional<TrackClocks> Download::InitClocksFor(std::size_t index, std::size_t initEntry) {
  std::unique_lock lock(initsMutex_);
  InitSlot& slot = inits_[initEntry];
  if (slot.failed) {
    lock.unlock();
    GiveUp(index,
           ConcatText("文件下载失败:", task_.entries[index].fileName, "（初始化分段不可用）"));
    return std::nullopt;
  }
  if (!slot.clocks && task_.entries[initEntry].progress.state == EntryState::kDone) {
    slot.clocks =
        StoredInitClocks(task_, initEntry);  // kept from an earlier run, or stored just now
  }
  if (slot.clocks) {
    return slot.clocks;
  }
  slot.waiting.push_back(index);
  return std::nullopt;
}

void Download::InitStored(std::size_t initEntry) {
  // Read before the lock: the segments asking meanwhile need not wait for the disk.
  TrackClocks clocks = StoredInitClocks(task_, initEntry);
  std::vector<std::size_t> waiting;
  {
    std::lock_guard lock(initsMutex_);
    InitSlot& slot = inits_[initEntry];
    if (!slot.clocks) {
      slot.clocks = std::move(clocks);
    }
    waiting.swap(slot.waiting);
  }
  for (const std::size_t index : waiting) {
    Submit(index);
  }
}

bool Download::ReadKeptKey(std::size_t keyEntry) {
  const Bytes stored = ReadWholeFile(TaskFolder(task_) + task_.entries[keyEntry].fileName);
  if (!IsKeyLength(stored.size())) {
    return false;
  }
  KeySlot& slot = keys_[keyEntry];
  slot.state = KeySlot::State::kReady;
  std::copy(stored.begin(), stored.end(), slot.key.begin());
  return true;
}

Download::Fetched Download::FetchKey(std::size_t index, const std::string& path,
                                     const std::stop_token& stop) {
  Bytes body;
  // Anything longer than a key is no key; no need to take all of it.
  const net::Response answer = Ask(
      task_.entries[index].url, {.cap = kMaxKeyAnswer},
      [&body](const unsigned char* data, std::size_t size) {
        body.insert(body.end(), data, data + size);
        return true;
      },
      stop);
  if (const std::optional<Fetched> fault = Fault(answer)) {
    return *fault;
  }
  if (answer.error == net::FetchError::kTooLarge) {
    return {Outcome::kFailed, 0, 0, kKeyTooLarge};
  }
  if (!answer.complete()) {
    return Unanswered(answer);
  }
  if (!answer.ok()) {
    return {Outcome::kFailed, 0, 0, kKeyNotFetched};
  }
  if (!IsKeyLength(body.size())) {
    return {Outcome::kFailed, 0, 0, kKeyLengthReason};
  }
  StagedFile file(path);
  file.Write(body.data(), body.size());
  if (!file.Commit()) {
    return {Outcome::kWriteFailed, 0, file.error()};
  }
  AesBlock key{};
  std::copy(body.begin(), body.end(), key.begin());
  KeyKnown(index, key);
  return {Outcome::kStored, static_cast<std::int64_t>(body.size()), 0};
}

std::optional<Download::Fetched> Download::Refused(const PieceFilter& filter, int writeError) {
  if (filter.writeFailed()) {
    return Fetched{Outcome::kWriteFailed, 0, writeError};
  }
  if (filter.rejection()) {
    return Fetched{Outcome::kFailed, 0, 0, filter.rejection()};
  }
  return std::nullopt;
}

Download::Fetched Download::FetchWhole(const std::string& url, const std::string& path,
                                       const PieceSetup& setup, const std::stop_token& stop) {
  const EntryKind kind = setup.kind;
  PartialFile file(path);
  PieceFilter filter(setup, [&file](const unsigned char* data, std::size_t size) {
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
      [&filter](const unsigned char* data, std::size_t size) { return filter.Take(data, size); },
      stop);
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
    return {.outcome = Outcome::kStored, .size = size, .seconds = filter.MediaSeconds()};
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
  return Unanswered(answer);
}

Download::Fetched Download::ContinuePart(PartialFile& file, PieceFilter& filter,
                                         const PartSource& source, std::int64_t kept,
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

Download::Fetched Download::FetchRange(const std::string& url, const std::string& path,
                                       const ByteRange& range, const PieceSetup& setup,
                                       const std::stop_token& stop) {
  StagedFile file(path);
  if (!file.ok()) {
    return {Outcome::kWriteFailed, 0, file.error()};
  }
  // An empty range (the playlist's was none) can be no part of a file.
  if (range.length <= 0) {
    return {};
  }
  PieceFilter filter(setup, [&file](const unsigned char* data, std::size_t size) {
    return file.Write(data, size);
  });
  const net::Response answer = Ask(
      url, {.range = net::ByteSpan{range.offset, range.length}, .cap = range.length},
      [&filter](const unsigned char* data, std::size_t size) { return filter.Take(data, size); },
      stop);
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
    return Unanswered(answer);
  }
  filter.End();
  if (const std::optional<Fetched> refused = Refused(filter, file.error())) {
    return *refused;
  }
  const auto size = static_cast<std::int64_t>(file.size());
  if (!file.Commit()) {
    return {Outcome::kWriteFailed, 0, file.error()};
  }
  return {.outcome = Outcome::kStored, .size = size, .seconds = filter.MediaSeconds()};
}

}  // namespace vantrel
