#include "playlist/url.h"
#include "base/text.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {
namespace {

// An absolute address taken apart (RFC 3986 section 3) and written the way the task
// manifests have always stored it. The views point into the caller's text.
struct Address {
  std::string_view scheme;
  std::string authority;
  std::string path;
  std::string_view query;
  std::string_view fragment;
};

// A reference taken apart after RFC 3986 appendix B; "?" and "#" mark a query or fragment
// that is present even when empty.
struct Reference {
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsControlByte(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

bool HasControlByte(std::string_view text) {
  for (const char c : text) {
    if (IsControlByte(c)) {
      return true;
    }
  }
  return false;
}

// RFC 3986 section 3.1: a scheme is a letter followed by letters, digits, "+", "-" and ".",
// ended by ":" before any "/", "?" or "#". The scheme without its ":", none when there is none.
std::optional<std::string_view> SchemeOf(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAsciiLetter(text[0])) {
    return std::nullopt;
  }
  for (const char c : text.substr(1, colon - 1)) {
    if (!IsAsciiLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  return text.substr(0, colon);
}

// The scheme in lower case when it is http or https, none otherwise.
std::optional<std::string_view> HttpScheme(std::string_view scheme) {
  if (EqualsIgnoringCase(scheme, "http")) {
    return "http";
  }
  if (EqualsIgnoringCase(scheme, "https")) {
    return "https";
  }
  return std::nullopt;
}

// A host of one to four dotted numbers (decimal, "0x" hex or "0" octal) is an IPv4 address,
// as the resolvers read it (inet_aton); it is written as four decimal numbers.
bool AppendIpv4Address(std::string_view host, std::string& out) {
  std::uint64_t numbers[4] = {0, 0, 0, 0};
  int last = 0;
  std::size_t i = 0;
  while (true) {
    if (i >= host.size() || !IsDigit(host[i])) {
      return false;
    }
    int radix = 10;
    if (host[i] == '0') {
      radix = 8;
      if (i + 2 < host.size() && (host[i + 1] == 'x' || host[i + 1] == 'X') &&
          HexDigitValue(host[i + 2]) >= 0) {
        radix = 16;
        i += 2;
      }
    }
    std::uint64_t value = 0;
    for (; i < host.size(); ++i) {
      const int digit = HexDigitValue(host[i]);
      if (digit < 0 || digit >= radix) {
        break;
      }
      value = value * radix + digit;
      if (value > 0xFFFFFFFF) {
        return false;
      }
    }
    numbers[last] = value;
    if (i == host.size()) {
      break;
    }
    if (host[i] != '.' || last == 3) {
      return false;
    }
    ++last;
    ++i;
  }
  // The last number fills the bytes the others leave.
  const int lastBits = 8 * (4 - last);
  if (lastBits < 32 && numbers[last] >> lastBits != 0) {
    return false;
  }
  std::uint32_t address = static_cast<std::uint32_t>(numbers[last]);
  for (int k = 0; k < last; ++k) {
    if (numbers[k] > 0xFF) {
      return false;
    }
    address |= static_cast<std::uint32_t>(numbers[k]) << (24 - 8 * k);
  }
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) {
      out += '.';
    }
  }
  return true;
}

// "[address]" or "[address%25zone]" (RFC 6874). The address is written in the short form of
// RFC 5952 only when that is shorter, so an address already stored keeps its form.
bool AppendIpv6Address(std::string_view host, std::string& out) {
  if (host.size() < 4) {
    return false;
  }
  const std::string_view inside = host.substr(1, host.size() - 2);
  const std::size_t end =
      std::min(inside.find_first_not_of("0123456789abcdefABCDEF:."), inside.size());
  const std::string_view address = inside.substr(0, end);
  std::string_view zone;
  if (end < inside.size()) {
    if (inside[end] != '%') {
      return false;
    }
    zone = inside.substr(end + 1);
    // "%25" is the percent sign written as RFC 6874 asks; a bare "%" is taken too.
    if (zone.size() > 2 && zone.starts_with("25")) {
      zone.remove_prefix(2);
    }
    if (zone.empty() || zone.size() > 15) {
      return false;
    }
  }
  char text[64] = {};
  unsigned char bytes[16];
  if (address.size() >= sizeof(text)) {
    return false;
  }
  address.copy(text, address.size());
  if (inet_pton(AF_INET6, text, bytes) != 1) {
    return false;
  }
  char shortText[INET6_ADDRSTRLEN];
  const bool shorter = inet_ntop(AF_INET6, bytes, shortText, sizeof(shortText)) != nullptr &&
                       std::string_view(shortText).size() < address.size();
  out += '[';
  out += shorter ? std::string_view(shortText) : address;
  if (!zone.empty()) {
    out += "%25";
    out += zone;
  }
  out += ']';
  return true;
}

// A registered name is percent-decoded, since that is the name looked up; a "%" left over is
// written "%25" so that reading the address again gives the same name.
bool AppendHostName(std::string_view host, std::string& out) {
  if (AppendIpv4Address(host, out)) {
    return true;
  }
  std::string name;
  name.reserve(host.size());
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '%' && i + 2 < host.size() && HexDigitValue(host[i + 1]) >= 0 &&
        HexDigitValue(host[i + 2]) >= 0) {
      name += static_cast<char>(HexDigitValue(host[i + 1]) * 16 + HexDigitValue(host[i + 2]));
      i += 2;
    } else {
      name += host[i];
    }
  }
  // Delimiters, spaces and control bytes name no host, encoded or not. A DEL is let through
  // here, as a base address names the host only when a relative reference is resolved, and
  // refused in the result.
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view(" /:#?!@{}[]\\$'\"^`*<>=;,+&()").find(c) != std::string_view::npos) {
      return false;
    }
  }
  if (AppendIpv4Address(name, out)) {
    return true;
  }
  for (const char c : name) {
    if (c == '%') {
      out += "%25";
    } else {
      out += c;
    }
  }
  return true;
}

// userinfo "@" host ":" port (RFC 3986 section 3.2), with the host normalised and the port
// written without leading zeros; an empty port is the default one and is left out.
bool AppendAuthority(std::string_view authority, std::string& out) {
  const std::size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    out += authority.substr(0, at + 1);
    authority.remove_prefix(at + 1);
  }
  std::size_t hostEnd = authority.find(':');
  if (!authority.empty() && authority.front() == '[') {
    hostEnd = authority.find(']');
    if (hostEnd == std::string_view::npos) {
      return false;
    }
    ++hostEnd;
    if (hostEnd < authority.size() && authority[hostEnd] != ':') {
      return false;
    }
  }
  const std::string_view host = authority.substr(0, hostEnd);
  std::string_view port;
  if (hostEnd < authority.size()) {
    port = authority.substr(hostEnd + 1);
  }
  if (host.empty()) {
    return false;
  }
  if (!(host.front() == '[' ? AppendIpv6Address(host, out) : AppendHostName(host, out))) {
    return false;
  }
  if (port.empty()) {
    return true;
  }
  std::uint32_t number = 0;
  for (const char c : port) {
    if (!IsDigit(c)) {
      return false;
    }
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
    if (number > 0xFFFF) {
      return false;
    }
  }
  out += ':';
  out += std::to_string(number);
  return true;
}

// Drops the last segment of the output path and the "/" before it.
void DropLastSegment(std::string& path) {
  const std::size_t slash = path.rfind('/');
  path.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      DropLastSegment(output);
    } else if (input == "/..") {
      input = "/";
      DropLastSegment(output);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const std::size_t end = std::min(input.find('/', 1), input.size());
      output += input.substr(0, end);
      input.remove_prefix(end);
    }
  }
  return output;
}

Reference SplitReference(std::string_view text) {
  Reference reference;
  const std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    reference.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  const std::size_t question = text.find('?');
  if (question != std::string_view::npos) {
    reference.query = text.substr(question + 1);
    text = text.substr(0, question);
  }
  reference.path = text;
  return reference;
}

// An absolute http(s) address. One to three slashes may stand before the host, as the
// browsers take them; an address without a host names nothing to fetch (RFC 9110 section
// 4.2.1).
std::optional<Address> ParseAddress(std::string_view text, std::string_view scheme) {
  Address address;
  address.scheme = scheme;
  text.remove_prefix(text.find(':') + 1);
  const std::size_t slashes = std::min(text.find_first_not_of('/'), text.size());
  if (slashes < 1 || slashes > 3) {
    return std::nullopt;
  }
  text.remove_prefix(slashes);
  const std::size_t authorityEnd = std::min(text.find_first_of("/?#"), text.size());
  if (!AppendAuthority(text.substr(0, authorityEnd), address.authority)) {
    return std::nullopt;
  }
  const Reference rest = SplitReference(text.substr(authorityEnd));
  address.path = RemoveDotSegments(rest.path);
  if (address.path.empty()) {
    address.path = "/";
  }
  address.query = rest.query.value_or(std::string_view());
  address.fragment = rest.fragment.value_or(std::string_view());
  return address;
}

// Where percent-encoding of a network-path reference starts: the host is left as it is, up to
// the first "/" or "?", or, when the reference holds another "//", the first after that.
std::size_t HostEnd(std::string_view text) {
  const std::size_t doubleSlash = text.find("//");
  const std::size_t start = doubleSlash == std::string_view::npos ? 0 : doubleSlash + 2;
  return std::min(text.find_first_of("/?", start), text.size());
}

// A space and the bytes of a UTF-8 character are no URI characters (RFC 3986 section 2):
// they are percent-encoded with lower-case hex, and a space after a "?" becomes "+", the
// form stored task manifests hold.
void AppendEncoded(std::string_view text, std::string& out) {
  bool inQuery = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '?') {
      inQuery = true;
    }
    if (c == ' ') {
      out += inQuery ? "+" : "%20";
    } else if (byte >= 0x80) {
      out += '%';
      AppendHexByte(out, byte, HexLetters::kLower);
    } else {
      out += c;
    }
  }
}

// The text with what follows start percent-encoded; storage holds it when anything changes.
std::string_view EncodedFrom(std::string_view text, std::size_t start, std::string& storage) {
  const std::string_view tail = text.substr(start);
  if (std::none_of(tail.begin(), tail.end(),
                   [](char c) { return c == ' ' || static_cast<unsigned char>(c) >= 0x80; })) {
    return text;
  }
  storage.reserve(text.size() * 3);
  storage.assign(text.substr(0, start));
  AppendEncoded(tail, storage);
  return storage;
}

// RFC 3986 section 5.2.3 in the form task manifests hold: the reference's leading "./" (once)
// and "../" climb from the base's directory, and the rest is joined to where they lead with
// at most one "/": ".//x" names "x" in the base's directory and "./?q" the directory itself
// without its last "/". The reference's query and fragment stay on the result.
std::string MergePaths(std::string_view basePath, std::string_view reference) {
  if (reference.starts_with("./")) {
    reference.remove_prefix(2);
  }
  int levels = 0;
  while (reference.starts_with("../")) {
    reference.remove_prefix(3);
    ++levels;
  }
  // The directory below the root, none when the base sits in the root.
  const std::size_t lastSlash = basePath.rfind('/');
  std::optional<std::string_view> directory;
  if (lastSlash != 0 && lastSlash != std::string_view::npos) {
    directory = basePath.substr(1, lastSlash - 1);
  }
  for (; directory && levels > 0; --levels) {
    const std::size_t slash = directory->rfind('/');
    if (slash == std::string_view::npos) {
      directory = std::string_view();
      break;
    }
    directory = directory->substr(0, slash);
  }
  std::string merged;
  merged.reserve(basePath.size() + reference.size() + 2);
  if (directory) {
    merged += '/';
    merged += *directory;
  }
  if (!reference.starts_with('/') && !reference.starts_with('?') &&
      !(directory && directory->empty())) {
    merged += '/';
  }
  merged += reference;
  return merged;
}

// RFC 3986 section 5.2.2 for a reference without scheme and authority; the target's views may
// point into storage.
Address ResolvePath(Address base, std::string_view text, std::string& storage) {
  const bool relativePath = text.front() != '/' && text.front() != '?' && text.front() != '#';
  if (relativePath) {
    storage = MergePaths(base.path, text);
    text = storage;
  }
  const Reference reference = SplitReference(text);
  if (relativePath || !reference.path.empty()) {
    base.path = RemoveDotSegments(reference.path);
    if (base.path.empty()) {
      base.path = "/";
    }
    base.query = reference.query.value_or(std::string_view());
  } else if (reference.query) {
    base.query = *reference.query;
  }
  base.fragment = reference.fragment.value_or(std::string_view());
  return base;
}

std::string Compose(const Address& address) {
  std::string text;
  text.reserve(address.scheme.size() + 3 + address.authority.size() + address.path.size() +
               address.query.size() + address.fragment.size() + 2);
  text += address.scheme;
  text += "://";
  text += address.authority;
  text += address.path;
  // An empty query or fragment is dropped, as stored addresses have them.
  if (!address.query.empty()) {
    text += '?';
    text += address.query;
  }
  if (!address.fragment.empty()) {
    text += '#';
    text += address.fragment;
  }
  return text;
}

}  // namespace

std::string ResolveUrl(std::string_view base, std::string_view reference) {
  // An empty reference would name the playlist itself: nothing to fetch.
  if (reference.empty()) {
    return {};
  }
  const std::string nativeBase(base);
  const std::string nativeReference(reference);
  if (HasControlByte(nativeBase) || HasControlByte(nativeReference)) {
    return {};
  }
  // The program fetches only over HTTP: a base or a reference of another scheme (data:, skd:,
  // ...) names nothing to fetch.
  const std::optional<std::string_view> baseScheme = SchemeOf(nativeBase);
  const std::optional<std::string_view> baseHttpScheme =
      baseScheme ? HttpScheme(*baseScheme) : std::nullopt;
  if (!baseHttpScheme) {
    // A playlist file on this machine names what it holds by whole web addresses; nothing
    // relative to it is fetched.
    if (IsLocalPlaylistAddress(nativeBase) && SchemeOf(nativeReference) &&
        HttpScheme(*SchemeOf(nativeReference))) {
      return ResolveUrl(nativeReference, nativeReference);
    }
    return {};
  }
  // A reference is resolved only against an address that could be fetched.
  const std::optional<Address> baseAddress = ParseAddress(nativeBase, *baseHttpScheme);
  if (!baseAddress) {
    return {};
  }
  // The target's views may point into these.
  std::string encoded;
  std::string joined;
  std::optional<Address> target;
  const std::string_view text = nativeReference;
  if (const std::optional<std::string_view> scheme = SchemeOf(text)) {
    const std::optional<std::string_view> httpScheme = HttpScheme(*scheme);
    if (!httpScheme) {
      return {};
    }
    target = ParseAddress(text, *httpScheme);
  } else if (text.starts_with("//")) {
    joined =
        ConcatText(*baseHttpScheme, ":", EncodedFrom(text, 2 + HostEnd(text.substr(2)), encoded));
    target = ParseAddress(joined, *baseHttpScheme);
  } else {
    // A fragment alone is kept as written: it never leaves this program.
    target = ResolvePath(*baseAddress, text.front() == '#' ? text : EncodedFrom(text, 0, encoded),
                         joined);
  }
  if (!target) {
    return {};
  }
  const std::string result = Compose(*target);
  if (HasControlByte(result)) {
    return {};
  }
  return result;
}

bool IsPlaylistAddress(std::string_view address) {
  // "http", then at least one byte, then "m3u8", in any letter case.
  const std::string lower = ToLower(address);
  const std::size_t scheme = lower.find("http");
  return scheme != std::string::npos && lower.find("m3u8", scheme + 5) != std::string::npos;
}

std::string LocalPlaylistPath(std::string_view address) {
  return IsLocalPlaylistAddress(address)
             ? PercentDecoded(address.substr(std::string_view("file://").size()))
             : std::string();
}

std::string LocalFileUnreadable(std::string_view path) {
  return ConcatText("无法读取本地文件：", ControlBytesEscaped(path));
}

bool IsLocalPlaylistAddress(std::string_view address) {
  constexpr std::string_view kScheme = "file:///";
  return address.size() > kScheme.size() && StartsWithIgnoringCase(address, kScheme) &&
         std::none_of(address.begin(), address.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

}  // namespace vantrel
