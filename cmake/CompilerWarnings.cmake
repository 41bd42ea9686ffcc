# One place for the warning flags every target of ours gets. GCC 12 reports
# maybe-uninitialized falsely inside std::string and std::regex at -O3 and under the
# sanitizers, so that one warning is shown but does not fail the build.
add_library(vantrel_warnings INTERFACE)
target_compile_options(vantrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Werror
  -Wno-error=maybe-uninitialized)
