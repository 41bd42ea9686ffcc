#pragma once

// A command line cut into words as a shell would pass them to the program, read as data and
// never run: no expansion happens, and text that would make the shell do more than run one
// command (pipes, redirections, substitutions, chains) is refused. The two shells browsers copy
// commands for: bash (POSIX sh quoting plus $'...') and Windows cmd.exe followed by the C
// runtime's argv rules. Pure functions, any thread; texts are UTF-8 (only ASCII bytes decide).

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::net {

struct ShellWords {
  std::vector<std::string> words;
  std::string error;  // UTF-8, for the log, when the text cannot be read; never quotes a word
};

enum class Shell { kBash, kCmd };

// The shell a browser wrote the command for, from its outer syntax: cmd when a caret escapes a
// quote or ends a line before any single quote opens; bash otherwise, so a caret inside a
// single-quoted bash word never makes the command cmd's.
Shell ShellOf(std::string_view text);

// Words as bash splits them: blanks separate words; single quotes, $'...' with its escapes,
// double quotes with theirs, backslash escapes and backslash-newline continuations.
ShellWords SplitBashWords(std::string_view text);

// Words as cmd.exe (carets, caret-newline continuations, quoted regions) and then the C
// runtime's argv rules (backslashes before quotes) split them.
ShellWords SplitCmdWords(std::string_view text);

// The text with each CR LF made a LF, as both shells see a line break there.
std::string WithLineFeeds(std::string_view text);

}  // namespace vantrel::net
