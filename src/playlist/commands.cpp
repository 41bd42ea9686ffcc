#include "playlist/commands.h"

#include "engine/log_pane.h"
#include "engine/task_lists.h"
#include "http/http_request.h"
#include "playlist/resolve_playlist.h"
#include "playlist/segment_file_name.h"
#include "playlist/url.h"
#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "runtime/naming.h"
#include "runtime/time_format.h"
#include "ui/folders.h"

namespace vantrel {
namespace {

void ResetSession(DownloadSession& session) {
  session.playlistUrl.clear();
  session.keyUri.clear();
  session.folder.clear();
  session.taskName.clear();
  session.failureFlag = 0;
  session.completionFlag = 0;
  session.urlList.clear();
  session.fileNames.clear();
}

// The name box with every blank (the ASCII and the full-width space) removed, or the clock's
// fourteen digits when "自动命名" is checked.
Text TaskName(Controls& window) {
  if (window.IsChecked("选择框_自动命名")) {
    return FormatTime({}, 3, 0);
  }
  return ReplaceText(ReplaceText(window.GetText("编辑框_命名"), " ", "", true), "\xA1\xA1", "",
                     true);
}

}  // namespace

ParseRunner::ParseRunner(DownloadRoad road) : road_(road) {}

ParseRunner::~ParseRunner() {
  closing_ = true;
  WaitForParses();
}

void ParseRunner::StartParse() {
  std::lock_guard lock(threadsMutex_);
  try {
    threads_.emplace_back([this] {
      std::lock_guard parse(parseMutex_);
      if (!closing_) {
        ParseCommand(road_, closing_);
      }
    });
  } catch (const std::system_error&) {
    AppendLog(road_.window, road_.logLock, FromUtf8("解析失败"));
  }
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

int ParseCommand(DownloadRoad& road, const std::atomic<bool>& closing) {
  DownloadSession& session = road.session;
  Controls& window = road.window;
  ResetSession(session);
  window.DeleteAllRows(kDownloadList);
  window.SetText("编辑框_日志", "");

  const FetchFunction fetch = [&closing](std::string_view url) {
    return closing ? Bytes{} : HttpRequest(Text(url));
  };
  const LogFunction log = [&road](std::string_view line) {
    AppendLog(road.window, road.logLock, line);
  };
  const ResolvedPlaylist resolved =
      ResolvePlaylist(window.GetText("编辑框_网址"), window, fetch, log);
  if (resolved.result == -1) {
    return 0;
  }

  // Keys and segments are resolved against the media playlist's own address.
  session.playlistUrl = resolved.playlistUrl;
  session.urlList.push_back(resolved.playlistUrl);
  session.keyUri = resolved.keyUri;
  std::optional<std::size_t> keyIndex;
  if (!session.keyUri.empty()) {
    keyIndex = session.urlList.size();
    session.urlList.push_back(ResolveUrl(resolved.playlistUrl, session.keyUri));
  }
  for (const Text& line : resolved.segmentLines) {
    session.urlList.push_back(ResolveUrl(resolved.playlistUrl, line));
  }
  session.fileNames = LocalFileNames(session.urlList, keyIndex);

  for (std::size_t i = 0; i < session.urlList.size(); ++i) {
    const int row = window.InsertRow(kDownloadList, {}, ToText(static_cast<int>(i + 1)));
    window.SetCellText(kDownloadList, row, kFileNameColumn, session.fileNames[i]);
    window.ProcessEvents();
  }
  window.SetPartText(
      "状态条", 1,
      ConcatText(FromUtf8("总任务数："), ToText(window.RowCount(kDownloadList)), FromUtf8("个")));
  if (window.IsChecked("选择框_自动下载")) {
    DownloadCommand(road);
  }
  return 1;
}

void DownloadCommand(DownloadRoad& road) {
  DownloadSession& session = road.session;
  Controls& window = road.window;
  if (window.RowCount(kDownloadList) < 2) {
    window.ShowMessage(FromUtf8("请先对地址进行解析。"), MessageBoxStyle::kOk, FromUtf8("提示："));
    return;
  }
  // An empty folder box would put the task folder at the root of the file system.
  const Text folder = TrimBlanks(window.GetText("编辑框_目录"));
  if (folder.empty()) {
    window.ShowMessage(FromUtf8("请先双击下载目录框，选择保存的目录。"), MessageBoxStyle::kOk,
                       FromUtf8("提示："));
    return;
  }
  const Text taskName = TaskName(window);
  if (taskName.empty()) {
    window.ShowMessage(FromUtf8("请输入保存的文件名，或勾选自动命名。"), MessageBoxStyle::kOk,
                       FromUtf8("提示"), false);
    return;
  }
  // The task folder must be one folder inside the download folder.
  if (taskName.find('/') != Text::npos || taskName == "." || taskName == "..") {
    window.ShowMessage(FromUtf8("文件名称不能含有“/”，也不能是“.”或“..”。"), MessageBoxStyle::kOk,
                       FromUtf8("提示"), false);
    return;
  }
  session.folder = EnsureTrailingBackslash(folder);
  session.taskName = taskName;
  session.failureFlag = 0;
  session.completionFlag = 0;

  PoolOptions options;
  options.maxThreads = ToInteger(window.GetText("编辑框_线程"));
  options.pumpMessages = true;
  if (!road.pool.Create(options)) {
    AppendLog(window, road.logLock, FromUtf8("下载线程启动失败"));
    return;
  }
  EnsureDirectory(ConcatText(session.folder, session.taskName, "/"));
  for (std::size_t i = 1; i <= session.urlList.size(); ++i) {
    road.pool.Submit(&road.downloader, static_cast<std::int32_t>(i), 1);
  }
  // The timer first: once "停止" is enabled, a stop must find it running to stop it.
  window.SetTimerPeriod("时钟1", 1000);
  window.SetDisabled("按钮_解析", true);
  window.SetDisabled("按钮_下载", true);
  window.SetDisabled("按钮_暂停", false);
  window.SetDisabled("按钮_停止", false);
}

}  // namespace vantrel
