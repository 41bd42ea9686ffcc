/*
 * Starts a program with posix_spawnp and waits for it. Spawn builds the argument vector and the
 * file actions: standard input from /dev/null, standard output to the output file or /dev/null,
 * standard error joined to it, and an optional working folder. It also puts the child in a new
 * group. RunProgram then waits blocking when no stop check is given, and polls through WaitPolling
 * otherwise. ExitCodeOf turns any wait status into one int.
 */
#include "base/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace vantrel {
namespace {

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

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  // A death by signal becomes 128 plus the signal number, so SIGKILL (9) gives 137; any other
  // status gives -1.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int WaitBlocking(pid_t pid) {
  int status = 0;
  // The wait is repeated when a signal interrupts it; any other failure gives -1 with no status
  // read.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return ExitCodeOf(status);
}

std::optional<pid_t> Spawn(const std::vector<std::string>& arguments, const RunOptions& options) {
  if (arguments.empty() || arguments.front().empty()) {
    return std::nullopt;
  }
  // posix_spawnp takes non-const char pointers, so the arguments are copied into strings owned
  // here. Their pointers stay valid until the spawn returns.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  // A program outside the terminal's foreground group must not read the terminal.
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const char* output = options.outputFile.empty() ? "/dev/null" : options.outputFile.c_str();
  posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, output,
                                   O_WRONLY | O_CREAT | O_TRUNC, 0666);
  // Runs after the open above, so standard error goes to the same open file as standard output and
  // shares its offset.
  posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory.c_str());
  }
  // Group 0: the child's own pid. Set before exec, so the group exists once this returns.
  SpawnAttributes attributes;
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(attributes.get(), 0);

  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ) != 0) {
    return std::nullopt;
  }
  return pid;
}

// Waits for the program, asking the stop check between looks; a stop kills its group.
RunResult WaitPolling(pid_t pid, const StopRequested& stop) {
  RunResult result{.started = true};
  for (;;) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the program still runs, which lets the stop check be
    // asked between looks.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.exitCode = ExitCodeOf(status);
      return result;
    }
    if (done < 0 && errno != EINTR) {
      // A waitpid failure other than EINTR ends the wait with started true and exitCode still -1.
      return result;
    }
    if (stop && stop()) {
      // The unreaped leader keeps the group id taken, so this cannot hit another group.
      ::kill(-pid, SIGKILL);
      result.stopped = true;
      result.exitCode = WaitBlocking(pid);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& arguments, const RunOptions& options,
                     const StopRequested& stop) {
  const std::optional<pid_t> pid = Spawn(arguments, options);
  if (!pid) {
    return {};
  }
  if (!stop) {
    return {.started = true, .exitCode = WaitBlocking(*pid)};
  }
  return WaitPolling(*pid, stop);
}

}  // namespace vantrel
