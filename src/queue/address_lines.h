#pragma once

// Addresses pasted, dropped or imported as text: one per line, optionally named as
// "name<TAB>address" or "name,address". Texts are GBK.

#include <cstddef>
#include <optional>
#include <vector>

#include "net/header_fields.h"
#include "runtime/text.h"

namespace vantrel {

struct NamedAddress {
  Text name;  // empty when the line gave none
  Text address;
};

struct AddressLines {
  std::vector<NamedAddress> addresses;
  std::size_t skipped = 0;  // lines that were neither blank nor an address
};

// An http:// or https:// address (letters of the scheme in any case) with something after the
// scheme and no blank or control byte in it.
bool IsWebAddress(std::string_view text);

AddressLines ReadAddressLines(std::string_view text);

// An address as the user gave it, with the request headers that came with it.
struct GivenAddress {
  Text address;
  net::HeaderFields headers;  // UTF-8
};

struct AddressReading {
  std::optional<GivenAddress> given;
  Text error;  // for the log, when there is no address
};

// Typed or pasted text: a browser's "Copy as cURL" command gives its address and headers; any
// other text is the address as it is, without headers.
AddressReading ReadGivenAddress(std::string_view text);

// A text file's content as GBK: UTF-8 (with or without its byte-order mark) is converted,
// anything else is taken as GBK already.
Text TextFileAsGbk(std::string_view bytes);

}  // namespace vantrel
