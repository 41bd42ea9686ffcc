/*
 * Starts a program with posix_spawn, with its standard input and output joined to pipes held by
 * this object, then reads its lines, sends it signals and reaps it. The constructor sets up the
 * pipes, the signal mask and the merged environment. ReadLine keeps partial output buffered across
 * calls. Wait records the reaping, so Signal and the destructor leave the process id alone
 * afterwards.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <utility>

extern char** environ;

namespace vantrel::test {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, bool blockCloseSignals) {
  int in[2];
  int out[2];
  // O_CLOEXEC keeps the parent's ends out of the child; the dup2 actions below still give the
  // child its own copies on descriptors 0 and 1.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t mask;
  sigemptyset(&mask);
  if (blockCloseSignals) {
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
  }
  // The mask is set in every case, so without blockCloseSignals the child starts with nothing
  // blocked rather than with the test's mask.
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its "=", so "PATH=" replaces PATH but not PATHX.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    const bool replaced =
        std::any_of(environment.begin(), environment.end(),
                    [&](const std::string& added) { return added.rfind(name, 0) == 0; });
    if (!replaced) {
      env.push_back(entry);
    }
  }
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char*> argv;
  for (const std::string& a : arguments) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) {
    envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);
  // argv[0] is taken as the path itself, because posix_spawn does not search PATH.
  if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child's ends are closed here so that reading reaches end of output once the child has
  // exited.
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  output_ = out[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    // An unreaped child is killed and then waited for, so it neither outlives the test nor stays a
    // zombie.
    kill(pid_, SIGKILL);
    Wait();
  }
  CloseInput();
  if (output_ >= 0) {
    close(output_);
  }
}

void ChildProcess::Write(const std::string& text) {
  if (input_ >= 0) {
    [[maybe_unused]] const ssize_t written = write(input_, text.data(), text.size());
  }
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) {
    close(input_);
    input_ = -1;
  }
}

std::string ChildProcess::ReadLine() {
  while (buffered_.find('\n') == std::string::npos) {
    pollfd ready{output_, POLLIN, 0};
    if (poll(&ready, 1, 60000) <= 0) {
      return {};
    }
    char chunk[256];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got <= 0) {
      // At end of output, whatever partial line is buffered is returned and the buffer is emptied.
      return std::exchange(buffered_, {});
    }
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
  const std::size_t end = buffered_.find('\n');
  std::string line = buffered_.substr(0, end);
  buffered_.erase(0, end + 1);
  return line;
}

void ChildProcess::Signal(int signal) {
  // Once Wait has reaped the child, its id may belong to another process, so no signal is sent.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, signal);
  }
}

int ChildProcess::Wait() {
  int status = 0;
  if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) {
    return -1;
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vantrel::test
