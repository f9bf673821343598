#pragma once
// Locale-aware clock and date texts (ICU). Clock times follow the locale
// (LC_TIME); dates name weekdays and months in the texts' language
// (base/i18n.h) when it is not English.

#include <memory>
#include <string>

#include "engine/local_time.h"

namespace sm {

// The locale of clock texts as the C library picks it: LC_ALL, else LC_TIME,
// else LANG, the first that is set and not empty, as an ICU id ("en_GB.UTF-8"
// → "en_GB"); empty for C, POSIX or none, where ICU's default stands.
std::string timeLocale(const char* lcAll, const char* lcTime, const char* lang);

class LocaleText {
 public:
  // locale: an ICU locale id such as "en_US" or "de_DE"; empty = the one the
  // C library formats times in (timeLocale()). The time zone is the
  // device's (deviceTimeZone()).
  explicit LocaleText(const std::string& locale = "");
  ~LocaleText();
  LocaleText(const LocaleText&) = delete;
  LocaleText& operator=(const LocaleText&) = delete;

  // Numeric hour and two-digit minutes, no seconds: "5:30 PM" or "17:30".
  // A narrow no-break space before AM/PM is written as a plain space.
  std::string shortTime(Millis t) const;
  // Short weekday, day number and short month: "Fri, 5 Dec" (en_GB); made
  // when the object is, in the language then in force.
  std::string memoDate(LocalDate d) const;
  // Re-reads the process time zone (after TZ changed).
  void timeZoneChanged();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sm
