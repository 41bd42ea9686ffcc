#include "net/curl_command.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "net/shell_words.h"

namespace vantrel::net {
namespace {

using Words = std::vector<std::string>;

// What an option does to the request we will make.
enum class Effect {
  kIgnore,
  kUrl,
  kHeader,
  kCookie,
  kUserAgent,
  kReferer,
  kUser,
  kMethod,
  kHead,
  kBody,
  kRange,
};

struct Option {
  char shortName;  // 0: long name only
  std::string_view longName;
  bool takesArgument;
  Effect effect;
};

constexpr Option kOptions[] = {
    {'H', "header", true, Effect::kHeader},
    {'b', "cookie", true, Effect::kCookie},
    {'A', "user-agent", true, Effect::kUserAgent},
    {'e', "referer", true, Effect::kReferer},
    {'u', "user", true, Effect::kUser},
    {0, "url", true, Effect::kUrl},
    {'X', "request", true, Effect::kMethod},
    {'I', "head", false, Effect::kHead},
    {'d', "data", true, Effect::kBody},
    {0, "data-raw", true, Effect::kBody},
    {0, "data-binary", true, Effect::kBody},
    {0, "data-ascii", true, Effect::kBody},
    {0, "data-urlencode", true, Effect::kBody},
    {0, "json", true, Effect::kBody},
    {'F', "form", true, Effect::kBody},
    {0, "form-string", true, Effect::kBody},
    {'T', "upload-file", true, Effect::kBody},
    {'r', "range", true, Effect::kRange},
    // Flags about curl's own output, transport or TLS checks: nothing we send changes.
    {0, "compressed", false, Effect::kIgnore},
    {'s', "silent", false, Effect::kIgnore},
    {'S', "show-error", false, Effect::kIgnore},
    {'L', "location", false, Effect::kIgnore},
    {0, "location-trusted", false, Effect::kIgnore},
    {'k', "insecure", false, Effect::kIgnore},
    {'i', "include", false, Effect::kIgnore},
    {'v', "verbose", false, Effect::kIgnore},
    {'g', "globoff", false, Effect::kIgnore},
    {'G', "get", false, Effect::kIgnore},
    {'0', "http1.0", false, Effect::kIgnore},
    {0, "http1.1", false, Effect::kIgnore},
    {0, "http2", false, Effect::kIgnore},
    {0, "http2-prior-knowledge", false, Effect::kIgnore},
    {0, "http3", false, Effect::kIgnore},
    {'1', "tlsv1", false, Effect::kIgnore},
    {0, "tlsv1.0", false, Effect::kIgnore},
    {0, "tlsv1.1", false, Effect::kIgnore},
    {0, "tlsv1.2", false, Effect::kIgnore},
    {0, "tlsv1.3", false, Effect::kIgnore},
    {'f', "fail", false, Effect::kIgnore},
    {'N', "no-buffer", false, Effect::kIgnore},
    {0, "path-as-is", false, Effect::kIgnore},
    {0, "ssl-no-revoke", false, Effect::kIgnore},
    {0, "raw", false, Effect::kIgnore},
    {'#', "progress-bar", false, Effect::kIgnore},
    {'O', "remote-name", false, Effect::kIgnore},
    {'J', "remote-header-name", false, Effect::kIgnore},
    {'4', "ipv4", false, Effect::kIgnore},
    {'6', "ipv6", false, Effect::kIgnore},
    {0, "no-keepalive", false, Effect::kIgnore},
    // Options whose argument is about curl's own output, limits or connection.
    {'o', "output", true, Effect::kIgnore},
    {'m', "max-time", true, Effect::kIgnore},
    {0, "connect-timeout", true, Effect::kIgnore},
    {0, "retry", true, Effect::kIgnore},
    {0, "retry-delay", true, Effect::kIgnore},
    {0, "max-redirs", true, Effect::kIgnore},
    {'w', "write-out", true, Effect::kIgnore},
    {'x', "proxy", true, Effect::kIgnore},
    {'U', "proxy-user", true, Effect::kIgnore},
    {0, "resolve", true, Effect::kIgnore},
    {0, "cacert", true, Effect::kIgnore},
    {0, "capath", true, Effect::kIgnore},
    {'E', "cert", true, Effect::kIgnore},
    {0, "key", true, Effect::kIgnore},
    {0, "limit-rate", true, Effect::kIgnore},
    {0, "interface", true, Effect::kIgnore},
};

struct Gathered {
  Words addresses;
  HeaderFields headers;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kOnlyGet[] = "只支持 GET 请求：";
constexpr char kUnknownOption[] = "不认识的 curl 选项：";

std::string_view SkipLeadingBlanks(std::string_view text) {
  while (!text.empty()) {
    if (text.starts_with(kByteOrderMark)) {
      text.remove_prefix(kByteOrderMark.size());
    } else if (std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos) {
      text.remove_prefix(1);
    } else {
      break;
    }
  }
  return text;
}

bool IsCurlWord(std::string_view word) {
  return EqualsIgnoringCase(word, "curl") || EqualsIgnoringCase(word, "curl.exe");
}

// What an error may name of a faulty header line: up to the first blank, line break, '='
// or ';', so a cookie or password after it stays out of the log.
std::string NameForLog(std::string_view text) {
  return std::string(text.substr(0, text.find_first_of(" \t\r\n=;")));
}

// Fields that would break or mislead our own requests: we need identity bytes, ask for our own
// ranges, libcurl frames the message itself, and a conditional request may get an empty 304.
bool IsDroppedHeader(std::string_view name) {
  constexpr std::string_view kDropped[] = {"Accept-Encoding", "Host", "Content-Length",
                                           "Connection", "Range"};
  return StartsWithIgnoringCase(name, "If-") ||
         std::ranges::any_of(kDropped, [name](auto d) { return EqualsIgnoringCase(name, d); });
}

void AddField(HeaderFields& fields, HeaderField field) {
  if (!IsDroppedHeader(field.name)) {
    fields.SetJoiningCookies(std::move(field));
  }
}

// A line without a colon: curl's "Name;" sends Name with an empty value (curl puts a colon
// where the semicolon is); anything else is a mistake curl would drop without a word.
std::string AddEmptyField(std::string_view line, HeaderFields& fields) {
  const std::size_t semicolon = line.find(';');
  if (semicolon != std::string_view::npos && Trim(line.substr(semicolon + 1)).empty()) {
    if (std::optional<HeaderField> field =
            ReadHeaderLine(std::string(line.substr(0, semicolon)) + ":")) {
      AddField(fields, std::move(*field));
      return {};
    }
  }
  return "请求头缺少冒号：" + NameForLog(line);
}

// Every field, -H or not, is read by ReadHeaderLine, the rule the rest of the program uses.
std::string AddHeaderLine(std::string_view line, HeaderFields& fields) {
  // An HTTP/2 pseudo-header (":authority: host") that older browsers copied: not a field.
  if (line.starts_with(':')) {
    return {};
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return AddEmptyField(line, fields);
  }
  std::optional<HeaderField> field = ReadHeaderLine(line);
  if (!field) {
    const bool badValue = !IsFieldValue(line.substr(colon + 1));
    return (badValue ? "请求头的值含有控制字符：" : "请求头的名字不合规：") +
           NameForLog(line.substr(0, colon));
  }
  // curl reads "Name:" as "do not send your own Name", not as a field to send; an empty -A or
  // -e means the same.
  if (!field->value.empty()) {
    AddField(fields, std::move(*field));
  }
  return {};
}

// curl reads a -b argument without '=' as the name of a cookie file.
std::string AddCookie(std::string_view written, std::string_view data, HeaderFields& fields) {
  if (data.find('=') == std::string_view::npos) {
    return std::string(written) + " 给出的是 cookie 文件，不是 cookie：" + std::string(data);
  }
  return AddHeaderLine("Cookie: " + std::string(data), fields);
}

// RFC 4648 section 4, as Basic credentials are written (RFC 7617 section 2).
std::string Base64(std::string_view bytes) {
  std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  encoded.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return encoded;
}

// curl asks on the terminal for a password missing from -u; we cannot.
std::string AddBasicAuthorization(std::string_view written, std::string_view userAndPassword,
                                  HeaderFields& fields) {
  const std::size_t colon = userAndPassword.find(':');
  if (colon == std::string_view::npos) {
    return std::string(written) + " 没有给出密码";
  }
  return AddHeaderLine("Authorization: Basic " + Base64(userAndPassword), fields);
}

std::string ApplyOption(const Option& option, std::string_view written, std::string_view argument,
                        Gathered& gathered) {
  switch (option.effect) {
    case Effect::kIgnore:
      return {};
    case Effect::kUrl:
      gathered.addresses.emplace_back(argument);
      return {};
    case Effect::kHeader:
      return AddHeaderLine(argument, gathered.headers);
    case Effect::kCookie:
      return AddCookie(written, argument, gathered.headers);
    case Effect::kUserAgent:
      return AddHeaderLine("User-Agent: " + std::string(argument), gathered.headers);
    case Effect::kReferer:
      // curl's ";auto" asks it to set the Referer itself on redirects.
      if (argument.ends_with(";auto")) {
        argument.remove_suffix(std::string_view(";auto").size());
      }
      return AddHeaderLine("Referer: " + std::string(argument), gathered.headers);
    case Effect::kUser:
      return AddBasicAuthorization(written, argument, gathered.headers);
    case Effect::kMethod:
      return EqualsIgnoringCase(argument, "GET") ? std::string() : kOnlyGet + std::string(argument);
    case Effect::kHead:
      return std::string(kOnlyGet) + "HEAD";
    case Effect::kBody:
      return "curl 命令带有请求体（" + std::string(written) + "），无法下载";
    case Effect::kRange:
      // Entries are fetched whole or in the ranges the playlist names.
      return "curl 命令带有字节范围（" + std::string(written) + "），范围由本程序决定";
  }
  return {};
}

const Option* FindLongOption(std::string_view name) {
  const auto found = std::ranges::find(kOptions, name, &Option::longName);
  return found == std::end(kOptions) ? nullptr : found;
}

const Option* FindShortOption(char name) {
  const auto found = std::ranges::find(kOptions, name, &Option::shortName);
  return name == 0 || found == std::end(kOptions) ? nullptr : found;
}

// curl would give an option we do not know the next word when it wants an argument; since we
// cannot tell, it is refused before a plain word and taken as a flag before an option or the end.
std::string UnknownOption(std::string_view written, const Words& words, std::size_t index) {
  const bool beforePlainWord = index + 1 < words.size() && !words[index + 1].starts_with('-');
  return beforePlainWord ? kUnknownOption + std::string(written) : std::string();
}

std::string ApplyWithNextWord(const Option& option, std::string_view written, const Words& words,
                              std::size_t& index, Gathered& gathered) {
  if (index + 1 == words.size()) {
    return "curl 选项缺少参数：" + std::string(written);
  }
  return ApplyOption(option, written, words[++index], gathered);
}

std::string ReadLongOption(const Words& words, std::size_t& index, Gathered& gathered) {
  const std::string& word = words[index];
  const Option* option = FindLongOption(std::string_view(word).substr(2));
  if (option == nullptr) {
    return UnknownOption(word, words, index);
  }
  if (!option->takesArgument) {
    return ApplyOption(*option, word, {}, gathered);
  }
  return ApplyWithNextWord(*option, word, words, index, gathered);
}

// A cluster of one-letter options (-sSL); the first that takes an argument takes the rest of
// the word (-XGET) or, when there is no rest, the next word.
std::string ReadShortOptions(const Words& words, std::size_t& index, Gathered& gathered) {
  const std::string& word = words[index];
  for (std::size_t at = 1; at < word.size(); ++at) {
    const bool isAscii = static_cast<unsigned char>(word[at]) < 0x80;
    const std::string written = isAscii ? std::string{'-', word[at]} : word;
    const bool last = at + 1 == word.size();
    const Option* option = FindShortOption(word[at]);
    if (option == nullptr) {
      // The rest of the word may be its argument.
      return last ? UnknownOption(written, words, index) : kUnknownOption + written;
    }
    if (option->takesArgument) {
      return last ? ApplyWithNextWord(*option, written, words, index, gathered)
                  : ApplyOption(*option, written, std::string_view(word).substr(at + 1), gathered);
    }
    if (std::string error = ApplyOption(*option, written, {}, gathered); !error.empty()) {
      return error;
    }
  }
  return {};
}

std::string ReadWords(const Words& words, Gathered& gathered) {
  for (std::size_t index = 1; index < words.size(); ++index) {
    const std::string& word = words[index];
    std::string error;
    if (word.starts_with("--")) {
      error = ReadLongOption(words, index, gathered);
    } else if (word.size() > 1 && word.front() == '-') {
      error = ReadShortOptions(words, index, gathered);
    } else {
      gathered.addresses.push_back(word);
    }
    if (!error.empty()) {
      return error;
    }
  }
  return {};
}

// The address with its scheme in lower case; nothing unless the scheme is http or https.
std::optional<std::string> HttpAddress(std::string_view address) {
  const std::size_t end = address.find("://");
  if (end == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string scheme = ToLower(address.substr(0, end));
  if (scheme != "http" && scheme != "https") {
    return std::nullopt;
  }
  return scheme + std::string(address.substr(end));
}

CurlCommandReading Refusal(std::string error) {
  return {std::nullopt, std::move(error)};
}

}  // namespace

bool IsCurlCommand(std::string_view text) {
  const std::string_view rest = SkipLeadingBlanks(text);
  return IsCurlWord(rest.substr(0, rest.find_first_of(" \t\r\n")));
}

CurlCommandReading ReadCurlCommand(std::string_view command) {
  const std::string text = WithLineFeeds(SkipLeadingBlanks(command));
  const ShellWords split =
      ShellOf(text) == Shell::kCmd ? SplitCmdWords(text) : SplitBashWords(text);
  if (!split.error.empty()) {
    return Refusal(split.error);
  }
  if (split.words.empty() || !IsCurlWord(split.words.front())) {
    return Refusal("不是 curl 命令");
  }
  Gathered gathered;
  if (std::string error = ReadWords(split.words, gathered); !error.empty()) {
    return Refusal(std::move(error));
  }
  if (gathered.addresses.empty()) {
    return Refusal("curl 命令没有下载地址");
  }
  if (gathered.addresses.size() > 1) {
    return Refusal("curl 命令有两个地址");
  }
  // A blank or control byte is never in an address (RFC 3986); libcurl would refuse it.
  const auto isBlankOrControl = [](unsigned char c) { return c <= 0x20 || c == 0x7F; };
  if (std::ranges::any_of(gathered.addresses.front(), isBlankOrControl)) {
    return Refusal("下载地址含有空白或控制字符");
  }
  std::optional<std::string> url = HttpAddress(gathered.addresses.front());
  if (!url) {
    return Refusal("只支持 http 和 https 地址：" + gathered.addresses.front());
  }
  return {CurlCommand{std::move(*url), std::move(gathered.headers)}, {}};
}

}  // namespace vantrel::net
