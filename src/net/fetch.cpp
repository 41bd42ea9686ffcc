#include "net/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/text.h"
#include "net/origin.h"
#include "net/proxy.h"

namespace vantrel::net {
namespace {

constexpr int kMaxHops = 10;
// Room for every worker thread of a large pool to put its connection back into the shared
// cache; curl's default of 5 would close most of them after each use.
constexpr long kMaxCachedConnections = 64;
// Reserving the announced length avoids regrowing the buffer; a server's claim is trusted only
// this far.
constexpr curl_off_t kMaxReserve = 256LL << 20;
constexpr const char* kStoppedReason = "已停止";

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

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Sent with every request unless the caller gives a field of that name.
HeaderFields DefaultFields(std::string_view url) {
  return {{"Accept", "*/*"},
          {"Referer", std::string(url)},
          {"Accept-Language", "zh-cn"},
          {"User-Agent", "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"}};
}

// Addresses may hold spaces or non-ASCII characters; they are percent-encoded as a browser
// would, so that curl sends a valid request line and nothing in an address can end it.
std::string EscapeUrl(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      out += '%';
      AppendHexByte(out, byte, HexLetters::kUpper);
    } else {
      out += c;
    }
  }
  return out;
}

bool IsHttpAddress(std::string_view url) {
  const std::optional<Origin> origin = OriginOf(url);
  return origin && (origin->scheme == "http" || origin->scheme == "https");
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

// One answer of one hop, as the callbacks see it arrive.
struct Hop {
  const Request& request;
  Response& response;
  CURL* easy = nullptr;
  bool headerDone = false;
  bool discardBody = false;  // a redirect's body
  bool tooLarge = false;
  bool sinkRefused = false;
};

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  Hop& hop = *static_cast<Hop*>(self);
  const std::size_t length = size * count;
  const std::string_view line = WithoutLineEnd(std::string_view(data, length));
  if (line.starts_with("HTTP/")) {
    // Each answer of the exchange (an interim 1xx, say) starts afresh; the last one counts.
    hop.response.status = ParseStatus(line);
    hop.response.fields = {};
    hop.headerDone = false;
  } else if (Trim(line).empty()) {
    hop.headerDone = true;
    hop.discardBody = IsRedirect(hop.response.status) && hop.response.fields.Has("Location");
  } else if (!hop.headerDone) {
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      hop.response.fields.Append(
          {std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
    }
  }
  return length;
}

void ReserveBody(Hop& hop) {
  curl_off_t announced = -1;
  curl_easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced > 0) {
    const curl_off_t most = std::min<curl_off_t>(kMaxReserve, hop.request.maxBodyBytes);
    hop.response.body.reserve(static_cast<std::size_t>(std::min(announced, most)));
  }
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  Hop& hop = *static_cast<Hop*>(self);
  const std::size_t length = size * count;
  if (hop.discardBody) {
    return length;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  if (static_cast<std::int64_t>(length) > hop.request.maxBodyBytes - hop.response.received) {
    hop.tooLarge = true;
    return 0;
  }
  hop.response.received += static_cast<std::int64_t>(length);
  if (hop.request.sink) {
    hop.sinkRefused = !hop.request.sink(bytes, length);
    return hop.sinkRefused ? 0 : length;
  }
  if (hop.response.body.capacity() == 0) {
    ReserveBody(hop);
  }
  hop.response.body.insert(hop.response.body.end(), bytes, bytes + length);
  return length;
}

int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const Hop& hop = *static_cast<Hop*>(self);
  return hop.request.stop && hop.request.stop() ? 1 : 0;
}

// Names go out with each dash-separated word capitalised ("x-api-key" as "X-Api-Key"), the
// conventional HTTP/1.1 form, whatever form a pasted command wrote them in.
std::string CapitalisedName(std::string name) {
  bool wordStart = true;
  for (char& c : name) {
    if (wordStart && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
    wordStart = c == '-';
  }
  return name;
}

HeaderList HeaderLines(const HeaderFields& fields) {
  curl_slist* list = nullptr;
  for (const HeaderField& field : fields) {
    // A field that could end the request line or the block is never sent.
    if (!IsToken(field.name) || !IsFieldValue(field.value)) {
      continue;
    }
    // curl sends "Name;" as a field with an empty value.
    const std::string name = CapitalisedName(field.name);
    const std::string line = field.value.empty() ? name + ";" : name + ": " + field.value;
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (longer == nullptr) {
      break;
    }
    list = longer;
  }
  return HeaderList(list);
}

std::string RangeText(const ByteSpan& span) {
  std::string text = std::to_string(span.offset) + "-";
  if (span.length >= 0) {
    text += std::to_string(span.offset + span.length - 1);
  }
  return text;
}

void SetTransport(CURL* h, const Request& request, bool verify) {
  curl_easy_setopt(h, CURLOPT_SHARE, Shared().handle);
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kMaxCachedConnections);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.timeouts.connectSeconds));
  if (request.timeouts.idleSeconds > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.timeouts.idleSeconds));
  }
  const Connection& connection = request.connection;
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  const long verifyProxy = connection.verifyCertificates ? 1L : 0L;
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, verifyProxy);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, verifyProxy * 2);
  if (!connection.caFile.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, connection.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, connection.caFile.c_str());
  }
  // Without a proxy of its own the request takes the environment's (http_proxy, https_proxy,
  // no_proxy), as libcurl reads them.
  if (!connection.proxy.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXY, connection.proxy.c_str());
  }
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (request.range) {
    curl_easy_setopt(h, CURLOPT_RANGE, RangeText(*request.range).c_str());
  }
}

void SetCallbacks(CURL* h, Hop& hop) {
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  if (hop.request.stop) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
}

// The fields one hop sends: the defaults, the caller's over them, the secret ones only to the
// origin of the request's own address.
HeaderFields FieldsForHop(const Request& request, std::string_view hopUrl) {
  HeaderFields fields = Overlay(DefaultFields(request.url), request.fields);
  if (!request.ifRange.empty() && request.range) {
    fields.Set({"If-Range", request.ifRange});
  }
  if (HasSecretField(fields) && !SameOrigin(request.url, hopUrl)) {
    fields.Remove("Cookie");
    fields.Remove("Authorization");
  }
  return fields;
}

std::string CertificateReason(std::string_view url, const char* detail, bool carriesSecrets) {
  std::string reason = "无法验证 " + HostOf(url) + " 的证书（" + detail + "）";
  if (carriesSecrets) {
    reason += "，Cookie/Authorization 未发送";
  }
  return reason;
}

// Whether a connection to the server (or the proxy) was made, or one was taken from the cache
// (which has no connect time, only the moment the request was about to go).
bool Connected(CURL* easy) {
  curl_off_t connectTime = 0;
  curl_off_t requestTime = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
  curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &requestTime);
  return connectTime > 0 || requestTime > 0;
}

FetchError ErrorOf(CURLcode code, const Hop& hop) {
  switch (code) {
    case CURLE_OK:
      return FetchError::kNone;
    case CURLE_ABORTED_BY_CALLBACK:
      return FetchError::kStopped;
    case CURLE_WRITE_ERROR:
      return hop.tooLarge      ? FetchError::kTooLarge
             : hop.sinkRefused ? FetchError::kSinkRefused
                               : FetchError::kOther;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FetchError::kNameNotFound;
    case CURLE_COULDNT_CONNECT:
      return FetchError::kConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
      return FetchError::kTls;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return FetchError::kCertificate;
    case CURLE_OPERATION_TIMEDOUT:
      return Connected(hop.easy) ? FetchError::kTimeout : FetchError::kConnect;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return FetchError::kBadAddress;
    default:
      return hop.headerDone ? FetchError::kCutShort : FetchError::kOther;
  }
}

// Why a hop failed, in plain words first, then libcurl's: its text names the host and port it
// tried, the proxy's when one is used, and never a password once WithoutPasswords went over it
// (a proxy address may quote one).
std::string FailureReason(FetchError error, CURLcode code, const Hop& hop, std::string_view hopUrl,
                          std::string_view detail) {
  const std::string said =
      WithoutPasswords(detail.empty() ? std::string_view(curl_easy_strerror(code)) : detail);
  switch (error) {
    case FetchError::kNameNotFound:
      return code == CURLE_COULDNT_RESOLVE_PROXY ? ConcatText("找不到代理服务器：", said)
                                                 : ConcatText("找不到服务器 ", HostOf(hopUrl));
    case FetchError::kConnect: {
      long osError = 0;
      curl_easy_getinfo(hop.easy, CURLINFO_OS_ERRNO, &osError);
      return ConcatText(code == CURLE_OPERATION_TIMEDOUT ? "连接超时"
                        : osError == ECONNREFUSED        ? "连接被拒绝"
                                                         : "无法连接服务器",
                        "：", said);
    }
    case FetchError::kTls:
      return ConcatText("TLS 握手失败：", said);
    case FetchError::kTimeout:
      return ConcatText("服务器长时间没有响应：", std::to_string(hop.request.timeouts.idleSeconds),
                        " 秒没有收到数据");
    case FetchError::kCutShort:
      return ConcatText("连接中途断开：", said);
    case FetchError::kStopped:
      return kStoppedReason;
    default:
      break;
  }
  if (code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR) {
    return ConcatText("服务器没有回答就断开了连接：", said);
  }
  return said;
}

// One request and its answer on `easy`; false when the answer is a redirect to follow, with
// `next` set to its target.
bool PerformHop(CURL* easy, const Request& request, const std::string& hopUrl, Response& response,
                std::string& next) {
  const HeaderFields fields = FieldsForHop(request, hopUrl);
  const bool carriesSecrets = HasSecretField(fields);
  const bool verify = request.connection.verifyCertificates || carriesSecrets;
  curl_easy_reset(easy);
  SetTransport(easy, request, verify);
  curl_easy_setopt(easy, CURLOPT_URL, hopUrl.c_str());
  const HeaderList lines = HeaderLines(fields);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lines.get());
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);

  response = Response{};
  response.finalUrl = hopUrl;
  Hop hop{request, response, easy};
  SetCallbacks(easy, hop);
  const CURLcode code = curl_easy_perform(easy);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

  response.error = ErrorOf(code, hop);
  if (response.error != FetchError::kNone) {
    // Never pass part of a body off as the whole of it; an answer cut short in its body keeps
    // the status and fields that did arrive.
    response.body = {};
    if (!hop.headerDone) {
      response.status = 0;
      response.fields = {};
    }
    response.reason = response.error == FetchError::kCertificate
                          ? CertificateReason(hopUrl, detail, carriesSecrets)
                          : FailureReason(response.error, code, hop, hopUrl, detail);
    return true;
  }
  if (!hop.discardBody) {
    return true;
  }
  char* target = nullptr;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target);
  next = target == nullptr ? std::string() : EscapeUrl(target);
  return false;
}

Response Failure(FetchError error, std::string reason) {
  Response response;
  response.error = error;
  response.reason = std::move(reason);
  return response;
}

}  // namespace

Response Fetch(const Request& request) {
  std::string hopUrl = EscapeUrl(request.url);
  if (!IsHttpAddress(hopUrl)) {
    return Failure(FetchError::kBadAddress, "不是 http 或 https 地址");
  }
  const std::unique_ptr<CURL, EasyDeleter> easy(Shared().handle ? curl_easy_init() : nullptr);
  if (!easy) {
    return Failure(FetchError::kOther, "libcurl 无法创建请求");
  }
  Response response;
  for (int hop = 0; hop <= kMaxHops; ++hop) {
    if (request.stop && request.stop()) {
      return Failure(FetchError::kStopped, kStoppedReason);
    }
    std::string next;
    if (PerformHop(easy.get(), request, hopUrl, response, next)) {
      return response;
    }
    if (!IsHttpAddress(next)) {
      return Failure(FetchError::kBadAddress, "重定向到了非 http(s) 地址");
    }
    hopUrl = std::move(next);
  }
  return Failure(FetchError::kTooManyHops, "重定向次数过多");
}

}  // namespace vantrel::net
