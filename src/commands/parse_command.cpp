#include "commands/parse_command.h"

#include "commands/download_command.h"
#include "engine/log_pane.h"
#include "net/fetch.h"
#include "net/proxy.h"
#include "playlist/resolve_playlist.h"
#include "playlist/segment_file_name.h"
#include "playlist/url.h"
#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "window/task_lists.h"

namespace vantrel {

namespace {

// The dialog of the variants: resolution, bandwidth and codecs in the rows.
std::size_t AskForVariant(Controls& window, const MasterPlaylist& master, std::size_t preselected) {
  ChoiceList list;
  list.title = FromUtf8("选择视频流");
  list.columns = {FromUtf8("分辨率"), FromUtf8("带宽"), FromUtf8("编码")};
  for (const Variant& variant : master.variants) {
    list.rows.push_back({variant.resolution.empty() ? FromUtf8("未知") : variant.resolution,
                         std::to_string(variant.bandwidth), variant.codecs});
  }
  list.preselected = static_cast<int>(preselected);
  const int chosen = window.ChooseRow(list);
  return chosen < 0 ? preselected : static_cast<std::size_t>(chosen);
}

// An error status, with what usually cures a refusal: the page's headers. No address, since a
// query may hold a token.
Text RefusedRequestLine(int status) {
  Text line = ConcatText(FromUtf8("服务器返回 HTTP "), ToText(status));
  if (status == 401 || status == 403) {
    line +=
        FromUtf8("，可能需要网页的 Referer、Cookie 等请求头（可粘贴浏览器“复制为 cURL”的命令）");
  }
  return line;
}

// A playlist answer is text a person could read; a larger one is no playlist, and buffering it
// would only take the memory.
constexpr std::int64_t kMaxPlaylistBytes = 64LL << 20;
constexpr const char* kPlaylistTooLarge = "播放列表过大（超过 64 MiB），无法读取";

// One playlist fetch of the task; `refusal` receives what ends the parse with a reason of its
// own (an error status, a certificate that fails its check, an answer over the cap).
PlaylistAnswer FetchPlaylist(const Task& task, std::string_view url,
                             const std::atomic<bool>& closing, const LogFunction& log,
                             Text& refusal) {
  PlaylistAnswer answer;
  if (closing) {
    return answer;
  }
  net::Request request = RequestFor(task, url);
  request.maxBodyBytes = kMaxPlaylistBytes;
  request.stop = [&closing] { return closing.load(); };
  net::Response response = net::Fetch(request);
  answer.address = FromUtf8(response.finalUrl);
  if (response.error == net::FetchError::kCertificate) {
    answer.failure = FromUtf8(response.reason);
  } else if (response.error == net::FetchError::kTooLarge) {
    answer.failure = FromUtf8(kPlaylistTooLarge);
  } else if (response.complete()) {
    answer.body = std::move(response.body);
  }
  if (!answer.failure.empty()) {
    refusal = answer.failure;
  } else if (response.status >= 400) {
    refusal = RefusedRequestLine(response.status);
    log(refusal);
  }
  return answer;
}

}  // namespace

ParseRunner::ParseRunner(CommandContext& context) : context_(context) {}

ParseRunner::~ParseRunner() {
  closing_ = true;
  WaitForParses();
}

void ParseRunner::StartParse() {
  AddressReading reading = ReadGivenAddress(context_.window.GetText(kAddressBox));
  if (!reading.given) {
    AppendLog(context_.window, context_.logLock, reading.error);
    return;
  }
  const bool fromCommand = !reading.given->headers.empty();
  const Text address = reading.given->address;
  if (Start(std::move(*reading.given), nullptr) && fromCommand) {
    context_.window.SetText(kAddressBox, address);
  }
}

std::shared_ptr<Task> ParseRunner::StartParse(const QueuedParse& request) {
  return Start({request.address, request.headers}, &request);
}

std::shared_ptr<Task> ParseRunner::Start(GivenAddress given, const QueuedParse* queued) {
  if (parsing_.exchange(true)) {
    LogRefusal(context_, "正在解析地址，请稍候。");
    return nullptr;
  }
  const std::shared_ptr<Task> current = context_.current.Get();
  if (current && IsDownloading(current->State())) {
    parsing_ = false;
    LogRefusal(context_, "文件正在下载，请等待下载完成或先停止。");
    return nullptr;
  }
  if (current && current->State() == TaskState::kMerging) {
    parsing_ = false;
    LogRefusal(context_, "正在合并视频，请稍候。");
    return nullptr;
  }
  // The last download's workers may still write into the list the new task would take.
  if (context_.pool.State() != PoolStopped || context_.current.Ending()) {
    parsing_ = false;
    LogRefusal(context_, kStillStopping);
    return nullptr;
  }
  auto task = std::make_shared<Task>(std::move(given.address));
  task->requestHeaders = std::move(given.headers);
  task->connection = context_.connection;
  context_.current.Set(task);
  context_.window.DeleteAllRows(kDownloadList);
  if (queued) {
    task->givenName = queued->name;
    task->automaticName = queued->automaticName;
  } else {
    context_.window.SetText(kLogBox, "");
  }
  if (!task->requestHeaders.empty()) {
    AppendLog(context_.window, context_.logLock, HeadersReadLine(task->requestHeaders));
  }
  // A proxy that cannot be used fails every request the same way: the task fails once, with
  // the proxy shown without its password.
  if (const std::optional<std::string> problem = net::CheckProxy(task->connection.proxy)) {
    parsing_ = false;
    task->failureReason = FromUtf8(*problem);
    task->SetState(TaskState::kFailed);
    AppendLog(context_.window, context_.logLock, task->failureReason);
    return task;
  }

  std::lock_guard lock(threadsMutex_);
  try {
    threads_.emplace_back([this, task] {
      if (!closing_) {
        ParseCommand(context_, task, closing_);
      }
      parsing_ = false;
    });
  } catch (const std::system_error&) {
    parsing_ = false;
    task->failureReason = FromUtf8("解析失败");
    task->SetState(TaskState::kFailed);
    AppendLog(context_.window, context_.logLock, task->failureReason);
  }
  return task;
}

void ParseRunner::WaitForParses() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(threadsMutex_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

bool ParseCommand(CommandContext& context, const std::shared_ptr<Task>& task,
                  const std::atomic<bool>& closing) {
  Controls& window = context.window;
  Text lastLine;
  const LogFunction log = [&context, &lastLine](std::string_view line) {
    lastLine = line;
    AppendLog(context.window, context.logLock, line);
  };
  // A refused request says more than the reading's last line ("地址无效") about why it failed.
  Text refusal;
  const FetchFunction fetch = [&closing, &task, &log, &refusal](std::string_view url) {
    return FetchPlaylist(*task, url, closing, log, refusal);
  };
  const bool queued = !task->givenName.empty();
  // Nothing may wait for the user when the download is to start by itself.
  VariantChooser choose;
  if (!queued && !window.IsChecked(kAutoDownloadCheck)) {
    choose = [&window](const MasterPlaylist& master, std::size_t preselected) {
      return AskForVariant(window, master, preselected);
    };
  }
  const ResolvedPlaylist resolved = ResolvePlaylist(
      task->sourceUrl, ToInteger(window.GetText(kParseRetriesBox)), fetch, log, choose);
  if (resolved.result == -1) {
    task->failureReason = !refusal.empty()   ? refusal
                          : lastLine.empty() ? FromUtf8("解析失败")
                                             : lastLine;
    task->SetState(TaskState::kFailed);
    return false;
  }

  task->playlistUrl = resolved.playlistUrl;
  const DownloadPlan plan = PlanDownload(MediaSources(resolved));
  task->SetEntries(plan, LocalEntryNames(plan.entries));

  for (std::size_t i = 0; i < task->EntryCount(); ++i) {
    const int row = window.InsertRow(kDownloadList, {}, ToText(static_cast<int>(i + 1)));
    window.SetCellText(kDownloadList, row, kFileNameColumn, task->fileNames[i]);
    window.ProcessEvents();
  }
  window.SetPartText(
      kMainStatusBar, 1,
      ConcatText(FromUtf8("总任务数："), ToText(window.RowCount(kDownloadList)), FromUtf8("个")));
  task->SetState(TaskState::kListed);
  if (!queued && window.IsChecked(kAutoDownloadCheck)) {
    StartDownload(context, task);
  }
  return true;
}

}  // namespace vantrel
