#include "base/ini.h"

#include <mutex>
#include <vector>

#include "base/files.h"
#include "base/gbk.h"
#include "base/lines.h"

namespace vantrel {
namespace {

constexpr std::size_t kMaximumValueBytes = 10239;

std::mutex& IniMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string_view SkipControlBytes(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
    text.remove_prefix(1);
  }
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  return EqualsIgnoringCase(a, b);
}

// The file is GBK, so these work on its bytes: a byte of 0x81 or more starts a two-byte
// character whose second byte may look like ASCII ("]", "\\").
bool IsGbkLeadByte(char c) {
  return static_cast<unsigned char>(c) >= 0x81;
}

std::string_view TrimSpacesAndTabs(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The offset of the first `wanted` that is a character of its own, or npos.
std::size_t FindGbkCharacter(std::string_view text, char wanted) {
  for (std::size_t i = 0; i < text.size(); i += IsGbkLeadByte(text[i]) ? 2 : 1) {
    if (text[i] == wanted) {
      return i;
    }
  }
  return std::string_view::npos;
}

// At most maxBytes bytes, never cutting a two-byte character.
std::string_view GbkPrefix(std::string_view text, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t width = IsGbkLeadByte(text[end]) ? 2 : 1;
    if (end + width > maxBytes) {
      break;
    }
    end += width;
  }
  return text.substr(0, std::min(end, text.size()));
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view content) {
  content = TrimSpacesAndTabs(content);
  if (content.empty() || content.front() != '[') {
    return std::nullopt;
  }
  content.remove_prefix(1);
  // A "]" that is the second byte of a two-byte character does not close the name.
  return TrimSpacesAndTabs(content.substr(0, FindGbkCharacter(content, ']')));
}

// The key of a "key=value" line, or nothing.
std::optional<std::string_view> KeyName(std::string_view content) {
  const std::size_t equals = content.find('=');
  if (equals == std::string_view::npos) {
    return std::nullopt;
  }
  return TrimSpacesAndTabs(content.substr(0, equals));
}

std::string_view ValueOf(std::string_view content) {
  std::string_view value = TrimSpacesAndTabs(content.substr(content.find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// [first, end) are the lines of the first section called name, header included.
struct SectionRange {
  std::size_t first = 0;
  std::size_t end = 0;
  bool found = false;
};

SectionRange FindSection(const std::vector<TextLine>& lines, std::string_view name) {
  SectionRange range;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto section = SectionName(lines[i].content);
    if (!section) {
      continue;
    }
    if (range.found) {
      range.end = i;
      return range;
    }
    if (SameName(*section, name)) {
      range = {i, lines.size(), true};
    }
  }
  return range;
}

// The line break that ends a last line which has none. After a bare CR a lone LF would turn
// the pair into one CR LF break and change what the line holds, so CR LF goes there.
std::string_view BreakToEnd(const TextLine& line, std::string_view newline) {
  return line.content.ends_with('\r') ? "\r\n" : newline;
}

// The text with one change applied, all names and values in the file's bytes; the text as it
// was when the change finds nothing to do.
std::string Applied(std::string_view text, std::string_view section,
                    std::optional<std::string_view> key, std::optional<std::string_view> value) {
  const std::vector<TextLine> lines = SplitLines(text);
  const std::string_view newline = (!lines.empty() && lines[0].ending == "\n") ? "\n" : "\r\n";
  const SectionRange range = FindSection(lines, section);

  // The new file is the old lines with one range [cutFirst, cutEnd) replaced by `insert`.
  std::size_t cutFirst = lines.size();
  std::size_t cutEnd = lines.size();
  std::string insert;
  if (!key) {
    if (!range.found) {
      return std::string(text);
    }
    cutFirst = range.first;
    cutEnd = range.end;
  } else {
    const std::string_view wanted = TrimSpacesAndTabs(*key);
    std::size_t keyLine = lines.size();
    for (std::size_t i = range.first + 1; range.found && i < range.end; ++i) {
      const auto name = KeyName(lines[i].content);
      if (name && SameName(*name, wanted)) {
        keyLine = i;
        break;
      }
    }
    if (keyLine < lines.size()) {
      cutFirst = keyLine;
      cutEnd = keyLine + 1;
      if (value) {
        const std::string_view ending =
            lines[keyLine].ending.empty() ? newline : lines[keyLine].ending;
        insert = ConcatText(*KeyName(lines[keyLine].content), "=", *value, ending);
      }
    } else if (!value) {
      return std::string(text);
    } else if (range.found) {
      // After the section's last non-blank line, before the blank lines that part it from the
      // next section.
      std::size_t after = range.end;
      while (after > range.first + 1 && TrimSpacesAndTabs(lines[after - 1].content).empty()) {
        --after;
      }
      cutFirst = cutEnd = after;
      if (lines[after - 1].ending.empty()) {
        insert = BreakToEnd(lines[after - 1], newline);
      }
      insert += ConcatText(wanted, "=", *value, newline);
    } else {
      if (!lines.empty() && lines.back().ending.empty()) {
        insert = BreakToEnd(lines.back(), newline);
      }
      insert += ConcatText("[", section, "]", newline, wanted, "=", *value, newline);
    }
  }

  std::string result;
  result.reserve(text.size() + insert.size());
  for (std::size_t i = 0; i < cutFirst; ++i) {
    result.append(lines[i].content).append(lines[i].ending);
  }
  result += insert;
  for (std::size_t i = cutEnd; i < lines.size(); ++i) {
    result.append(lines[i].content).append(lines[i].ending);
  }
  return result;
}

}  // namespace

std::string ReadIniText(std::string_view file) {
  file = SkipControlBytes(file);
  if (file.empty()) {
    return {};
  }
  std::lock_guard lock(IniMutex());
  const Bytes bytes = ReadWholeFile(file);
  return std::string(bytes.begin(), bytes.end());
}

std::string IniValueIn(std::string_view text, std::string_view sectionName,
                       std::string_view keyName, std::string_view defaultValue) {
  const std::string section = ToGbk(SkipControlBytes(sectionName));
  const std::string key = ToGbk(SkipControlBytes(keyName));
  if (section.empty() || key.empty()) {
    return {};
  }
  const std::vector<TextLine> lines = SplitLines(text);
  const SectionRange range = FindSection(lines, TrimSpacesAndTabs(section));
  for (std::size_t i = range.first + 1; range.found && i < range.end; ++i) {
    const auto name = KeyName(lines[i].content);
    if (name && SameName(*name, TrimSpacesAndTabs(key))) {
      return FromGbk(GbkPrefix(ValueOf(lines[i].content), kMaximumValueBytes));
    }
  }
  return std::string(Utf8Prefix(defaultValue, kMaximumValueBytes));
}

std::string ReadIniValue(std::string_view file, std::string_view section, std::string_view key,
                         std::string_view defaultValue) {
  if (SkipControlBytes(file).empty()) {
    return {};
  }
  return IniValueIn(ReadIniText(file), section, key, defaultValue);
}

bool WriteIniValues(std::string_view file, const std::vector<IniChange>& changes) {
  for (const IniChange& change : changes) {
    if (TrimSpacesAndTabs(change.section).empty() ||
        (change.key && TrimSpacesAndTabs(*change.key).empty())) {
      return false;
    }
  }
  if (file.empty()) {
    return false;
  }
  std::lock_guard lock(IniMutex());
  const Bytes bytes = ReadWholeFile(file);
  const std::string before(bytes.begin(), bytes.end());
  std::string text = before;
  for (const IniChange& change : changes) {
    const std::optional<std::string> key =
        change.key ? std::optional(ToGbk(*change.key)) : std::nullopt;
    const std::optional<std::string> value =
        change.value ? std::optional(ToGbk(*change.value)) : std::nullopt;
    text = Applied(text, ToGbk(TrimSpacesAndTabs(change.section)), key, value);
  }
  // A change that finds nothing to do leaves the file as it is, even a missing one.
  return text == before || WriteWholeFile(file, {text});
}

bool WriteIniValue(std::string_view file, std::string_view section,
                   std::optional<std::string_view> key, std::optional<std::string_view> value) {
  IniChange change{.section = std::string(section)};
  if (key) {
    change.key = std::string(*key);
  }
  if (value) {
    change.value = std::string(*value);
  }
  return WriteIniValues(file, {change});
}

}  // namespace vantrel
