#include "http/headers.h"

#include <openssl/evp.h>

#include <string>

namespace vantrel {
namespace {

constexpr char kLineBreak[] = "\r\n";

struct DefaultHeader {
  const char* probe;
  const char* line;
};

constexpr DefaultHeader kDefaultHeaders[] = {
    {"Accept:", "\r\nAccept: */*"},
    {"Referer:", nullptr},  // the request address follows
    {"Accept-Language:", "\r\nAccept-Language: zh-cn"},
    {"User-Agent:", "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"},
};

void UpperFirstAsciiLetter(Text& word) {
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') {
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
  }
}

}  // namespace

Text AppendDefaultHeaders(const Text& block, int method, const Text& url) {
  // Each probe looks anywhere in the block as extended so far, so "X-Referer: a" counts as a
  // Referer header.
  Text result = block;
  for (const DefaultHeader& header : kDefaultHeaders) {
    if (FindText(result, header.probe, {}, kIgnoreCase) == -1) {
      result += header.line != nullptr ? Text(header.line) : ConcatText("\r\nReferer: ", url);
    }
  }
  if (method == 1 && FindText(result, "Content-Type:", {}, kIgnoreCase) == -1) {
    result += "\r\nContent-Type: application/x-www-form-urlencoded";
  }
  return result;
}

Text TitleCaseHeaderNames(const Text& block) {
  Text result;
  for (const Text& line : SplitText(block, kLineBreak)) {
    const int colon = FindText(line, ":");
    if (colon == -1) {
      continue;
    }
    Text name = LeftText(line, colon - 1);
    if (FindText(name, "-") == -1) {
      UpperFirstAsciiLetter(name);
    } else {
      // SplitText yields no piece after a trailing "-", so the rebuilt name can be shorter;
      // the rest of the line is then taken from the old line by length, which keeps the "-".
      Text rebuilt;
      bool first = true;
      for (Text piece : SplitText(name, "-")) {
        UpperFirstAsciiLetter(piece);
        rebuilt += first ? piece : "-" + piece;
        first = false;
      }
      name = rebuilt;
    }
    result += name + RightText(line, TextLength(line) - TextLength(name)) + kLineBreak;
  }
  if (!result.empty()) {
    result.resize(result.size() - 2);
  }
  return result;
}

Text HeaderName(const Text& line) {
  const int colon = FindText(line, ":");
  return colon == -1 ? Text() : TrimBlanks(LeftText(line, colon - 1));
}

Text HeaderValue(const Text& line) {
  const int colon = FindText(line, ":");
  return colon == -1 ? Text() : TrimBlanks(RightText(line, TextLength(line) - colon));
}

void ApplyHeaders(const Text& block, RequestObject& object) {
  if (FindText(block, kLineBreak) == -1) {
    if (FindText(block, ":") != -1) {
      object.SetRequestHeader(HeaderName(block), HeaderValue(block));
    }
    return;
  }
  for (const Text& line : SplitText(block, kLineBreak)) {
    if (line.empty() || FindText(line, ":") == -1) {
      continue;
    }
    const Text name = HeaderName(line);
    const Text value = HeaderValue(line);
    // The original object manages the connection itself and refuses this header.
    if (name == "Connection" && value == "keep-alive") {
      continue;
    }
    object.SetRequestHeader(name, value);
  }
}

Text BasicProxyAuthorization(const Text& user, const Text& password) {
  const Text plain = ConcatText(user, ":", password);
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(plain.data()),
                                     static_cast<int>(plain.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return "Basic " + encoded;
}

}  // namespace vantrel
