#pragma once

// Settings files in the INI format, whose bytes are GBK: names and values are UTF-8 here and
// GBK in the file. Section and key names compared without regard to ASCII case, values trimmed and
// one pair of surrounding quotes removed on reading. A write keeps every other line and its
// order; a new key goes to the end of its section, a new section to the end of the file; the
// file's own line ending is kept (CR LF for a new file). Writes are serialised within the
// process and replace the file whole, so a reader never sees half a file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// At most 10239 bytes of a value are returned. Leading bytes up to 0x20 are skipped in the
// path, section and key; when any of them is then empty the result is "", not the default.
std::string ReadIniValue(std::string_view file, std::string_view section, std::string_view key,
                         std::string_view defaultValue = {});

// The file's bytes, for reading many values with one read; "" when it is missing.
std::string ReadIniText(std::string_view file);
// ReadIniValue on a text ReadIniText gave.
std::string IniValueIn(std::string_view text, std::string_view section, std::string_view key,
                       std::string_view defaultValue = {});

// No key: the whole section is deleted. No value: the key is deleted.
struct IniChange {
  std::string section;
  std::optional<std::string> key{};
  std::optional<std::string> value{};
};
// The changes in order, with one read and one write of the file; false, the file untouched,
// when a section or key name is blank or the write fails.
bool WriteIniValues(std::string_view file, const std::vector<IniChange>& changes);
bool WriteIniValue(std::string_view file, std::string_view section,
                   std::optional<std::string_view> key, std::optional<std::string_view> value);

}  // namespace vantrel
