// INI files: the input is a section name, NUL, a key, NUL, a value, and optionally NUL and the
// file's earlier content; names and value are GBK bytes, as a file holds them, and reach the
// functions as the UTF-8 text they stand for. A value written is read back as ini.h says: trimmed
// of spaces and tabs, one pair of surrounding quotes removed, at most 10239 bytes, never cutting a
// two-byte character; other keys and sections written after it keep their own values; a deleted key
// reads as the default. Line breaks cannot stand in a value, and the names keep only what
// a name can hold (no brackets, "=" or control bytes outside a two-byte GBK character), so
// those are dropped from the input first. Each run writes one file in a temporary folder.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gbk.h"
#include "base/ini.h"
#include "base/text.h"
#include "fuzz_support.h"

namespace {

constexpr std::size_t kMaximumValueBytes = 10239;
// Names the input's names never equal: they hold a "[", which the input's names lose.
constexpr std::string_view kOtherKey = "other[key";
constexpr std::string_view kOtherSection = "other[section";
constexpr std::string_view kDefault = "default[value";

const std::string& IniPath() {
  static const std::string path = [] {
    const char* temporary = getenv("TMPDIR");
    std::string pattern =
        std::string(temporary && *temporary ? temporary : "/tmp") + "/vantrel-ini-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      abort();
    }
    static std::string folder = pattern;
    atexit([] { rmdir(folder.c_str()); });
    return pattern + "/settings.ini";
  }();
  return path;
}

bool IsSpaceOrTab(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpaceOrTab(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsSpaceOrTab(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// A section or key name: valid two-byte GBK characters (lead 81-FE, trail 40-FE but 7F) and
// printable ASCII other than "[", "]" and "="; trimmed; `fallback` when nothing is left.
std::string NameFrom(std::string_view input, std::string_view fallback) {
  std::string name;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c >= 0x81 && c <= 0xFE && i + 1 < input.size()) {
      const auto trail = static_cast<unsigned char>(input[i + 1]);
      if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
        name.append(input.substr(i, 2));
        ++i;
      }
      continue;
    }
    if (c >= 0x20 && c < 0x7F && c != '[' && c != ']' && c != '=') {
      name.push_back(static_cast<char>(c));
    }
  }
  const std::string_view trimmed = Trim(name);
  return trimmed.empty() ? std::string(fallback) : std::string(trimmed);
}

// What reading the value back gives before the length limit.
std::string_view ValueAsRead(std::string_view value) {
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// `expected` is the value's bytes in the file.
void CheckRead(const std::string& path, std::string_view section, std::string_view key,
               std::string_view expected) {
  const std::string read = vantrel::ReadIniValue(path, section, key, kDefault);
  VANTREL_FUZZ_CHECK(vantrel::IsUtf8(read));
  if (expected.size() <= kMaximumValueBytes) {
    VANTREL_FUZZ_CHECK(read == vantrel::FromGbk(expected));
  } else {
    // Cut at most one byte short of the limit, so as not to split a two-byte character (a
    // four-byte one may be, and then ends in one U+FFFD).
    std::string_view kept = read;
    if (kept.ends_with("\uFFFD")) {
      kept.remove_suffix(3);
    }
    const std::string bytes = vantrel::ToGbk(kept);
    VANTREL_FUZZ_CHECK(bytes.size() <= kMaximumValueBytes);
    VANTREL_FUZZ_CHECK(bytes.size() + 4 >= kMaximumValueBytes);
    VANTREL_FUZZ_CHECK(expected.starts_with(bytes));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> pieces =
      vantrel::fuzz::SplitAt(vantrel::fuzz::AsText(data, size), '\0');
  const std::string section = vantrel::FromGbk(NameFrom(pieces[0], "section"));
  const std::string key = vantrel::FromGbk(NameFrom(pieces.size() > 1 ? pieces[1] : "", "key"));
  std::string valueBytes;
  for (const char c : pieces.size() > 2 ? pieces[2] : std::string_view()) {
    if (c != '\n' && c != '\r') {
      valueBytes.push_back(c);
    }
  }
  const std::string value = vantrel::FromGbk(valueBytes);
  const bool hadContent = pieces.size() > 3;

  const std::string& path = IniPath();
  std::remove(path.c_str());
  if (hadContent) {
    // The rest of the input, NUL bytes included, is the file as it was before the write.
    const std::size_t start = pieces[0].size() + pieces[1].size() + pieces[2].size() + 3;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data) + start,
               static_cast<std::streamsize>(size - start));
  }

  VANTREL_FUZZ_CHECK(vantrel::WriteIniValue(path, section, key, value));
  VANTREL_FUZZ_CHECK(vantrel::WriteIniValue(path, section, kOtherKey, "1"));
  VANTREL_FUZZ_CHECK(vantrel::WriteIniValue(path, kOtherSection, key, "2"));
  CheckRead(path, section, key, ValueAsRead(vantrel::ToGbk(value)));
  CheckRead(path, section, kOtherKey, "1");
  CheckRead(path, kOtherSection, key, "2");

  // Written again, the key keeps its single line: deleting it once leaves the default.
  VANTREL_FUZZ_CHECK(vantrel::WriteIniValue(path, section, key, "x"));
  CheckRead(path, section, key, "x");
  if (!hadContent) {
    VANTREL_FUZZ_CHECK(vantrel::WriteIniValue(path, section, key, std::nullopt));
    CheckRead(path, section, key, kDefault);
    CheckRead(path, section, kOtherKey, "1");
  }
  std::remove(path.c_str());
  return 0;
}
