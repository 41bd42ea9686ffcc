#pragma once

// Request header rules: the default headers, the capitalisation of header names, the cutting
// of a header block into name and value, and the Basic value for a proxy. A header block is a
// text of "Name: value" lines separated by CR LF. Pure functions over GBK texts, callable from
// any thread, except ApplyHeaders, which calls the given object.

#include "http/request_object.h"
#include "runtime/text.h"

namespace vantrel {

// Appends, each after a CR LF, the default headers whose probe ("Accept:", "Referer:",
// "Accept-Language:", "User-Agent:", and "Content-Type:" for method 1, POST) is found nowhere
// in the block, ignoring case. An empty block thus gains a leading empty line.
Text AppendDefaultHeaders(const Text& block, int method, const Text& url);

// Capitalises the first letter of each dash-separated word of every header name and drops
// the lines without a colon; letters after the first are kept as they are.
Text TitleCaseHeaderNames(const Text& block);

// The trimmed text before / after the first colon of a line; "" when it has no colon.
Text HeaderName(const Text& line);
Text HeaderValue(const Text& line);

// One SetRequestHeader call per header line, in order. In a block of several lines, empty
// lines, lines without a colon and "Connection: keep-alive" are skipped; a block of one line
// is set as it is.
void ApplyHeaders(const Text& block, RequestObject& object);

// "Basic " and the base64 form of the bytes of user, ":" and password.
Text BasicProxyAuthorization(const Text& user, const Text& password);

}  // namespace vantrel
