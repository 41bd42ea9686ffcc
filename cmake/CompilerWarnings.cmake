# One place for the warning flags every target of ours gets. Warnings fail the build only
# with VANTREL_WARNINGS_AS_ERRORS (scripts/build.sh, and so CI and the test script, turn it
# on), so a user's build on another compiler is never stopped by a new warning.
# GCC 12 reports maybe-uninitialized falsely inside std::string and std::regex at -O3 and
# under the sanitizers, and restrict inside std::string at -O3 (Release), so those two are
# shown but never fail the build.
option(VANTREL_WARNINGS_AS_ERRORS "Fail the build on compiler warnings" OFF)
add_library(vantrel_warnings INTERFACE)
target_compile_options(vantrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(VANTREL_WARNINGS_AS_ERRORS)
  target_compile_options(vantrel_warnings INTERFACE
    -Werror -Wno-error=maybe-uninitialized $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>)
endif()
