#pragma once

// HttpRequest: the one blocking HTTP exchange of the program. Callers pass the address and,
// by name, whichever of the other parameters they need:
//
//   Bytes body = HttpRequest(url);
//   Bytes answer = HttpRequest(url, {.method = 1, .postText = form, .statusCode = &status});
//
// The result is the response body; an empty body means that nothing arrived, that the
// exchange failed, or that the response had no body (statusCode tells these apart). An HTTP
// error status is not a failure here: its body is returned. A body cut short is never
// returned in part. Callable from any number of threads at once; each call uses its own
// request object unless the caller passes one in sessionObject.

#include <optional>
#include <string_view>

#include "http/request_object.h"
#include "runtime/bytes.h"
#include "runtime/text.h"

namespace vantrel {

// Parameters after the address, in their original order. Pointers are the caller's variables
// for in/out and out parameters; a null pointer means the parameter is omitted.
struct HttpRequestOptions {
  // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; others GET.
  int method = 0;
  // Body sent as text when postBytes is empty.
  Text postText{};
  // In/out cookie jar: cleaned before sending, then replaced by the merged jar.
  Text* cookies = nullptr;
  // Out: the cookies the response set (the merged jar when merging).
  Text* responseCookies = nullptr;
  // Extra request headers, "Name: value" lines separated by CR LF.
  Text headers{};
  // Out: the response header block.
  Text* responseHeaders = nullptr;
  // Out: the status code; 0 when no response arrived.
  int* statusCode = nullptr;
  bool noRedirect = false;
  // Body sent as bytes; wins over postText when non-empty.
  Bytes postBytes{};
  // "host:port" or a proxy address (see IsProxyAddress); empty: the environment's proxy
  // (http_proxy, https_proxy, no_proxy, as libcurl reads them), if any.
  Text proxy{};
  // -1: the object's own timeouts; 1 or more: that many seconds; 0 or anything else: 15 s.
  int timeoutSeconds = 0;
  Text proxyUser{};
  Text proxyPassword{};
  // 1: the credentials are for the proxy; 0: for the server.
  int credentialTarget = kCredentialsForProxy;
  // An object to use instead of a new one; given but empty, every member call fails.
  std::optional<SessionObject> sessionObject{};
  // Merge the response cookies into *cookies (only when cookies is given).
  bool mergeCookies = true;
  // Add the default headers that headers lacks.
  bool addDefaultHeaders = true;
  // Capitalise the words of the header names.
  bool normalizeHeaderNames = true;

  // Not in the original operation: streams the body to a sink instead of returning it; the
  // result is then empty and bodyComplete tells whether the sink received the whole body.
  BodySink bodySink{};
  // Out: true when the whole response arrived; false when the exchange failed or was cut
  // short, so that what a sink received must be discarded.
  bool* bodyComplete = nullptr;
  // Not in the original operation: asked about once a second; true abandons the exchange.
  AbortCheck abortCheck{};
  // Makes the request object; empty: a CurlRequestObject.
  RequestObjectFactory createObject{};
};

// The output parameters are written only when a request object could be obtained; when none
// could, the result is empty and the caller's variables keep their values.
Bytes HttpRequest(const Text& url, const HttpRequestOptions& options = {});

// A proxy address the setting may hold: http://, https://, socks5:// or socks5h:// (any letter
// case) followed by a host.
bool IsProxyAddress(std::string_view address);

// The method text for a method number; numbers outside 0-7 give "GET".
Text MethodText(int method);

}  // namespace vantrel
