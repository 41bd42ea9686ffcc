#include "engine/segment_cipher.h"

namespace vantrel {}  // namespace vantrel
