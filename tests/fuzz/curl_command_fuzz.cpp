// Browser "Copy as cURL" text: the input is the command's UTF-8 bytes. Nothing may crash, and
// reading stays linear in the input's length (thousands of -H run in milliseconds). A command
// read has an http or https address with no blank or control byte (RFC 3986) and header fields
// whose names are tokens and whose values are field values (RFC 9110 sections 5.6.2 and 5.5),
// each read back the same by ReadHeaderLine, one per name, none of those curl_command.h leaves
// out. The shell shape comes from the outer syntax: a text with no caret before its first single
// quote is bash's. Secrets: a bash command with a cookie and a -u appended never quotes either
// value (nor the Basic credentials, RFC 4648 base64) in an error; read, it sends exactly those
// Basic credentials and ends its Cookie with that cookie.

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/curl_command.h"
#include "net/header_fields.h"
#include "net/shell_words.h"

namespace {

using vantrel::fuzz::AsciiLower;
using vantrel::fuzz::StartsWithIgnoringCase;

constexpr std::string_view kAppended = "  -H 'Cookie: k=SECRETVALUE' -u 'user:PASSWORDVALUE'";
constexpr std::string_view kCookieValue = "SECRETVALUE";
constexpr std::string_view kPassword = "PASSWORDVALUE";
constexpr std::string_view kUserAndPassword = "user:PASSWORDVALUE";

// Reading the 100 KB kept input of 9000 -H takes tens of milliseconds in a sanitizer build;
// a quadratic reading took seconds.
constexpr double kFixedSeconds = 1.0;
constexpr double kSecondsPerByte = 10e-6;

// RFC 4648 section 4, with padding.
std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      const std::uint32_t byte =
          i + j < bytes.size() ? static_cast<unsigned char>(bytes[i + j]) : 0;
      group = (group << 8) | byte;
    }
    const std::size_t characters = bytes.size() - i >= 3 ? 4 : bytes.size() - i + 1;
    for (std::size_t j = 0; j < 4; ++j) {
      encoded += j < characters ? kAlphabet[(group >> (18 - 6 * j)) & 63] : '=';
    }
  }
  return encoded;
}

// RFC 9110 section 5.6.2.
bool IsHttpToken(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alphanumeric && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// RFC 9110 section 5.5: visible bytes (obs-text included), spaces and tabs, but none of these
// at either end.
bool IsHttpFieldValue(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      return false;
    }
  }
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  return value.empty() || (!isBlank(value.front()) && !isBlank(value.back()));
}

// The fields curl_command.h says are never taken from a command.
bool IsLeftOut(std::string_view name) {
  const std::string lower = AsciiLower(name);
  return lower == "accept-encoding" || lower == "host" || lower == "content-length" ||
         lower == "connection" || lower == "range" || lower.starts_with("if-");
}

bool HasBlankOrControlByte(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) {
      return true;
    }
  }
  return false;
}

void CheckCommand(const vantrel::net::CurlCommand& command) {
  VANTREL_FUZZ_CHECK(command.url.starts_with("http://") || command.url.starts_with("https://"));
  VANTREL_FUZZ_CHECK(!HasBlankOrControlByte(command.url));
  std::set<std::string> names;
  for (const vantrel::net::HeaderField& field : command.headers) {
    VANTREL_FUZZ_CHECK(IsHttpToken(field.name));
    VANTREL_FUZZ_CHECK(IsHttpFieldValue(field.value));
    VANTREL_FUZZ_CHECK(vantrel::net::ReadHeaderLine(field.name + ": " + field.value) == field);
    VANTREL_FUZZ_CHECK(!IsLeftOut(field.name));
    VANTREL_FUZZ_CHECK(names.insert(AsciiLower(field.name)).second);
  }
}

void CheckReading(const vantrel::net::CurlCommandReading& reading) {
  VANTREL_FUZZ_CHECK(reading.command.has_value() == reading.error.empty());
  if (reading.command) {
    CheckCommand(*reading.command);
  }
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// curl_command.h's rule: after blanks and byte order marks, the word curl or curl.exe in any
// case, then a blank or the end.
bool StartsWithCurlWord(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  while (!text.empty() && (IsBlank(text.front()) || text.starts_with(kByteOrderMark))) {
    text.remove_prefix(IsBlank(text.front()) ? 1 : kByteOrderMark.size());
  }
  for (const std::string_view word : {std::string_view("curl"), std::string_view("curl.exe")}) {
    if (StartsWithIgnoringCase(text, word) &&
        (text.size() == word.size() || IsBlank(text[word.size()]))) {
      return true;
    }
  }
  return false;
}

// A caret means cmd only outside single quotes, so a caret that first appears after a single
// quote cannot make the text cmd's.
bool HasNoCaretBeforeFirstSingleQuote(std::string_view text) {
  return text.find('^') == std::string_view::npos || text.find('\'') < text.find('^');
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The input with a cookie and Basic credentials appended, when bash reads the input whole (two
// spaces, so that a trailing backslash escapes only one of them).
void CheckSecrets(std::string_view input) {
  const std::string combined = std::string(input) + std::string(kAppended);
  // The reader decides the shell after making each CR LF a LF.
  if (vantrel::net::ShellOf(vantrel::net::WithLineFeeds(combined)) != vantrel::net::Shell::kBash ||
      !vantrel::net::SplitBashWords(input).error.empty()) {
    return;
  }
  const vantrel::net::CurlCommandReading reading = vantrel::net::ReadCurlCommand(combined);
  CheckReading(reading);
  const std::string credentials = Base64(kUserAndPassword);
  if (!reading.command) {
    // An error may quote the input's own words, so an input that holds a marker proves nothing.
    const bool inputHoldsMarker =
        Contains(input, kCookieValue) || Contains(input, kPassword) || Contains(input, credentials);
    VANTREL_FUZZ_CHECK(inputHoldsMarker || !Contains(reading.error, kCookieValue));
    VANTREL_FUZZ_CHECK(inputHoldsMarker || !Contains(reading.error, kPassword));
    VANTREL_FUZZ_CHECK(inputHoldsMarker || !Contains(reading.error, credentials));
    return;
  }
  // Nothing follows the appended options, so they are the last word on both fields.
  const vantrel::net::HeaderField* authorization = reading.command->headers.Find("Authorization");
  VANTREL_FUZZ_CHECK(authorization != nullptr && authorization->value == "Basic " + credentials);
  const vantrel::net::HeaderField* cookie = reading.command->headers.Find("Cookie");
  VANTREL_FUZZ_CHECK(cookie != nullptr && cookie->value.ends_with("k=SECRETVALUE"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vantrel::fuzz::AsText(data, size);

  const double start = ThreadCpuSeconds();
  const vantrel::net::CurlCommandReading reading = vantrel::net::ReadCurlCommand(input);
  const double seconds = ThreadCpuSeconds() - start;
  VANTREL_FUZZ_CHECK(seconds < kFixedSeconds + kSecondsPerByte * static_cast<double>(size));
  CheckReading(reading);

  VANTREL_FUZZ_CHECK(vantrel::net::IsCurlCommand(input) == StartsWithCurlWord(input));
  if (HasNoCaretBeforeFirstSingleQuote(input)) {
    VANTREL_FUZZ_CHECK(vantrel::net::ShellOf(input) == vantrel::net::Shell::kBash);
  }
  CheckSecrets(input);
  return 0;
}
