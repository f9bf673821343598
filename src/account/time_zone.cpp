/*
 * Finds the device's time-zone name by trying TZ, then the /etc/localtime symlink target, then the
 * first word of /etc/timezone. A candidate is accepted only when looksLikeZone passes; otherwise
 * it falls back to "UTC".
 */
#include "account/time_zone.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace sm::account {
namespace {

// Letters, digits and "/_+-": a zone name, not a path or a POSIX rule.
bool looksLikeZone(const std::string& s) {
  if (s.empty() || s.size() > 64 || s.front() == '/' || s.find("..") != std::string::npos)
    return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '+' &&
        c != '-')
      return false;
  return true;
}

// Keeps what follows "zoneinfo/": "/usr/share/zoneinfo/Europe/Paris" → "Europe/Paris"; with no
// such part, returns "".
std::string afterZoneinfo(const std::string& path) {
  auto at = path.find("zoneinfo/");
  return at == std::string::npos ? "" : path.substr(at + 9);
}

}  // namespace

std::string deviceTimeZone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    // A leading ':' is dropped, and an absolute path is cut down to its zone name.
    std::string name = *tz == ':' ? tz + 1 : tz;
    if (name.front() == '/') name = afterZoneinfo(name);
    if (looksLikeZone(name)) return name;
  }
  std::error_code ec;
  auto link = std::filesystem::read_symlink("/etc/localtime", ec);
  if (!ec) {
    std::string name = afterZoneinfo(link.string());
    if (looksLikeZone(name)) return name;
  }
  std::ifstream in("/etc/timezone");
  std::string name;
  // Only the first whitespace-delimited word of the file is read.
  if (in >> name && looksLikeZone(name)) return name;
  return "UTC";
}

}  // namespace sm::account
