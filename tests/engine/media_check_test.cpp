#include <gtest/gtest.h>

#include "engine/media_check.h"
