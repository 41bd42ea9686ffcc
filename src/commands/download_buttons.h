#pragma once

// The buttons that steer the current task's download: pause, resume and stop. Each acts only
// in the state it belongs to and otherwise says in the log why it did nothing. UI thread.

#include "commands/command_context.h"

namespace vantrel {

// "暂停": workers hold their items; "恢复" becomes the button to press.
void PauseDownload(CommandContext& context);
// "恢复": the held items go on; "暂停" becomes the button to press.
void ResumeDownload(CommandContext& context);

// What happens to the task folder when a download is ended: "停止" removes it; a stopped
// queue and an interrupted command line keep it for a later run.
enum class FolderAfterStop { kRemove, kKeep };

// "停止": ends the download. Queued entries are dropped, running ones end (the window's events
// are served meanwhile), the task folder is removed with what it holds unless kept, the timer
// stops so no completion or merge follows, and the buttons return to their idle state.
void StopDownload(CommandContext& context, FolderAfterStop folder = FolderAfterStop::kRemove);

// What "停止" does, for any task that is not starting or merging: a running or paused download
// becomes stopped; the timer and the pool go in every case, the task folder unless kept.
void EndDownload(CommandContext& context, Task& task,
                 FolderAfterStop folder = FolderAfterStop::kRemove);

// The idle button states: "添加" and "开始" enabled, "暂停", "恢复" and "停止" disabled.
void SetIdleButtons(Controls& window);

}  // namespace vantrel
