#pragma once

// A browser's "Copy as cURL" text read as data, never run: the address and the request headers
// it names. Both shapes browsers write are read: the POSIX shell one (Chrome's "bash", Firefox's
// "POSIX") and the Windows one (Chrome's "cmd", Firefox's "Windows"); net/shell_words.h cuts
// the words, this file reads curl's options. Pure functions, callable from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "net/header_fields.h"

namespace vantrel::net {

struct CurlCommand {
  std::string url;       // UTF-8
  HeaderFields headers;  // UTF-8, in the command's order
};

struct CurlCommandReading {
  std::optional<CurlCommand> command;
  std::string error;  // UTF-8, for the log, when there is no command
};

// True when the text, after leading blanks (spaces, tabs, line breaks, a UTF-8 byte order
// mark), starts with the word curl or curl.exe (any case) followed by a blank or the end.
// Only ASCII bytes decide.
bool IsCurlCommand(std::string_view text);

// The command's one http or https address (its scheme in lower case) and its headers: the -H
// fields and those -b, -A, -e and -u stand for, each read by ReadHeaderLine and added by
// HeaderFields::SetJoiningCookies (a later value replaces an earlier one of the same name,
// except Cookie, which is joined to it with "; "). Left out: fields that would break our own
// requests (Accept-Encoding, Host, Content-Length, Connection, Range, If-*), HTTP/2 pseudo-headers
// (":authority") and curl's "-H 'Name:'", which only stops curl's own field. Options that change
// nothing we send are ignored. Anything else gives no command and an error: a body, a method
// other than GET, a byte range, shell syntax outside quotes, an unknown option followed by a
// word it may take. Errors never hold a cookie or password value.
CurlCommandReading ReadCurlCommand(std::string_view command);

}  // namespace vantrel::net
