#include "engine/locale_text.h"

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <string_view>

#include "base/i18n.h"
#include "engine/time_zone.h"

namespace sm {
namespace {

constexpr char16_t kNoBreakSpace = 0x00A0;
constexpr char16_t kNarrowNoBreakSpace = 0x202F;

bool isDayPeriodLetter(char16_t c) { return c == u'a' || c == u'b' || c == u'B'; }

// Newer locale data puts a (narrow) no-break space between the time and
// AM/PM; the rest of the page expects a plain space there.
icu::UnicodeString plainSpaceAtDayPeriod(const icu::UnicodeString& pattern) {
  icu::UnicodeString out(pattern);
  bool quoted = false;
  for (int32_t i = 0; i < out.length(); ++i) {
    char16_t c = out.charAt(i);
    if (c == u'\'') quoted = !quoted;
    if (quoted || (c != kNoBreakSpace && c != kNarrowNoBreakSpace)) continue;
    bool before = i + 1 < out.length() && isDayPeriodLetter(out.charAt(i + 1));
    bool after = i > 0 && isDayPeriodLetter(out.charAt(i - 1));
    if (before || after) out.setCharAt(i, u' ');
  }
  return out;
}

// The device's zone as ICU's; the host's as ICU finds it should ICU not
// know the name (zone files newer than its data).
icu::TimeZone* processZone() {
  const std::string name = deviceTimeZone();
  auto* zone = icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size()))));
  if (*zone != icu::TimeZone::getUnknown()) return zone;
  delete zone;
  return icu::TimeZone::detectHostTimeZone();
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::string timeLocale(const char* lcAll, const char* lcTime, const char* lang) {
  std::string_view name;
  for (const char* v : {lcAll, lcTime, lang})
    if (v != nullptr && v[0] != '\0') {
      name = v;
      break;
    }
  // "language_TERRITORY.codeset@modifier": ICU wants the first part.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  return std::string(name);
}

struct LocaleText::Impl {
  std::unique_ptr<icu::SimpleDateFormat> time;
  std::unique_ptr<icu::SimpleDateFormat> date;
  std::unique_ptr<icu::Calendar> noonUtc;  // dates are formatted at noon UTC
};

LocaleText::LocaleText(const std::string& locale) : impl_(std::make_unique<Impl>()) {
  const std::string id = locale.empty() ? timeLocale(std::getenv("LC_ALL"), std::getenv("LC_TIME"),
                                                     std::getenv("LANG"))
                                        : locale;
  icu::Locale loc = id.empty() ? icu::Locale::getDefault() : icu::Locale(id.c_str());
  // ICU crashes on some ids it cannot parse; fall back to the system's.
  if (loc.isBogus()) loc = icu::Locale::getDefault();
  UErrorCode ec = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> gen(
      icu::DateTimePatternGenerator::createInstance(loc, ec));
  icu::UnicodeString timePattern = u"HH:mm";
  icu::UnicodeString datePattern = u"EEE, d MMM";
  if (U_SUCCESS(ec)) {
    UErrorCode e1 = U_ZERO_ERROR, e2 = U_ZERO_ERROR;
    icu::UnicodeString t = gen->getBestPattern(u"jmm", e1);
    icu::UnicodeString d = gen->getBestPattern(u"EEEdMMM", e2);
    if (U_SUCCESS(e1)) timePattern = plainSpaceAtDayPeriod(t);
    if (U_SUCCESS(e2)) datePattern = d;
  }
  // Dates name weekdays and months, so they are written in the texts'
  // language when it is not English; clock times stay the locale's.
  icu::Locale dateLocale = loc;
  if (!i18n::language().empty()) {
    dateLocale = icu::Locale(i18n::language().c_str());
    UErrorCode e3 = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> dateGen(
        icu::DateTimePatternGenerator::createInstance(dateLocale, e3));
    if (U_SUCCESS(e3)) {
      icu::UnicodeString d = dateGen->getBestPattern(u"EEEdMMM", e3);
      if (U_SUCCESS(e3)) datePattern = d;
    }
  }
  ec = U_ZERO_ERROR;
  impl_->time = std::make_unique<icu::SimpleDateFormat>(timePattern, loc, ec);
  ec = U_ZERO_ERROR;
  impl_->date = std::make_unique<icu::SimpleDateFormat>(datePattern, dateLocale, ec);
  impl_->date->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
  ec = U_ZERO_ERROR;
  impl_->noonUtc =
      std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone(u"UTC"), loc, ec);
  timeZoneChanged();
}

LocaleText::~LocaleText() = default;

std::string LocaleText::shortTime(Millis t) const {
  icu::UnicodeString out;
  impl_->time->format(static_cast<UDate>(t), out);
  return utf8(out);
}

std::string LocaleText::memoDate(LocalDate d) const {
  // Noon on a zone-free calendar: the date never slips to a neighbouring day.
  icu::Calendar& cal = *impl_->noonUtc;
  cal.clear();
  cal.set(d.year, d.month - 1, d.day, 12, 0, 0);
  UErrorCode ec = U_ZERO_ERROR;
  UDate at = cal.getTime(ec);
  if (U_FAILURE(ec)) return {};
  icu::UnicodeString out;
  impl_->date->format(at, out);
  return utf8(out);
}

void LocaleText::timeZoneChanged() { impl_->time->adoptTimeZone(processZone()); }

}  // namespace sm
