#include "http/request_headers.h"

namespace vantrel {}  // namespace vantrel
