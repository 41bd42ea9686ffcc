#include "base/time_format.h"

#include <langinfo.h>
#include <locale.h>

#include <string_view>

#include "base/text.h"

namespace vantrel {
namespace {

constexpr const char* k24HourClock = "%H:%M";
constexpr const char* k12HourClock = "%I:%M %p";

// Whether a strftime picture writes the hour on the 12-hour clock: %I, %l or %r, also behind
// glibc's flags and width (%-I, %_2l) or the E and O modifiers (%OI).
bool UsesTwelveHourClock(std::string_view picture) {
  constexpr std::string_view kFlagsAndWidth = "-_0^#123456789";
  for (std::size_t at = picture.find('%'); at != std::string_view::npos;
       at = picture.find('%', at)) {
    std::size_t i = at + 1;
    while (i < picture.size() && kFlagsAndWidth.find(picture[i]) != std::string_view::npos) {
      ++i;
    }
    if (i < picture.size() && (picture[i] == 'E' || picture[i] == 'O')) {
      ++i;
    }
    if (i < picture.size() && (picture[i] == 'I' || picture[i] == 'l' || picture[i] == 'r')) {
      return true;
    }
    at = i + 1;  // past the conversion, so "%%" is no start
  }
  return false;
}

// A locale's time conventions and the log clock's picture in it. newlocale leaves the
// process's locale alone, so worker threads may use one at any time.
class LogClockLocale {
 public:
  explicit LogClockLocale(const char* name) : locale_(newlocale(LC_TIME_MASK, name, locale_t{})) {
    if (locale_ == locale_t{}) {
      locale_ = newlocale(LC_TIME_MASK, "C", locale_t{});
    }
    picture_ = UsesTwelveHourClock(nl_langinfo_l(T_FMT, locale_)) ? k12HourClock : k24HourClock;
  }
  ~LogClockLocale() { freelocale(locale_); }
  LogClockLocale(const LogClockLocale&) = delete;
  LogClockLocale& operator=(const LogClockLocale&) = delete;

  std::string Format(std::time_t moment) const {
    std::tm local{};
    localtime_r(&moment, &local);
    char buffer[64];
    const std::size_t length = strftime_l(buffer, sizeof buffer, picture_, &local, locale_);
    // A locale of another encoding writes its AM/PM in it; the log is UTF-8.
    return ValidUtf8(std::string_view(buffer, length));
  }

 private:
  locale_t locale_;
  const char* picture_;
};

}  // namespace

std::string TimestampName(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &local);
  return std::string(buffer, length);
}

std::string TimestampName() {
  return TimestampName(std::time(nullptr));
}

std::string LogClock(std::time_t moment) {
  // "": the locale the environment names.
  static const LogClockLocale environment("");
  return environment.Format(moment);
}

std::string LogClock() {
  return LogClock(std::time(nullptr));
}

std::string LogClock(std::time_t moment, const char* localeName) {
  return LogClockLocale(localeName).Format(moment);
}

}  // namespace vantrel
