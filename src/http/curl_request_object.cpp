#include "http/curl_request_object.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "runtime/encoding.h"

namespace vantrel {
namespace {

constexpr long kMaxRedirects = 10;
// Room for every worker thread of a large pool to put its connection back into the shared
// cache; curl's default of 5 would close most of them after each use.
constexpr long kMaxCachedConnections = 64;
// Reserving the announced length avoids regrowing the buffer; a server's claim is trusted only
// this far.
constexpr curl_off_t kMaxReserve = 256LL << 20;
// Byte lengths are ints throughout the program, so no body may be longer.
constexpr std::size_t kMaxBodyBytes = INT_MAX;

// Connections, DNS answers and TLS sessions shared by every handle of the process. curl calls
// the lock functions around each use of a shared part, from whichever thread runs a transfer.
struct SharedCache {
  CURLSH* handle = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedCache*>(self)->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedCache*>(self)->locks[data].unlock();
  }
};

// Made once, on first use, and kept for the life of the process: transfers may run on threads
// that outlive any owner that could tear it down.
SharedCache& Shared() {
  static SharedCache* const shared = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* cache = new SharedCache;
    cache->handle = curl_share_init();
    if (cache->handle != nullptr) {
      curl_share_setopt(cache->handle, CURLSHOPT_LOCKFUNC, &SharedCache::Lock);
      curl_share_setopt(cache->handle, CURLSHOPT_UNLOCKFUNC, &SharedCache::Unlock);
      curl_share_setopt(cache->handle, CURLSHOPT_USERDATA, cache);
      curl_share_setopt(cache->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      curl_share_setopt(cache->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(cache->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return cache;
  }();
  return *shared;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// RFC 9110 section 5.6.2.
bool IsToken(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Addresses may hold spaces or non-ASCII characters (UTF-8 here); they are percent-encoded as a
// browser would, so that curl sends a valid request line. Control bytes are encoded as well,
// so nothing in an address can end the request line.
std::string EscapeUrl(std::string_view url) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// True for an absolute http or https address that curl can parse.
bool IsAcceptedUrl(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) {
    return false;
  }
  bool accepted = false;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
      accepted = EqualsIgnoringCase(scheme, "http") || EqualsIgnoringCase(scheme, "https");
      curl_free(scheme);
    }
  }
  curl_url_cleanup(parsed);
  return accepted;
}

// HTTP/2 and HTTP/3 send header names in lower case; HTTP/1.1 servers conventionally
// capitalise each dash-separated word, and the cookie rules look for "Set-Cookie" exactly.
void CapitaliseHeaderName(std::string& line) {
  const std::size_t colon = line.find(':');
  bool wordStart = true;
  for (std::size_t i = 0; i < colon && i < line.size(); ++i) {
    if (wordStart && line[i] >= 'a' && line[i] <= 'z') {
      line[i] = static_cast<char>(line[i] - 'a' + 'A');
    }
    wordStart = line[i] == '-';
  }
}

int ParseStatus(std::string_view statusLine) {
  const std::size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) {
    return 0;
  }
  int status = 0;
  for (std::size_t i = space + 1; i < statusLine.size() && i < space + 4; ++i) {
    if (statusLine[i] < '0' || statusLine[i] > '9') {
      return 0;
    }
    status = status * 10 + (statusLine[i] - '0');
  }
  return status;
}

long CeilSeconds(int milliseconds) {
  return (static_cast<long>(milliseconds) + 999) / 1000;
}

}  // namespace

CurlRequestObject::CurlRequestObject() {
  if (Shared().handle != nullptr) {
    easy_ = curl_easy_init();
  }
}

CurlRequestObject::~CurlRequestObject() {
  if (easy_ != nullptr) {
    curl_easy_cleanup(easy_);
  }
}

void CurlRequestObject::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  const long long connectPhase =
      (resolveMs <= 0 || connectMs <= 0) ? 0 : static_cast<long long>(resolveMs) + connectMs;
  connectTimeoutMs_ = static_cast<int>(std::min<long long>(connectPhase, INT_MAX));
  idleTimeoutMs_ = (sendMs <= 0 || receiveMs <= 0) ? 0 : std::max(sendMs, receiveMs);
}

void CurlRequestObject::SetProxy(int setting, const Text& server) {
  if (setting == kProxySettingNamed) {
    proxy_ = ToUtf8(server);
  }
}

void CurlRequestObject::Open(const Text& method, const Text& url, bool async) {
  opened_ = false;
  requestHeaders_.clear();
  sink_ = nullptr;
  abort_ = nullptr;
  status_ = 0;
  complete_ = false;
  responseHeaderLines_.clear();
  body_ = {};
  const std::string escaped = EscapeUrl(ToUtf8(url));
  if (easy_ == nullptr || async || !IsToken(method) || !IsAcceptedUrl(escaped)) {
    return;
  }
  method_ = method;
  url_ = escaped;
  opened_ = true;
}

void CurlRequestObject::Option(int index, int value) {
  if (index == kOptionEnableRedirects) {
    followRedirects_ = value != 0;
  } else if (index == kOptionIgnoreCertificateErrors) {
    ignoredCertificateErrors_ = value;
  }
}

void CurlRequestObject::SetCredentials(const Text& user, const Text& password, int target) {
  if (target == kCredentialsForProxy) {
    proxyUser_ = ToUtf8(user);
    proxyPassword_ = ToUtf8(password);
  } else if (target == kCredentialsForServer) {
    serverUser_ = ToUtf8(user);
    serverPassword_ = ToUtf8(password);
    hasServerCredentials_ = true;
  }
}

void CurlRequestObject::SetRequestHeader(const Text& name, const Text& value) {
  const std::string utf8Name = ToUtf8(name);
  const std::string utf8Value = ToUtf8(value);
  if (!opened_ || !IsToken(utf8Name) || HasLineBreakOrNul(utf8Value)) {
    return;
  }
  for (Header& header : requestHeaders_) {
    if (EqualsIgnoringCase(header.name, utf8Name)) {
      header.value = utf8Value;
      return;
    }
  }
  requestHeaders_.push_back({utf8Name, utf8Value});
}

void CurlRequestObject::Send(const Text& body) {
  const std::string utf8 = ToUtf8(body);
  Perform(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
}

void CurlRequestObject::Send(const Bytes& body) {
  Perform(body.data(), body.size());
}

void CurlRequestObject::SetBodySink(BodySink sink) {
  if (opened_) {
    sink_ = std::move(sink);
  }
}

void CurlRequestObject::SetAbortCheck(AbortCheck check) {
  if (opened_) {
    abort_ = std::move(check);
  }
}

int CurlRequestObject::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& object = *static_cast<CurlRequestObject*>(self);
  return object.abort_ && object.abort_() ? 1 : 0;
}

Bytes CurlRequestObject::ResponseBody() {
  Bytes body;
  body.swap(body_);
  return body;
}

Text CurlRequestObject::GetAllResponseHeaders() {
  Text block;
  for (std::size_t i = 0; i < responseHeaderLines_.size(); ++i) {
    if (i > 0) {
      block += "\r\n";
    }
    block += responseHeaderLines_[i];
  }
  return block;
}

int CurlRequestObject::Status() {
  return status_;
}

bool CurlRequestObject::Complete() {
  return complete_;
}

void CurlRequestObject::Perform(const unsigned char* body, std::size_t size) {
  status_ = 0;
  headersFromHttp2_ = false;
  headerBlockDone_ = false;
  bodyStarted_ = false;
  complete_ = false;
  responseHeaderLines_.clear();
  body_ = {};
  if (!opened_) {
    return;
  }
  curl_easy_reset(easy_);
  curl_slist* headers = nullptr;
  curl_slist* proxyHeaders = nullptr;
  ApplyOptions(body, size, headers, proxyHeaders);
  const CURLcode result = curl_easy_perform(easy_);
  curl_slist_free_all(headers);
  curl_slist_free_all(proxyHeaders);

  if (result == CURLE_OK) {
    complete_ = true;
    return;
  }
  // Never pass part of a body off as the whole of it. A response cut short in its body (a
  // length not reached, a reset, a stall) keeps the status and headers that did arrive; any
  // other failure leaves nothing.
  body_ = {};
  const bool cutShortInBody = headerBlockDone_ && (result == CURLE_PARTIAL_FILE || bodyStarted_);
  if (!cutShortInBody) {
    status_ = 0;
    responseHeaderLines_.clear();
  }
}

void CurlRequestObject::ApplyOptions(const unsigned char* body, std::size_t size,
                                     curl_slist*& headers, curl_slist*& proxyHeaders) {
  CURL* const h = easy_;
  curl_easy_setopt(h, CURLOPT_SHARE, Shared().handle);
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kMaxCachedConnections);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, followRedirects_ ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);

  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs_));
  if (idleTimeoutMs_ > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, CeilSeconds(idleTimeoutMs_));
  }

  const bool ignoreIssuer =
      (ignoredCertificateErrors_ & (kIgnoreUnknownCa | kIgnoreWrongUsage | kIgnoreExpired)) != 0;
  const bool ignoreHost = (ignoredCertificateErrors_ & kIgnoreWrongHostName) != 0;
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, ignoreIssuer ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, ignoreHost ? 0L : 2L);

  // Without a proxy of its own the request takes the environment's (http_proxy, https_proxy,
  // no_proxy), as libcurl reads them.
  if (!proxy_.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXY, proxy_.c_str());
  }
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!proxyUser_.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser_.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  }
  if (hasServerCredentials_) {
    curl_easy_setopt(h, CURLOPT_USERNAME, serverUser_.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, serverPassword_.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  }

  const bool isHead = method_ == "HEAD";
  const bool sendsBody = method_ == "POST" || method_ == "PUT" || size > 0;
  if (isHead) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (method_ == "GET" && !sendsBody) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (sendsBody) {
      static const unsigned char kNothing = 0;
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, size > 0 ? body : &kNothing);
    }
    if (method_ != "POST") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_.c_str());
    }
  }

  // A proxy's credentials go only to the proxy, also inside a CONNECT tunnel, never to the
  // server behind it.
  bool hasContentType = false;
  bool hasExpect = false;
  for (const Header& header : requestHeaders_) {
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (EqualsIgnoringCase(header.name, "Proxy-Authorization")) {
      proxyHeaders = curl_slist_append(proxyHeaders, line.c_str());
      continue;
    }
    hasContentType = hasContentType || EqualsIgnoringCase(header.name, "Content-Type");
    hasExpect = hasExpect || EqualsIgnoringCase(header.name, "Expect");
    headers = curl_slist_append(headers, line.c_str());
  }
  // Only the headers the caller set: no form content type and no "Expect: 100-continue" of
  // curl's own.
  if (sendsBody && !hasContentType) {
    headers = curl_slist_append(headers, "Content-Type:");
  }
  if (!hasExpect) {
    headers = curl_slist_append(headers, "Expect:");
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_PROXYHEADER, proxyHeaders);
  curl_easy_setopt(h, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);

  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlRequestObject::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlRequestObject::OnBody);
  if (abort_) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlRequestObject::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
}

std::size_t CurlRequestObject::OnHeader(char* data, std::size_t size, std::size_t count,
                                        void* self) {
  auto& object = *static_cast<CurlRequestObject*>(self);
  const std::size_t length = size * count;
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  if (line.starts_with("HTTP/")) {
    // Each response of the exchange (an interim 1xx, a redirect followed) starts afresh;
    // the last one is reported.
    object.status_ = ParseStatus(line);
    object.headersFromHttp2_ = !line.starts_with("HTTP/1.");
    object.headerBlockDone_ = false;
    object.responseHeaderLines_.clear();
  } else if (line.empty()) {
    object.headerBlockDone_ = true;
  } else if (!object.headerBlockDone_) {
    if (object.headersFromHttp2_) {
      CapitaliseHeaderName(line);
    }
    object.responseHeaderLines_.push_back(FromUtf8(line));
  }
  return length;
}

std::size_t CurlRequestObject::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& object = *static_cast<CurlRequestObject*>(self);
  const std::size_t length = size * count;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  object.bodyStarted_ = true;
  if (object.sink_) {
    return object.sink_(bytes, length) ? length : 0;
  }
  Bytes& body = object.body_;
  if (body.size() + length > kMaxBodyBytes) {
    return 0;
  }
  if (body.capacity() == 0) {
    curl_off_t announced = -1;
    curl_easy_getinfo(object.easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) {
      body.reserve(static_cast<std::size_t>(std::min(announced, kMaxReserve)));
    }
  }
  body.insert(body.end(), bytes, bytes + length);
  return length;
}

SessionObject CreateCurlRequestObject() {
  auto object = std::make_shared<CurlRequestObject>();
  if (!object->valid()) {
    return nullptr;
  }
  return object;
}

}  // namespace vantrel
