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

}  // namespace vantrel
