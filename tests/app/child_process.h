#pragma once

// A program started by a test with pipes to its standard input and output.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantrel::test {

class ChildProcess {
 public:
  // `environment` entries ("NAME=value") are added to the test's own. With blockCloseSignals
  // the child starts with SIGTERM and SIGINT blocked, so one sent at once waits for the
  // program to unblock them.
  ChildProcess(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, bool blockCloseSignals = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Write(const std::string& text);
  void CloseInput();
  // The next line of output without its line end; "" at the end of output or after 60 s.
  std::string ReadLine();
  void Signal(int signal);
  // The exit code, or 128 + the signal that ended it.
  int Wait();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
  bool reaped_ = false;
};

}  // namespace vantrel::test
