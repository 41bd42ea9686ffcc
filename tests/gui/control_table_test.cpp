#include "gui/control_table.h"

#include <gtest/gtest.h>

#include <set>

namespace vantrel {
namespace {

// Two controls of one name would make the second unreachable, and a container that is no
// control of the window would leave its controls without a place.
TEST(ControlTable, NamesAreUniqueAndContainersExist) {
  std::set<std::string_view> names = {kQueuePage, kFailedPage};
  for (const ControlEntry& control : kControlTable) {
    EXPECT_TRUE(names.insert(control.name).second) << control.name;
  }
  for (const ControlEntry& control : kControlTable) {
    EXPECT_TRUE(control.container.empty() || names.contains(control.container)) << control.name;
  }
}

}  // namespace
}  // namespace vantrel
