#pragma once

// Addresses pasted, dropped or imported as text: one per line, optionally named as
// "name<TAB>address" or "name,address".

#include <cstddef>
#include <optional>
#include <vector>

#include "base/text.h"
#include "net/header_fields.h"

namespace vantrel {

struct NamedAddress {
  std::string name;  // empty when the line gave none
  std::string address;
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
  std::string address;
  net::HeaderFields headers;
};

struct AddressReading {
  std::optional<GivenAddress> given;
  std::string error;  // for the log, when there is no address
};

// Typed or pasted text: a browser's "Copy as cURL" command gives its address and headers; any
// other text is the address as it is, without headers.
AddressReading ReadGivenAddress(std::string_view text);

// An imported text file's content as text: UTF-8 (with or without its byte-order mark) as it
// is, anything else read as GBK, the encoding of older Chinese text files.
std::string ImportedText(std::string_view bytes);

}  // namespace vantrel
