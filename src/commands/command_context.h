#pragma once

// The application's objects every command works with, shared by reference. The commands act
// on the window's current task and check its state before they act.

#include "engine/critical_section_lock.h"
#include "engine/task.h"
#include "engine/worker_pool.h"
#include "net/fetch.h"
#include "settings/settings_store.h"
#include "window/control_names.h"
#include "window/controls.h"

namespace vantrel {

struct CommandContext {
  WorkerPool& pool;
  Controls& window;
  CriticalSectionLock& logLock;
  CurrentTask& current;
  // How every task's requests reach servers: the proxy and certificate settings.
  net::Connection connection{};
};

// The settings file's network section as every request takes it.
net::Connection ConnectionOf(const NetworkSettings& settings);

// The refusal while the pool still ends the last download's workers.
inline constexpr const char* kStillStopping = "上一个下载正在停止，请稍候。";

// Says in the log why a command did nothing.
void LogRefusal(CommandContext& context, const char* utf8Reason);

}  // namespace vantrel
