#include "base/time_format.h"

namespace vantrel {
namespace {

std::string FormatLocal(std::time_t moment, const char* picture) {
  std::tm local{};
  localtime_r(&moment, &local);
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof buffer, picture, &local);
  return std::string(buffer, length);
}

}  // namespace

std::string TimestampName(std::time_t moment) {
  return FormatLocal(moment, "%Y%m%d%H%M%S");
}

std::string TimestampName() {
  return TimestampName(std::time(nullptr));
}

std::string LogClock(std::time_t moment) {
  return FormatLocal(moment, "%I:%M");
}

std::string LogClock() {
  return LogClock(std::time(nullptr));
}

}  // namespace vantrel
