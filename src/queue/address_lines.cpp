#include "queue/address_lines.h"
#include "base/text.h"

#include "base/gbk.h"

#include <algorithm>
#include <optional>

#include "base/lines.h"
#include "net/curl_command.h"

namespace vantrel {
namespace {

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}

// The first comma that an address follows: what comes after it, trimmed, is an http(s)
// address. One pass, since a line may hold thousands of commas: an address holds no blank,
// so only one that starts after the last blank or control byte of the trimmed line can be it.
std::size_t CommaBeforeAddress(std::string_view line) {
  line = Trim(line);
  std::optional<std::size_t> lastBlank;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (IsBlankOrControl(line[i])) {
      lastBlank = i;
    }
  }
  for (std::size_t comma = line.find(','); comma != std::string_view::npos;
       comma = line.find(',', comma + 1)) {
    const std::string_view rest = Trim(line.substr(comma + 1));
    const auto start = static_cast<std::size_t>(rest.data() - line.data());
    if ((!lastBlank || start > *lastBlank) && IsWebAddress(rest)) {
      return comma;
    }
  }
  return std::string_view::npos;
}

}  // namespace

bool IsWebAddress(std::string_view text) {
  std::size_t scheme = 0;
  if (StartsWithIgnoringCase(text, "http://")) {
    scheme = 7;
  } else if (StartsWithIgnoringCase(text, "https://")) {
    scheme = 8;
  } else {
    return false;
  }
  return text.size() > scheme && std::none_of(text.begin(), text.end(), [](char c) {
           return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
         });
}

AddressLines ReadAddressLines(std::string_view text) {
  AddressLines result;
  for (const TextLine& line : SplitLines(text)) {
    const std::string_view content = Trim(line.content);
    if (content.empty()) {
      continue;
    }
    NamedAddress named;
    if (IsWebAddress(content)) {
      named.address = content;
    } else {
      // The name ends at the first tab, else at the first comma an address follows.
      std::size_t cut = content.find('\t');
      if (cut == std::string_view::npos) {
        cut = CommaBeforeAddress(content);
      }
      if (cut == std::string_view::npos || !IsWebAddress(Trim(content.substr(cut + 1)))) {
        ++result.skipped;
        continue;
      }
      named.name = Trim(content.substr(0, cut));
      named.address = Trim(content.substr(cut + 1));
    }
    result.addresses.push_back(std::move(named));
  }
  return result;
}

std::string ImportedText(std::string_view bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) {
    return ValidUtf8(bytes.substr(kByteOrderMark.size()));
  }
  return IsUtf8(bytes) ? std::string(bytes) : FromGbk(bytes);
}

AddressReading ReadGivenAddress(std::string_view text) {
  if (!net::IsCurlCommand(text)) {
    return {GivenAddress{std::string(text), {}}, {}};
  }
  net::CurlCommandReading reading = net::ReadCurlCommand(text);
  if (!reading.command) {
    return {std::nullopt, ConcatText("无法读取 curl 命令：", reading.error)};
  }
  return {GivenAddress{std::move(reading.command->url), std::move(reading.command->headers)}, {}};
}

}  // namespace vantrel
