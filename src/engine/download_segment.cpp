#include "engine/download_segment.h"

#include <cerrno>
#include <cstdio>

#include "engine/log_pane.h"
#include "engine/media_check.h"
#include "engine/task_folder.h"
#include "http/http_request.h"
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
constexpr std::size_t kMaxKeyAnswer = 4096;
constexpr std::string_view kKeyNotFetched = "密钥下载失败";

// "bytes first-last/total" of a 206 answer; a total of "*" (unknown) reads as -1.
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = -1;
};

std::optional<ContentRange> ReadContentRange(std::string_view headers) {
  constexpr std::string_view kName = "Content-Range:";
  const int at = FindText(headers, kName, {}, kIgnoreCase);  // 1-based
  if (at == -1) {
    return std::nullopt;
  }
  std::string_view rest = headers.substr(static_cast<std::size_t>(at) - 1 + kName.size());
  rest = rest.substr(0, rest.find_first_of("\r\n"));
  const Text value = TrimBlanks(rest);
  long long first = 0;
  long long last = 0;
  int consumed = 0;
  if (std::sscanf(value.c_str(), "bytes %lld-%lld/%n", &first, &last, &consumed) != 2 ||
      consumed == 0 || first < 0 || last < first) {
    return std::nullopt;
  }
  ContentRange range{first, last, -1};
  const std::string_view total = std::string_view(value).substr(static_cast<std::size_t>(consumed));
  if (total != "*") {
    long long known = 0;
    if (std::sscanf(Text(total).c_str(), "%lld", &known) != 1 || known <= last) {
      return std::nullopt;
    }
    range.total = known;
  }
  return range;
}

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

// "bytes=first-last" of the range.
Text RangeHeaderValue(const ByteRange& range) {
  return ConcatText("bytes=", std::to_string(range.offset), "-",
                    std::to_string(range.offset + range.length - 1));
}

// True when the answer's Content-Range names exactly the range asked for.
bool ContentRangeMatches(std::string_view headers, const ByteRange& range) {
  const std::optional<ContentRange> answer = ReadContentRange(headers);
  return answer && answer->first == range.offset && answer->last == range.offset + range.length - 1;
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
  if (task_.writeError != 0) {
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

SegmentDownloader::Answer SegmentDownloader::Request(const Text& url, const Text& range,
                                                     const BodyWriter& write) {
  Answer answer;
  HttpRequestOptions options = RequestOptionsFor(task_, url);
  if (!range.empty()) {
    options.headers += ConcatText(options.headers.empty() ? "" : "\r\n", "Range: ", range);
    options.responseHeaders = &answer.headers;
  }
  options.statusCode = &answer.status;
  options.bodyComplete = &answer.complete;
  options.bodySink = [&](const unsigned char* data, std::size_t size) {
    task_.bytesReceived += static_cast<std::int64_t>(size);
    answer.received += static_cast<std::int64_t>(size);
    return write(data, size);
  };
  // A stop ends the transfer within a second instead of waiting for the whole body.
  options.abortCheck = [this] { return pool_.State() != PoolRunning; };
  HttpRequest(url, options);
  return answer;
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
      return {Outcome::kFailed, 0, 0, key.reason};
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
  const Answer answer =
      Request(task_.urlList[keyRow], {}, [&body](const unsigned char* data, std::size_t size) {
        // Anything longer than a key is no key; no need to take all of it.
        body.insert(body.end(), data, data + size);
        return body.size() <= kMaxKeyAnswer;
      });
  if (!answer.complete || answer.status < 200 || answer.status > 299) {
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
    return {Outcome::kFailed, 0, 0, key.reason};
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

SegmentDownloader::Fetched SegmentDownloader::FetchWhole(const Text& url, const Text& path,
                                                         EntryKind kind,
                                                         const std::optional<PieceCipher>& cipher,
                                                         CipherUse use) {
  PartialFile file(path);
  PieceFilter filter(kind, cipher, use, [&file](const unsigned char* data, std::size_t size) {
    return file.Write(data, size);
  });
  // A part kept from an attempt that decrypted cannot be continued.
  if (!filter.CanContinueLater()) {
    file.DiscardPart();
  }
  const std::int64_t kept = file.PartBytes();
  if (!file.OpenTail()) {
    return {Outcome::kWriteFailed, 0, file.error()};
  }
  const Answer answer = Request(
      url, kept > 0 ? ConcatText("bytes=", std::to_string(kept), "-") : Text(),
      [&filter](const unsigned char* data, std::size_t size) { return filter.Take(data, size); });
  const int status = answer.status;
  const bool complete = answer.complete;
  const Text& responseHeaders = answer.headers;
  if (const std::optional<Fetched> refused = Refused(filter, file.error())) {
    return *refused;
  }
  if (kept > 0 && status == 206) {
    // Only the rest of the kept part continues it; any other range starts over.
    const std::optional<ContentRange> rest = ReadContentRange(responseHeaders);
    if (!rest || rest->first != kept || rest->last + 1 != rest->total) {
      file.DiscardPart();
      return {};
    }
    if (!complete) {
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
  if (complete && answer.received > 0 && status >= 200 && status <= 299 && status != 206) {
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
  // A large whole body cut short is kept for the next attempt to continue; a part the server
  // cannot continue (416) is given up.
  if (status == 200 && !complete && file.TailBytes() >= kPartKeptFrom &&
      filter.CanContinueLater()) {
    file.TailBecomesPart();
  } else if (status == 416) {
    file.DiscardPart();
  }
  return {};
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
  const Answer answer = Request(
      url, RangeHeaderValue(range),
      [&filter](const unsigned char* data, std::size_t size) { return filter.Take(data, size); });
  if (const std::optional<Fetched> refused = Refused(filter, file.error())) {
    return *refused;
  }
  // An error status (after redirects) brings an error page, not the entry; a body cut short
  // or an empty one is no entry either. A server that ignores the range sends the whole file;
  // one that cannot serve it, a 416.
  if (!answer.complete || answer.status != 206 || answer.received != range.length ||
      !ContentRangeMatches(answer.headers, range)) {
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
