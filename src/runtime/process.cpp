#include "runtime/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "runtime/clock.h"
#include "runtime/encoding.h"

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

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int WaitBlocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return ExitCodeOf(status);
}

}  // namespace

bool RunProgram(const std::vector<Text>& arguments, bool wait, const RunOptions& options) {
  if (arguments.empty() || arguments.front().empty()) {
    return false;
  }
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
  const bool hidden = std::clamp(options.windowMode, 1, 6) == 1;
  if (hidden) {
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  const std::string output = ToUtf8(options.outputFile);
  if (!output.empty() || hidden) {
    const char* target = output.empty() ? "/dev/null" : output.c_str();
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, target,
                                     O_WRONLY | O_CREAT | O_TRUNC, 0666);
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
  }
  const std::string folder = ToUtf8(options.workingDirectory);
  if (!folder.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());
  }

  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
  if (rc != 0) {
    return false;
  }
  if (!wait) {
    std::thread([pid] { WaitBlocking(pid); }).detach();
    return true;
  }
  int exitCode = -1;
  if (options.whileWaiting) {
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        exitCode = ExitCodeOf(status);
        break;
      }
      if (done < 0 && errno != EINTR) {
        break;
      }
      options.whileWaiting();
      SleepMs(20);
    }
  } else {
    exitCode = WaitBlocking(pid);
  }
  if (options.exitCode) {
    *options.exitCode = exitCode;
  }
  return true;
}

}  // namespace vantrel
