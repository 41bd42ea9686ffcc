#pragma once

// Addresses. Every address the program fetches besides the one the user typed (a variant
// playlist, a key, a segment) is a reference resolved against the address of the playlist
// that named it, as RFC 3986 section 5 says, so "/x", "../x", "./x", "//host/x" and query
// strings all land where a browser would fetch them.

#include <string_view>

#include "base/text.h"

namespace vantrel {

// The reference resolved against base; "" when the reference is empty, base is not an
// absolute http(s) address (a local playlist address takes only whole http(s) addresses), the
// reference has another scheme than http(s), either holds a
// control byte (NUL included), or the result has no host or holds a control byte. A reference
// that is itself absolute comes back normalised.
std::string ResolveUrl(std::string_view base, std::string_view reference);

// The playlist-address test: "http" and, after it, "m3u8", ignoring case, with at least one
// byte between them.
bool IsPlaylistAddress(std::string_view address);

// A playlist file on this machine, as a file manager hands it over: "file:///" and the
// percent-encoded path, no blank or control byte. Only a task's own address may be one.
bool IsLocalPlaylistAddress(std::string_view address);
// The path a local playlist address names, decoded; "" for any other address.
std::string LocalPlaylistPath(std::string_view address);
// Why a local playlist file gave nothing: "无法读取本地文件：<path>".
std::string LocalFileUnreadable(std::string_view path);

}  // namespace vantrel
