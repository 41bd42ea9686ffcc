/*
 * Turns a DateTime into text by expanding picture letters. FormatTime picks one of four picture
 * styles and a part, swaps "hh" for "HH" when a 24-hour clock is wanted, and hands the date and
 * time pictures to FormatDateTimeParts. That function rejects impossible date-times and expands
 * each picture through Expand, with FormatDate answering for y/M/d and FormatClock for h/H/m/s/t.
 * It then drops either half when it exceeds the cap. Two-byte GBK characters in a picture are
 * copied whole, so their second byte is never read as a letter.
 */
#include "runtime/time_format.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace vantrel {
namespace {

constexpr std::size_t kMaximumFormatted = 49;  // what a 50-byte buffer holds

// One style's five pictures; the full date picture ends in a blank (style 3 excepted) so that date
// plus time reads as two fields.
struct Pictures {
  std::string_view date, time, monthDay, hourMinute, minuteSecond;
};

// In GBK: 年 C4EA, 月 D4C2, 日 C8D5, 时 CAB1, 分 B7D6, 秒 C3EB.
constexpr Pictures kStyles[] = {
    {"yyyy\xC4\xEAMM\xD4\xC2"
     "dd\xC8\xD5 ",
     "hh\xCA\xB1mm\xB7\xD6ss\xC3\xEB",
     "MM\xD4\xC2"
     "dd\xC8\xD5",
     "hh\xCA\xB1mm\xB7\xD6", "mm\xB7\xD6ss\xC3\xEB"},
    {"yyyy-MM-dd ", "hh:mm:ss", "MM-dd", "hh:mm", "mm:ss"},
    {"yyyy/MM/dd ", "hh/mm/ss", "MM/dd", "hh/mm", "mm/ss"},
    {"yyyyMMdd", "hhmmss", "MMdd", "hhmm", "mmss"},
};

// Years 100 to 9999 only; the leap rule is the Gregorian one, so 1900-02-29 fails (1900 % 100 == 0
// and 1900 % 400 != 0, giving 28 days).
bool IsValid(const DateTime& m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m.year < 100 || m.year > 9999 || m.month < 1 || m.month > 12 || m.hour < 0 || m.hour > 23 ||
      m.minute < 0 || m.minute > 59 || m.second < 0 || m.second > 59) {
    return false;
  }
  const bool leap = (m.year % 4 == 0 && m.year % 100 != 0) || m.year % 400 == 0;
  const int days = kDays[m.month - 1] + (m.month == 2 && leap ? 1 : 0);
  return m.day >= 1 && m.day <= days;
}

// Zero-pads to at least `digits` digits and never cuts: Number(5, 2) is "05", Number(5, 1) is "5",
// Number(26, 1) is "26".
Text Number(int value, std::size_t digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", static_cast<int>(digits), value);
  return buffer;
}

// Expands the picture letters in `letters`; `field` gives a letter's text for a run length.
template <typename Field>
Text Expand(std::string_view picture, std::string_view letters, Field field) {
  Text result;
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    if (IsLeadByte(static_cast<unsigned char>(c))) {
      result.append(picture.substr(i, 2));
      i += 2;
      continue;
    }
    if (letters.find(c) == std::string_view::npos) {
      result.push_back(c);
      ++i;
      continue;
    }
    // A run of equal letters becomes one field: "yyyy" calls `field` once with run 4.
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) {
      ++run;
    }
    result += field(c, run);
    i += run;
  }
  return result;
}

Text FormatDate(const DateTime& m, std::string_view picture) {
  return Expand(picture, "yMd", [&](char letter, std::size_t run) -> Text {
    switch (letter) {
      case 'y':
        // One or two y's give the last two digits (2026 gives "26"; 2005 with "y" gives "5");
        // three or more give four digits.
        return run <= 2 ? Number(m.year % 100, run) : Number(m.year, 4);
      case 'M':
        return Number(m.month, std::min<std::size_t>(run, 2));
      default:
        return Number(m.day, std::min<std::size_t>(run, 2));
    }
  });
}

Text FormatClock(const DateTime& m, std::string_view picture, bool force24Hour) {
  return Expand(picture, "hHmst", [&](char letter, std::size_t run) -> Text {
    const std::size_t digits = std::min<std::size_t>(run, 2);
    switch (letter) {
      case 'h':
        return force24Hour ? Number(m.hour, digits)
                           : Number(m.hour % 12 == 0 ? 12 : m.hour % 12, digits);
      case 'H':
        return Number(m.hour, digits);
      case 'm':
        return Number(m.minute, digits);
      case 's':
        return Number(m.second, digits);
      default:
        // A single 't' gives "A" or "P", longer runs "AM" or "PM".
        return Text(m.hour < 12 ? "AM" : "PM").substr(0, run == 1 ? 1 : 2);
    }
  });
}

}  // namespace

bool LocaleUses24Hour() {
  // An empty locale name takes LC_TIME from the environment.
  const locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) {
    return true;  // the C locale's clock
  }
  const std::string_view format = nl_langinfo_l(T_FMT, user);
  // The locale's time format counts as 24-hour when it holds %H, %T, %R or %k; "%I:%M:%S %p" holds
  // none and gives false.
  const bool uses24 =
      format.find("%H") != std::string_view::npos || format.find("%T") != std::string_view::npos ||
      format.find("%R") != std::string_view::npos || format.find("%k") != std::string_view::npos;
  // `format` points into the locale's data, so it is read before the locale is freed.
  freelocale(user);
  return uses24;
}

Text FormatDateTimeParts(const DateTime& moment, std::optional<std::string_view> datePicture,
                         std::optional<std::string_view> timePicture, bool force24Hour) {
  if ((!datePicture && !timePicture) || !IsValid(moment)) {
    return {};
  }
  Text date = datePicture && datePicture->size() > 2 ? FormatDate(moment, *datePicture) : Text();
  Text time = timePicture && timePicture->size() > 2
                  ? FormatClock(moment, *timePicture, force24Hour)
                  : Text();
  // Each half is capped on its own: a half over 49 bytes is dropped while the other is kept.
  if (date.size() > kMaximumFormatted) {
    date.clear();
  }
  if (time.size() > kMaximumFormatted) {
    time.clear();
  }
  return date + time;
}

Text FormatTime(std::optional<DateTime> moment, int style, int part,
                std::optional<bool> use24Hour) {
  const DateTime when = moment.value_or(CurrentDateTime());
  const Pictures& pictures = kStyles[(style >= 0 && style <= 3) ? style : 0];
  if (part < 0 || part > 5) {
    part = 0;
  }
  Text date(pictures.date);
  Text time(pictures.time);
  switch (part) {
    case 1:
      // With no time following, the date picture's trailing blank is trimmed away.
      date = TrimBlanks(date);
      time.clear();
      break;
    case 2:
      date = pictures.monthDay;
      time.clear();
      break;
    case 3:
      date.clear();
      break;
    case 4:
      date.clear();
      time = pictures.hourMinute;
      break;
    case 5:
      date.clear();
      time = pictures.minuteSecond;
      break;
    default:
      break;
  }
  if (use24Hour ? *use24Hour : LocaleUses24Hour()) {
    // Only the time picture changes: "hh:mm:ss" becomes "HH:mm:ss", so 18:30 shows as 18 rather
    // than 06.
    time = ReplaceText(time, "hh", "HH", kMatchCase);
  }
  return FormatDateTimeParts(when, date, time);
}

}  // namespace vantrel
