/*
 * Starts programs with posix_spawnp from UTF-8 copies of the GBK arguments, then reaps them by a
 * blocking wait, a detached thread, or a polling loop that runs the caller's hooks. Spawn sets the
 * redirections, the working folder and, for RunStoppable only, a new process group led by the
 * child. RunProgram keeps the child in this process's group and so polls with no stop check. Both
 * report exit codes through ExitCodeOf.
 */
#include "runtime/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "runtime/clock.h"
#include "runtime/encoding.h"

// Passed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace vantrel {
namespace {

// Owns the file actions from init to destroy; copying is deleted so they are destroyed exactly
// once.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Which process group the program joins: ours, or a new one it leads.
enum class ProcessGroup { kOurs, kOwn };

// A signal gives 128 plus its number, so SIGKILL gives 137; a status that is neither an exit nor a
// signal gives -1.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int WaitBlocking(pid_t pid) {
  int status = 0;
  // An interrupted wait is retried; any other failure gives -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return ExitCodeOf(status);
}

std::optional<pid_t> Spawn(const std::vector<Text>& arguments, const RunOptions& options,
                           ProcessGroup group) {
  if (arguments.empty() || arguments.front().empty()) {
    return std::nullopt;
  }
  // argv points into these strings, so they must live until posix_spawnp returns. argv is filled
  // only after native is complete, so no reallocation moves them.
  std::vector<std::string> native;
  native.reserve(arguments.size());
  for (const Text& argument : arguments) {
    native.push_back(ToUtf8(argument));
  }
  std::vector<char*> argv;
  for (std::string& argument : native) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  SpawnActions actions;
  // Clamping makes 0 or a negative mode hidden and any mode above 6 not hidden.
  const bool hidden = std::clamp(options.windowMode, 1, 6) == 1;
  if (hidden) {
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  const std::string output = ToUtf8(options.outputFile);
  if (!output.empty() || hidden) {
    const char* target = output.empty() ? "/dev/null" : output.c_str();
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, target,
                                     O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // Actions run in the order added, so stderr becomes a copy of the stdout just opened, sending
    // both to the same file or /dev/null.
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
  }
  const std::string folder = ToUtf8(options.workingDirectory);
  if (!folder.empty()) {
    // Added after the opens, so a relative outputFile is opened against this process's current
    // folder, not the working directory.
    posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());
  }
  SpawnAttributes attributes;
  if (group == ProcessGroup::kOwn) {
    // Group 0: the child's own pid. Set before exec, so the group exists once this returns.
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(attributes.get(), 0);
  }

  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ) != 0) {
    return std::nullopt;
  }
  return pid;
}

// Waits for the program while calling the hooks between looks. Only a program leading its own
// group may be given a stop check: a stop kills that group.
RunResult WaitPolling(pid_t pid, const std::function<void()>& whileWaiting,
                      const StopRequested& stop) {
  RunResult result{.started = true};
  for (;;) {
    int status = 0;
    // 0 means the child is still running, so the hooks run and the loop sleeps.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.exitCode = ExitCodeOf(status);
      return result;
    }
    // Any other wait failure ends the loop with started set and exitCode still -1.
    if (done < 0 && errno != EINTR) {
      return result;
    }
    if (whileWaiting) {
      whileWaiting();
    }
    if (stop && stop()) {
      // The unreaped leader keeps the group id taken, so this cannot hit another group.
      ::kill(-pid, SIGKILL);
      result.stopped = true;
      // Reaping leaves no zombie; the code is 137 when the kill ended the leader.
      result.exitCode = WaitBlocking(pid);
      return result;
    }
    SleepMs(20);
  }
}

}  // namespace

bool RunProgram(const std::vector<Text>& arguments, bool wait, const RunOptions& options) {
  const std::optional<pid_t> pid = Spawn(arguments, options, ProcessGroup::kOurs);
  if (!pid) {
    return false;
  }
  if (!wait) {
    // Reaped in the background so no zombie is left; the exit code is dropped and options.exitCode
    // is not written.
    std::thread([child = *pid] { WaitBlocking(child); }).detach();
    return true;
  }
  // With an empty stop check, WaitPolling never kills, which matters because this child shares
  // this process's group.
  const int exitCode = options.whileWaiting
                           ? WaitPolling(*pid, options.whileWaiting, StopRequested{}).exitCode
                           : WaitBlocking(*pid);
  if (options.exitCode) {
    *options.exitCode = exitCode;
  }
  return true;
}

RunResult RunStoppable(const std::vector<Text>& arguments, const RunOptions& options,
                       const StopRequested& stop) {
  const std::optional<pid_t> pid = Spawn(arguments, options, ProcessGroup::kOwn);
  if (!pid) {
    // started is false and options.exitCode is left untouched.
    return {};
  }
  const RunResult result = WaitPolling(*pid, options.whileWaiting, stop);
  if (options.exitCode) {
    *options.exitCode = result.exitCode;
  }
  return result;
}

}  // namespace vantrel
