#include "engine/time_zone.h"

#include <unicode/strenum.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

namespace sm {
namespace {

namespace fs = std::filesystem;

fs::path zoneinfoFolder() {
  const char* dir = std::getenv("TZDIR");
  return dir != nullptr && dir[0] == '/' ? fs::path(dir) : fs::path("/usr/share/zoneinfo");
}

// Letters, digits and "/_+-": a zone name, not a path or a POSIX rule.
bool looksLikeZone(std::string_view s) {
  if (s.empty() || s.size() > 64 || s.front() == '/' || s.find("..") != std::string_view::npos)
    return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '+' &&
        c != '-')
      return false;
  return true;
}

// "…/zoneinfo/posix/Europe/Berlin" → "Europe/Berlin"; "" when no zone file.
std::string nameFromPath(std::string_view path) {
  const auto at = path.find("zoneinfo/");
  if (at == std::string_view::npos) return {};
  path.remove_prefix(at + 9);
  for (std::string_view variant : {"posix/", "right/"})
    if (path.starts_with(variant)) path.remove_prefix(variant.size());
  return std::string(path);
}

bool icuKnows(const std::string& name) {
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
  return *zone != icu::TimeZone::getUnknown();
}

// A zone of the tz database: a file among the system's zone files (ICU's
// own list also has three-letter ids of its own, "JST", which are not), or
// where the system has none, a zone ICU knows.
bool isZone(const std::string& name) {
  if (!looksLikeZone(name)) return false;
  std::error_code error;
  if (!fs::is_directory(zoneinfoFolder(), error)) return icuKnows(name);
  return fs::is_regular_file(zoneinfoFolder() / name, error);
}

// The links of the tz database (old and alternative names → current ones),
// from the system's tzdata.zi; ICU's canonical ids keep some old spellings.
const std::map<std::string, std::string>& zoneLinks() {
  static const std::map<std::string, std::string> links = [] {
    std::map<std::string, std::string> out;
    std::ifstream in(zoneinfoFolder() / "tzdata.zi");
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("L ")) continue;
      std::istringstream fields(line.substr(2));
      std::string target, link;
      if (fields >> target >> link) out[link] = target;
    }
    return out;
  }();
  return links;
}

std::string canonical(std::string name) {
  const auto& links = zoneLinks();
  if (!links.empty()) {
    for (int hops = 0; hops < 4; ++hops) {
      const auto it = links.find(name);
      if (it == links.end()) break;
      name = it->second;
    }
    return name;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString id;
  icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(name), id, status);
  if (U_FAILURE(status) || id.isEmpty()) return name;
  std::string out;
  id.toUTF8String(out);
  return out;
}

// The system's zone, as /etc/localtime (a link into the zone files) or
// /etc/timezone name it; empty when neither does.
std::string systemZone() {
  std::error_code error;
  const fs::path link = fs::read_symlink("/etc/localtime", error);
  if (!error) {
    if (std::string name = nameFromPath(link.string()); isZone(name)) return name;
  }
  std::ifstream in("/etc/timezone");
  std::string name;
  if (in >> name && isZone(name)) return name;
  return {};
}

// Instants at which a zone must agree with the C library: every day for two
// years from now, and each hour of the days the C library's offset changes.
struct Samples {
  std::vector<std::time_t> at;
  std::vector<long> offset;  // seconds east of UTC
  bool changes = false;
};

long libcOffset(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

Samples libcSamples() {
  Samples s;
  const std::time_t start = std::time(nullptr) / 86400 * 86400;
  long previous = libcOffset(start);
  for (int day = 0; day <= 2 * 366; ++day) {
    const std::time_t t = start + day * 86400L;
    const long offset = libcOffset(t);
    if (offset != previous) {
      s.changes = true;
      for (int hour = -24; hour < 0; ++hour) {
        s.at.push_back(t + hour * 3600L);
        s.offset.push_back(libcOffset(t + hour * 3600L));
      }
    }
    s.at.push_back(t);
    s.offset.push_back(offset);
    previous = offset;
  }
  return s;
}

bool keepsClock(const std::string& name, const Samples& s) {
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
  if (*zone == icu::TimeZone::getUnknown()) return false;
  for (std::size_t i = 0; i < s.at.size(); ++i) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    zone->getOffset(static_cast<UDate>(s.at[i]) * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status) || (raw + dst) / 1000 != s.offset[i]) return false;
  }
  return true;
}

// The tz database's fixed-offset zone: Etc/GMT-1 is one hour east of UTC.
std::string fixedZone(long offsetSeconds) {
  if (offsetSeconds == 0) return "Etc/UTC";
  if (offsetSeconds % 3600 != 0 || offsetSeconds < -12 * 3600 || offsetSeconds > 14 * 3600)
    return {};
  const long hours = offsetSeconds / 3600;
  return "Etc/GMT" + std::string(hours > 0 ? "-" : "+") +
         std::to_string(hours > 0 ? hours : -hours);
}

// A POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3": the zone keeping the
// same clock.
std::string zoneForRule(const std::string& rule) {
  const Samples s = libcSamples();
  std::vector<std::string> candidates;
  if (std::string system = systemZone(); !system.empty()) candidates.push_back(system);
  std::string abbreviation;
  for (char c : rule) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    abbreviation += c;
  }
  if (isZone(abbreviation)) candidates.push_back(abbreviation);
  if (!s.changes) candidates.push_back(fixedZone(s.offset.front()));
  for (const std::string& name : candidates)
    if (!name.empty() && keepsClock(name, s)) return canonical(name);
  // Every zone whose standard time is the rule's, region zones first.
  long standard = s.offset.front();
  for (long o : s.offset) standard = std::min(standard, o);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createTimeZoneIDEnumeration(
      UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
  if (U_SUCCESS(status)) {
    while (const icu::UnicodeString* id = zones->snext(status)) {
      if (U_FAILURE(status)) break;
      std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(*id));
      if (zone->getRawOffset() / 1000 != standard) continue;
      std::string name;
      id->toUTF8String(name);
      if (keepsClock(name, s)) return canonical(name);
    }
  }
  const std::string fixed = fixedZone(standard);
  return fixed.empty() ? "Etc/UTC" : fixed;
}

}  // namespace

std::string deviceTimeZone() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) {
    if (std::string system = systemZone(); !system.empty()) return canonical(system);
    tzset();
    return zoneForRule("");
  }
  std::string value = tz;
  if (value.empty()) return "Etc/UTC";  // an empty TZ is UTC to the C library
  if (value.front() == ':') value.erase(0, 1);
  std::string name = value.starts_with("/") ? nameFromPath(value) : value;
  for (std::string_view variant : {"posix/", "right/"})
    if (name.starts_with(variant)) name.erase(0, variant.size());
  if (isZone(name)) return canonical(name);
  tzset();
  return zoneForRule(value);
}

}  // namespace sm
