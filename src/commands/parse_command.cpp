#include "commands/parse_command.h"

#include "commands/download_command.h"
#include "engine/log_pane.h"
#include "http/http_request.h"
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

}  // namespace

ParseRunner::ParseRunner(CommandContext context) : context_(context) {}

ParseRunner::~ParseRunner() {
  closing_ = true;
  WaitForParses();
}

void ParseRunner::StartParse() {
  Start(context_.window.GetText(kAddressBox), nullptr);
}

std::shared_ptr<Task> ParseRunner::StartParse(const QueuedParse& request) {
  return Start(request.address, &request);
}

std::shared_ptr<Task> ParseRunner::Start(Text address, const QueuedParse* queued) {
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
  auto task = std::make_shared<Task>(std::move(address));
  context_.current.Set(task);
  context_.window.DeleteAllRows(kDownloadList);
  if (queued) {
    task->givenName = queued->name;
    task->automaticName = queued->automaticName;
  } else {
    context_.window.SetText(kLogBox, "");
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
  const FetchFunction fetch = [&closing](std::string_view url) {
    return closing ? Bytes{} : HttpRequest(Text(url));
  };
  Text lastLine;
  const LogFunction log = [&context, &lastLine](std::string_view line) {
    lastLine = line;
    AppendLog(context.window, context.logLock, line);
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
    task->failureReason = lastLine.empty() ? FromUtf8("解析失败") : lastLine;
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
