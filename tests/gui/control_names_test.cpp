#include "gui/control_names.h"

#include <gtest/gtest.h>

#include "gui/control_table.h"

namespace vantrel {
namespace {

// A mistyped name would make every operation on it silently do nothing.
TEST(ControlNames, EveryNameTheLogicUsesIsAControlOfTheWindow) {
  for (std::string_view name : kLogicControlNames) {
    bool found = false;
    for (const ControlEntry& control : kControlTable) {
      found = found || control.name == name;
    }
    EXPECT_TRUE(found) << name;
  }
}

}  // namespace
}  // namespace vantrel
