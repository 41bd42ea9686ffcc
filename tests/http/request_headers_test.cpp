#include <gtest/gtest.h>

#include "http/request_headers.h"
