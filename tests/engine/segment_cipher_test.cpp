#include <gtest/gtest.h>

#include "engine/segment_cipher.h"
