#include "http/curl_command.h"

namespace vantrel {}  // namespace vantrel
