#include "http/curl_request_object.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {}  // namespace
}  // namespace vantrel
