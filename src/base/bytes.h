#pragma once

// Byte buffers: owned bytes that may hold NUL, such as a file's or an answer's body. An
// empty buffer means failed or nothing found where a function says so.

#include <vector>

namespace vantrel {

using Bytes = std::vector<unsigned char>;

}  // namespace vantrel
