#include "queue/address_lines.h"

#include <algorithm>

#include "net/curl_command.h"
#include "runtime/encoding.h"
#include "runtime/lines.h"

namespace vantrel {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
         });
}

std::string_view TrimLine(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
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
    const std::string_view content = TrimLine(line.content);
    if (content.empty()) {
      continue;
    }
    NamedAddress named;
    if (IsWebAddress(content)) {
      named.address = Text(content);
    } else {
      // The name ends at the first tab, else at the first comma an address follows.
      std::size_t cut = content.find('\t');
      if (cut == std::string_view::npos) {
        cut = content.find(',');
        while (cut != std::string_view::npos && !IsWebAddress(TrimLine(content.substr(cut + 1)))) {
          cut = content.find(',', cut + 1);
        }
      }
      if (cut == std::string_view::npos || !IsWebAddress(TrimLine(content.substr(cut + 1)))) {
        ++result.skipped;
        continue;
      }
      named.name = Text(TrimLine(content.substr(0, cut)));
      named.address = Text(TrimLine(content.substr(cut + 1)));
    }
    result.addresses.push_back(std::move(named));
  }
  return result;
}

Text TextFileAsGbk(std::string_view bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) {
    return FromUtf8(bytes.substr(kByteOrderMark.size()));
  }
  return IsUtf8(bytes) ? FromUtf8(bytes) : Text(bytes);
}

AddressReading ReadGivenAddress(std::string_view text) {
  if (!net::IsCurlCommand(text)) {
    return {GivenAddress{Text(text), {}}, {}};
  }
  net::CurlCommandReading reading = net::ReadCurlCommand(ToUtf8(text));
  if (!reading.command) {
    return {std::nullopt, ConcatText(FromUtf8("无法读取 curl 命令："), FromUtf8(reading.error))};
  }
  return {GivenAddress{FromUtf8(reading.command->url), std::move(reading.command->headers)}, {}};
}

}  // namespace vantrel
