// Request headers and cookie jars: the input's NUL-separated pieces are a header block, an
// address, a user, a password, an old cookie jar and a response header block (a missing
// piece is empty; the first byte of the input picks the method). Nothing may crash, and what
// the headers say of each result holds: default headers are appended after the block; the
// title-cased block keeps only lines with a colon; the proxy value is "Basic " and the base64
// of user:password (RFC 7617 section 2, RFC 4648 section 4); a merged jar holds no item
// ending in "=deleted" and no item twice. Lines and items are cut as the program cuts GBK
// texts (SplitText, FindText), so a separator never starts inside a two-byte character.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "http/cookies.h"
#include "http/headers.h"
#include "http/request_object.h"
#include "runtime/text.h"

namespace {

// Counts the headers it is given and ignores every other call.
class HeaderSink final : public vantrel::RequestObject {
 public:
  std::size_t headers = 0;

  void SetTimeouts(int, int, int, int) override {}
  void SetProxy(int, const vantrel::Text&) override {}
  void Open(const vantrel::Text&, const vantrel::Text&, bool) override {}
  void Option(int, int) override {}
  void SetCredentials(const vantrel::Text&, const vantrel::Text&, int) override {}
  // The object itself refuses names and values it cannot send (request_object.h).
  void SetRequestHeader(const vantrel::Text&, const vantrel::Text&) override { ++headers; }
  void Send(const vantrel::Text&) override {}
  void Send(const vantrel::Bytes&) override {}
  void SetBodySink(vantrel::BodySink) override {}
  void SetAbortCheck(vantrel::AbortCheck) override {}
  vantrel::Bytes ResponseBody() override { return {}; }
  vantrel::Text GetAllResponseHeaders() override { return {}; }
  int Status() override { return 0; }
  bool Complete() override { return false; }
};

// RFC 4648 section 4, with padding.
std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = 0;
    const std::size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
    for (std::size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      encoded.push_back(j <= count ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=');
    }
  }
  return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> pieces =
      vantrel::fuzz::SplitAt(vantrel::fuzz::AsText(data, size), '\0');
  const auto piece = [&](std::size_t i) {
    return i < pieces.size() ? std::string(pieces[i]) : std::string();
  };
  const std::string block = piece(0);
  const std::string url = piece(1);
  const std::string user = piece(2);
  const std::string password = piece(3);
  const std::string oldJar = piece(4);
  const std::string responseHeaders = piece(5);
  const int method = size > 0 ? data[0] % 3 : 0;

  const std::string withDefaults = vantrel::AppendDefaultHeaders(block, method, url);
  VANTREL_FUZZ_CHECK(withDefaults.starts_with(block));

  const std::string titled = vantrel::TitleCaseHeaderNames(withDefaults);
  if (!titled.empty()) {
    for (const std::string& line : vantrel::SplitText(titled, "\r\n")) {
      VANTREL_FUZZ_CHECK(vantrel::FindText(line, ":") != -1);
    }
  }
  for (const std::string& line : vantrel::SplitText(block, "\r\n")) {
    const std::string name = vantrel::HeaderName(line);
    const std::string value = vantrel::HeaderValue(line);
    if (vantrel::FindText(line, ":") == -1) {
      VANTREL_FUZZ_CHECK(name.empty() && value.empty());
    }
  }
  HeaderSink sink;
  vantrel::ApplyHeaders(block, sink);
  vantrel::ApplyHeaders(withDefaults, sink);

  VANTREL_FUZZ_CHECK(vantrel::BasicProxyAuthorization(user, password) ==
                     "Basic " + Base64(user + ":" + password));

  (void)vantrel::CleanCookieJar(oldJar);
  const std::string collected = vantrel::CollectResponseCookies(responseHeaders);
  const std::string merged = vantrel::MergeCookieJars(vantrel::CleanCookieJar(oldJar), collected);
  if (!merged.empty()) {
    std::set<std::string> items;
    for (const std::string& item : vantrel::SplitText(merged, "; ")) {
      VANTREL_FUZZ_CHECK(!item.ends_with("=deleted"));
      VANTREL_FUZZ_CHECK(items.insert(item).second);
    }
  }
  return 0;
}
