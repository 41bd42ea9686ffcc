#pragma once

// Child processes. A program is started from an argument vector, never through a shell, so no
// part of a name taken from a server is ever interpreted. Callable from any thread.

#include <functional>
#include <optional>
#include <vector>

#include "runtime/text.h"

namespace vantrel {

// The window modes of the desktop convention: 1 hidden, 2 normal, 3 minimised, 4 maximised,
// 5 normal without activation, 6 minimised; out-of-range values are clamped. Console programs
// have no window here, so only "hidden" matters: it detaches the program from the terminal
// (standard input from /dev/null, output discarded unless outputFile is given).
struct RunOptions {
  int windowMode = 2;
  Text workingDirectory;               // empty: the current folder
  Text outputFile;                     // empty: inherited (or discarded when hidden)
  std::function<void()> whileWaiting;  // called about every 20 ms while waiting, e.g. to
                                       // keep a window's event loop running
  int* exitCode = nullptr;             // receives the exit code (128 + signal when killed)
};

// Starts arguments[0] (looked up on PATH when it holds no "/") with the rest as its
// arguments. With wait true, waits without limit for the program to end; otherwise returns at
// once and the program is reaped in the background. False only when it could not be started.
bool RunProgram(const std::vector<Text>& arguments, bool wait, const RunOptions& options = {});

// How a stoppable run ended.
struct RunResult {
  bool started = false;  // false: the program could not be started, and nothing else is set
  bool stopped = false;  // the stop check asked for the end and the program's group was killed
  int exitCode = -1;     // 128 + signal when killed (137 after a stop)
};

// Whether the caller wants a run to end now; an empty function never does.
using StopRequested = std::function<bool()>;

// Runs arguments[0] as RunProgram does with wait, but in a new process group of its own (its
// group id is its pid), so that a stop also reaches whatever it started: `stop` is asked about
// every 20 ms (after options.whileWaiting, when given), and once it says so the whole group is
// killed with SIGKILL and the program reaped before this returns. A program that ends by itself
// leaves whatever it started in its group alone. options.exitCode receives the exit code too.
// Hidden (windowMode 1) is the usual mode: a program outside the terminal's foreground group
// must not read the terminal.
RunResult RunStoppable(const std::vector<Text>& arguments, const RunOptions& options,
                       const StopRequested& stop);

}  // namespace vantrel
