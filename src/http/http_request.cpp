/*
 * Runs one blocking exchange by driving a request object through a fixed order of member calls:
 * timeouts and proxy, Open, the redirect and certificate options, credentials, the cookie jar, the
 * header block, the sink and abort check, Send, and then the response reads. Open comes before
 * every header call because it forgets the request headers, while timeouts and proxy are object
 * settings that are kept across exchanges.
 */
#include "http/http_request.h"

#include <algorithm>
#include <climits>

#include "http/cookies.h"
#include "http/curl_request_object.h"
#include "http/headers.h"

namespace vantrel {
namespace {

constexpr int kDefaultTimeoutMs = 15000;

// Converts seconds to milliseconds, clamped to INT_MAX; anything below 1 gives the 15 s default,
// so 30 gives 30000 and 0 or -5 gives 15000.
int TimeoutMs(int timeoutSeconds) {
  if (timeoutSeconds < 1) {
    return kDefaultTimeoutMs;
  }
  return static_cast<int>(std::min<long long>(timeoutSeconds * 1000LL, INT_MAX));
}

}  // namespace

bool IsProxyAddress(std::string_view address) {
  for (const std::string_view scheme : {"http://", "https://", "socks5://", "socks5h://"}) {
    if (address.size() > scheme.size() &&
        CompareTextCase(address.substr(0, scheme.size()), scheme, kIgnoreCase) == 0) {
      const std::string_view rest = address.substr(scheme.size());
      return rest.find_first_of(" \t\r\n") == std::string_view::npos && rest[0] != '/' &&
             rest[0] != ':';
    }
  }
  return false;
}

Text MethodText(int method) {
  static const char* const kMethods[] = {"GET",     "POST",   "HEAD",  "PUT",
                                         "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  return (method >= 0 && method <= 7) ? kMethods[method] : "GET";
}

Bytes HttpRequest(const Text& url, const HttpRequestOptions& o) {
  // Out-of-range numbers become GET here too, so the default headers see method 0.
  const int method = (o.method >= 0 && o.method <= 7) ? o.method : 0;

  SessionObject object;
  if (o.sessionObject) {
    object = *o.sessionObject;
  } else {
    object = o.createObject ? o.createObject() : CreateCurlRequestObject();
    // When a newly made object fails, the call ends before any output is written; a given but
    // empty session object goes on instead, and every call is skipped.
    if (!object) {
      return {};
    }
  }
  // With a given but empty session object every call fails and every read is empty, as the
  // original's late-bound calls on an empty reference were.
  const auto call = [&](auto&& member) {
    if (object) {
      member(*object);
    }
  };

  // With -1 the object keeps its own timeouts; otherwise the one value bounds all four phases.
  if (o.timeoutSeconds != -1) {
    const int t = TimeoutMs(o.timeoutSeconds);
    call([&](RequestObject& r) { r.SetTimeouts(t, t, t, t); });
  }
  if (!o.proxy.empty()) {
    call([&](RequestObject& r) { r.SetProxy(kProxySettingNamed, o.proxy); });
  }
  call([&](RequestObject& r) { r.Open(MethodText(method), url, RequestObject::kSynchronous); });
  if (o.noRedirect) {
    call([&](RequestObject& r) { r.Option(kOptionEnableRedirects, 0); });
  }
  // Every exchange accepts certificates with any of the four listed errors.
  call([&](RequestObject& r) {
    r.Option(kOptionIgnoreCertificateErrors, kIgnoreAllCertificateErrors);
  });

  Text headerBlock = o.headers;
  if (o.addDefaultHeaders) {
    headerBlock = AppendDefaultHeaders(headerBlock, method, url);
  }
  // This runs after the defaults so their names are capitalised too, and it drops colon-less lines
  // such as the empty line that an empty block gains.
  if (o.normalizeHeaderNames) {
    headerBlock = TitleCaseHeaderNames(headerBlock);
  }

  if (!o.proxy.empty() && !o.proxyUser.empty()) {
    call([&](RequestObject& r) {
      r.SetCredentials(o.proxyUser, o.proxyPassword, o.credentialTarget);
    });
    // For a proxy target, a Basic Proxy-Authorization header is also set directly.
    if (o.credentialTarget == kCredentialsForProxy) {
      call([&](RequestObject& r) {
        r.SetRequestHeader("Proxy-Authorization",
                           BasicProxyAuthorization(o.proxyUser, o.proxyPassword));
      });
    }
  }
  if (o.cookies != nullptr) {
    *o.cookies = CleanCookieJar(*o.cookies);
    // This is set before the header block, so a Cookie line in that block replaces the jar.
    call([&](RequestObject& r) { r.SetRequestHeader("Cookie", *o.cookies); });
  }
  call([&](RequestObject& r) { ApplyHeaders(headerBlock, r); });
  if (o.bodySink) {
    call([&](RequestObject& r) { r.SetBodySink(o.bodySink); });
  }
  if (o.abortCheck) {
    call([&](RequestObject& r) { r.SetAbortCheck(o.abortCheck); });
  }

  if (!o.postBytes.empty()) {
    call([&](RequestObject& r) { r.Send(o.postBytes); });
  } else {
    call([&](RequestObject& r) { r.Send(o.postText); });
  }

  Bytes body;
  Text headers;
  int status = 0;
  bool complete = false;
  call([&](RequestObject& r) {
    body = r.ResponseBody();
    headers = r.GetAllResponseHeaders();
    status = r.Status();
    complete = r.Complete();
  });

  // With a given empty session object, these receive the empty values set above.
  if (o.responseHeaders != nullptr) {
    *o.responseHeaders = headers;
  }
  if (o.statusCode != nullptr) {
    *o.statusCode = status;
  }
  if (o.bodyComplete != nullptr) {
    *o.bodyComplete = complete;
  }
  Text cookiesSet = CollectResponseCookies(headers);
  // When merging, responseCookies receives the whole merged jar rather than only the new cookies.
  if (o.mergeCookies && o.cookies != nullptr) {
    *o.cookies = MergeCookieJars(*o.cookies, cookiesSet);
    cookiesSet = *o.cookies;
  }
  if (o.responseCookies != nullptr) {
    *o.responseCookies = cookiesSet;
  }
  return body;
}

}  // namespace vantrel
