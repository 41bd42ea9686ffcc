#include <gtest/gtest.h>

#include "http/curl_command.h"
