#include "engine/media_check.h"

namespace vantrel {}  // namespace vantrel
