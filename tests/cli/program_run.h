#pragma once

// The real program run by a test as a script runs it: its words, its standard streams on
// files, no display. VANTREL_PROGRAM names it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vantrel::test {

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// In a child: becomes the program with the words, without a display.
[[noreturn]] inline void ExecProgram(const std::vector<std::string>& words) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  std::vector<char*> argv{const_cast<char*>(VANTREL_PROGRAM)};
  for (const std::string& word : words) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  execv(VANTREL_PROGRAM, argv.data());
  _exit(127);
}

// The program started with its standard streams on files, without a display.
class Program {
 public:
  Program(const std::vector<std::string>& words, const std::string& input, const TempDir& dir)
      : outPath_(dir.File("out.txt")), errPath_(dir.File("err.txt")) {
    const std::string inPath = dir.File("in.txt");
    WriteFileBytes(inPath, input);
    pid_ = fork();
    if (pid_ == 0) {
      const auto redirect = [](const std::string& path, int flags, int target) {
        const int fd = open(path.c_str(), flags, 0600);
        dup2(fd, target);
        close(fd);
      };
      redirect(inPath, O_RDONLY, STDIN_FILENO);
      redirect(outPath_, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
      redirect(errPath_, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
      ExecProgram(words);
    }
  }

  void Signal(int signal) const { kill(pid_, signal); }

  Finished Wait() const {
    int raw = 0;
    waitpid(pid_, &raw, 0);
    Finished finished;
    finished.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    finished.out = ReadFileBytes(outPath_);
    finished.err = ReadFileBytes(errPath_);
    return finished;
  }

 private:
  std::string outPath_;
  std::string errPath_;
  pid_t pid_ = -1;
};

}  // namespace vantrel::test
