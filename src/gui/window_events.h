#pragma once

// What the window's controls do: one handler per action, set by the wiring before the window
// is shown. The window calls them on the UI thread; a handler left empty does nothing.

#include <functional>
#include <string_view>

namespace vantrel {

struct WindowEvents {
  using Handler = std::function<void()>;

  // The buttons.
  Handler add;         // "添加"
  Handler start;       // "开始"
  Handler pause;       // "暂停"
  Handler resume;      // "恢复"
  Handler stop;        // "停止"
  Handler clear;       // "清除任务"
  Handler merge;       // "合并视频"
  Handler startAll;    // "全部开始"
  Handler openFolder;  // "打开目录"

  // "自动命名" clicked, after the model holds the new check state.
  Handler autoNamingClicked;
  // The thread box's content changed, whoever changed it.
  Handler threadCountChanged;
  Handler addressDoubleClicked;
  Handler addressHovered;
  Handler chooseFolder;  // the folder box double-clicked, or "浏览…"
  Handler folderHovered;
  // The timer, once a second while a download runs.
  Handler tick;
};

// The ways a control can call on the window's handlers.
enum class ControlEvent { kClicked, kDoubleClicked, kContentChanged, kMouseMoved };

// The handler of a control's event; nullptr when the control has none for it.
WindowEvents::Handler* HandlerOf(WindowEvents& events, std::string_view control,
                                 ControlEvent event);

}  // namespace vantrel
