#pragma once

// Addresses pasted, dropped or imported as text: one per line, optionally named as
// "name<TAB>address" or "name,address". Texts are GBK.

#include <cstddef>
#include <vector>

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

// A text file's content as GBK: UTF-8 (with or without its byte-order mark) is converted,
// anything else is taken as GBK already.
Text TextFileAsGbk(std::string_view bytes);

}  // namespace vantrel
