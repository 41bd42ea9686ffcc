/*
 * Helpers for commands: one appends a UTF-8 reason to the log under the shared lock, the other
 * builds a Connection from network settings.
 */
#include "commands/command_context.h"

#include "engine/log_pane.h"
#include "runtime/encoding.h"

namespace vantrel {

void LogRefusal(CommandContext& context, const char* utf8Reason) {
  AppendLog(context.window, context.logLock, FromUtf8(utf8Reason));
}

net::Connection ConnectionOf(const NetworkSettings& settings) {
  return {.proxy = settings.proxy,
          .verifyCertificates = settings.verifyCertificates,
          .caFile = settings.caFile};
}

}  // namespace vantrel
