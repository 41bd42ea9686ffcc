#include "net/shell_words.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"

namespace vantrel::net {
namespace {

constexpr char kUnpairedQuotes[] = "curl 命令的引号不成对";
constexpr char kShellSyntax[] = "curl 命令含有 shell 语法：";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void AppendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// The digit's value in `base` (8 or 16); -1 for a byte that is none.
int DigitValue(char c, int base) {
  const int value = HexDigitValue(c);
  return value < base ? value : -1;
}

// Up to `most` digits in `base` from text[at], `at` moved past them; -1 when there is none.
std::int64_t ReadNumber(std::string_view text, std::size_t& at, int base, int most) {
  std::int64_t value = -1;
  for (int count = 0; count < most && at < text.size(); ++count, ++at) {
    const int digit = DigitValue(text[at], base);
    if (digit < 0) {
      break;
    }
    value = std::max<std::int64_t>(value, 0) * base + digit;
  }
  return value;
}

// The one-letter escapes of bash's ANSI-C quoting; 0 for the others.
char SimpleEscape(char letter) {
  switch (letter) {
    case '\\':
    case '\'':
    case '"':
    case '?':
      return letter;
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'e':
    case 'E':
      return '\x1B';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    default:
      return 0;
  }
}

// One escape inside $'...', `at` just past its backslash. \xHH and octal give that byte (the
// browsers write each byte of a header this way), \u and \U the character in UTF-8.
void AppendAnsiCEscape(std::string_view text, std::size_t& at, std::string& word) {
  const char letter = text[at];
  if (const char simple = SimpleEscape(letter); simple != 0) {
    word += simple;
    ++at;
    return;
  }
  std::size_t end = at + 1;
  std::int64_t value = -1;
  const bool unicode = letter == 'u' || letter == 'U';
  if (letter == 'x') {
    value = ReadNumber(text, end, 16, 2);
  } else if (unicode) {
    value = ReadNumber(text, end, 16, letter == 'u' ? 4 : 8);
  } else if (letter >= '0' && letter <= '7') {
    end = at;
    value = ReadNumber(text, end, 8, 3);
  }
  const bool isCharacter = value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
  if (value < 0 || (unicode && !isCharacter)) {
    // bash keeps an escape it does not know as it is written.
    word += '\\';
    word += letter;
    ++at;
    return;
  }
  if (unicode) {
    AppendUtf8(word, static_cast<std::uint32_t>(value));
  } else {
    word += static_cast<char>(value & 0xFF);
  }
  at = end;
}

// The readers of quoted text below start just past the opening quote and return an error, or
// nothing once past the closing quote.

std::string ReadSingleQuoted(std::string_view text, std::size_t& at, std::string& word) {
  const std::size_t close = text.find('\'', at);
  if (close == std::string_view::npos) {
    return kUnpairedQuotes;
  }
  word.append(text.substr(at, close - at));
  at = close + 1;
  return {};
}

std::string ReadAnsiCQuoted(std::string_view text, std::size_t& at, std::string& word) {
  while (at < text.size()) {
    const char c = text[at++];
    if (c == '\'') {
      return {};
    }
    if (c == '\\' && at < text.size()) {
      AppendAnsiCEscape(text, at, word);
    } else {
      word += c;
    }
  }
  return kUnpairedQuotes;
}

// Inside double quotes a backslash escapes only $ ` " \ and a line break (which it removes).
// Command substitution there is refused like shell syntax outside quotes.
std::string ReadDoubleQuoted(std::string_view text, std::size_t& at, std::string& word) {
  constexpr std::string_view kEscapable = "$`\"\\\n";
  while (at < text.size()) {
    const char c = text[at++];
    if (c == '"') {
      return {};
    }
    if (c == '\\' && at < text.size() && kEscapable.find(text[at]) != std::string_view::npos) {
      if (text[at] != '\n') {
        word += text[at];
      }
      ++at;
    } else if (c == '`') {
      return std::string(kShellSyntax) + "`";
    } else if (c == '$' && at < text.size() && text[at] == '(') {
      return std::string(kShellSyntax) + "$(";
    } else {
      word += c;
    }
  }
  return kUnpairedQuotes;
}

// Bytes that would make bash pipe, redirect, chain or substitute: the text would then not be
// the one command we read.
bool IsBashOperator(char c) {
  return std::string_view("|;&<>`()").find(c) != std::string_view::npos;
}

// A piece of a word that starts with text[at - 1] and is not a plain byte: a backslash, a
// quote, or $'...' / $"..." / $(.
std::string ReadBashPiece(std::string_view text, std::size_t& at, std::string& word) {
  const char c = text[at - 1];
  if (c == '\\') {
    // A backslash and a line break join the lines; before anything else it keeps that byte.
    if (at < text.size()) {
      if (text[at] != '\n') {
        word += text[at];
      }
      ++at;
    }
    return {};
  }
  if (c == '\'') {
    return ReadSingleQuoted(text, at, word);
  }
  if (c == '"') {
    return ReadDoubleQuoted(text, at, word);
  }
  const char next = text[at++];
  if (next == '\'') {
    return ReadAnsiCQuoted(text, at, word);
  }
  if (next == '"') {
    // $"..." is a string for translation; with no translation it is "...".
    return ReadDoubleQuoted(text, at, word);
  }
  return std::string(kShellSyntax) + "$(";
}

bool StartsBashPiece(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c == '$') {
    return at + 1 < text.size() &&
           std::string_view("'\"(").find(text[at + 1]) != std::string_view::npos;
  }
  return c == '\\' || c == '\'' || c == '"';
}

struct CmdLine {
  std::string line;
  std::string error;
};

// cmd.exe's pass. Outside a region opened by an unescaped quote, ^x gives x (so an escaped
// quote opens no region) and a caret before a line break joins the next line, whose first
// byte is taken as it is: a caret, a line break and a line break leave one line break. Inside
// a region the caret is an ordinary byte.
CmdLine ReadCmdLine(std::string_view text) {
  std::string line;
  bool quoted = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (quoted || c != '^') {
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && std::string_view("&|<>").find(c) != std::string_view::npos) {
        return {{}, std::string(kShellSyntax) + c};
      }
      line += c;
      continue;
    }
    if (++at < text.size() && text[at] == '\n') {
      ++at;
    }
    if (at < text.size()) {
      line += text[at];
    }
  }
  return {line, {}};
}

// The Microsoft C runtime's argv rules: 2n backslashes and a quote give n backslashes and open
// or close a quoted stretch, 2n+1 backslashes and a quote give n backslashes and a quote, other
// backslashes are bytes; blanks outside a quoted stretch end a word. A line break cmd.exe left in
// (one not escaped) is taken as a blank.
ShellWords SplitCrtWords(std::string_view line) {
  ShellWords reading;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  std::size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (c == '\\') {
      const std::size_t run = std::min(line.find_first_not_of('\\', at), line.size()) - at;
      const bool beforeQuote = at + run < line.size() && line[at + run] == '"';
      word.append(beforeQuote ? run / 2 : run, '\\');
      at += run;
      if (beforeQuote && run % 2 == 1) {
        word += '"';
        ++at;
      }
      inWord = true;
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;
      ++at;
    } else if (!quoted && IsBlank(c)) {
      if (inWord) {
        reading.words.push_back(std::move(word));
        word.clear();
        inWord = false;
      }
      ++at;
    } else {
      word += c;
      inWord = true;
      ++at;
    }
  }
  if (quoted) {
    return {{}, kUnpairedQuotes};
  }
  if (inWord) {
    reading.words.push_back(std::move(word));
  }
  return reading;
}

}  // namespace

Shell ShellOf(std::string_view text) {
  // Chrome and Firefox escape every quote of the Windows shape with a caret and continue its
  // lines with one; the bash shape quotes with single quotes, inside which a caret is a byte.
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\'') {
      return Shell::kBash;
    }
    if (text[at] == '^' && (at + 1 == text.size() || text[at + 1] == '"' || text[at + 1] == '\n')) {
      return Shell::kCmd;
    }
  }
  return Shell::kBash;
}

std::string WithLineFeeds(std::string_view text) {
  std::string result;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
      result += text[at];
    }
  }
  return result;
}

ShellWords SplitBashWords(std::string_view text) {
  ShellWords reading;
  std::string word;
  bool inWord = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (IsBlank(c)) {
      if (inWord) {
        reading.words.push_back(std::move(word));
        word.clear();
        inWord = false;
      }
      ++at;
      continue;
    }
    if (IsBashOperator(c)) {
      return {{}, std::string(kShellSyntax) + c};
    }
    const bool piece = StartsBashPiece(text, at);
    ++at;
    if (!piece) {
      word += c;
      inWord = true;
      continue;
    }
    const std::size_t before = word.size();
    if (std::string error = ReadBashPiece(text, at, word); !error.empty()) {
      return {{}, error};
    }
    // A continuation adds nothing, while '' is an empty word of its own.
    inWord = inWord || c != '\\' || word.size() > before;
  }
  if (inWord) {
    reading.words.push_back(std::move(word));
  }
  return reading;
}

ShellWords SplitCmdWords(std::string_view text) {
  const CmdLine cmd = ReadCmdLine(text);
  if (!cmd.error.empty()) {
    return {{}, cmd.error};
  }
  return SplitCrtWords(cmd.line);
}

}  // namespace vantrel::net
