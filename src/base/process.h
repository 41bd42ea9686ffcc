#pragma once

// Child processes. A program is started from an argument vector, never through a shell, so no
// part of a name taken from a server is ever interpreted. Callable from any thread.

#include <functional>
#include <string>
#include <vector>

namespace vantrel {

struct RunOptions {
  std::string workingDirectory{};  // empty: the current folder
  std::string outputFile{};        // standard output and error; empty: discarded
};

// How a run ended.
struct RunResult {
  bool started = false;  // false: the program could not be started, and nothing else is set
  bool stopped = false;  // the stop check asked for the end and the program's group was killed
  int exitCode = -1;     // 128 + signal when killed (137 after a stop)
};

// Whether the caller wants a run to end now; an empty function never does.
using StopRequested = std::function<bool()>;

// Runs arguments[0] (looked up on PATH when it holds no "/") with the rest as its arguments
// and waits for it. The program reads no terminal (standard input is /dev/null) and runs in a
// new process group of its own (its group id is its pid), so that a stop also reaches whatever
// it started: `stop` is asked about every 20 ms, and once it says so the whole group is killed
// with SIGKILL and the program reaped before this returns. A program that ends by itself
// leaves whatever it started in its group alone.
RunResult RunProgram(const std::vector<std::string>& arguments, const RunOptions& options,
                     const StopRequested& stop = {});

}  // namespace vantrel
