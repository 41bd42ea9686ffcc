#pragma once

// A browser's "Copy as cURL" text read as data: the address and the request headers it
// names. Placeholder; filled in with its tokenizer.

#include <optional>
#include <string>
#include <string_view>

#include "http/request_headers.h"

namespace vantrel {

struct CurlCommand {
  std::string url;       // UTF-8
  HeaderFields headers;  // UTF-8, in the command's order
};

struct CurlCommandReading {
  std::optional<CurlCommand> command;
  std::string error;  // UTF-8, for the log, when there is no command
};

// True when the text, after leading blanks, starts with the word curl or curl.exe (any case).
bool IsCurlCommand(std::string_view text);

CurlCommandReading ReadCurlCommand(std::string_view utf8Text);

}  // namespace vantrel
