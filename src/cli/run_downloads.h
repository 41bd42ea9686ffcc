#pragma once

// The command line: the queue of the window, run without one. Every address becomes a queued
// task, run in order through parse, download and merge with the settings file's values where
// no option is given; progress goes to standard error, one result line per task to standard
// output. No display, no single-instance guard.

#include <iosfwd>
#include <string>
#include <vector>

namespace vantrel {

// The words after the program's name, for which WantsCommandLine holds; the exit status (0, 1,
// 2 or 130, as the usage says).
int RunCommandLine(const std::vector<std::string>& words, std::istream& in, std::ostream& out,
                   std::ostream& err);

}  // namespace vantrel
