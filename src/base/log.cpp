#include "base/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace sm {
namespace {

std::mutex& lineMutex() {
  static std::mutex m;
  return m;
}

void writeLine(const char* level, std::string_view text) {
  std::lock_guard lock(lineMutex());
  std::fprintf(stderr, "shelf-mates: %s: %.*s\n", level, static_cast<int>(text.size()),
               text.data());
  std::fflush(stderr);
}

bool debugEnabled() {
  static const bool on = [] {
    const char* v = std::getenv("SHELF_MATES_LOG");
    return v != nullptr && std::strcmp(v, "debug") == 0;
  }();
  return on;
}

std::string withDetail(const std::string& text, const std::string& detail) {
  return detail.empty() ? text : text + ": " + detail;
}

}  // namespace

void logWarning(std::string_view text) { writeLine("warning", text); }

void logInfo(std::string_view text) { writeLine("info", text); }

void logError(std::string_view text) { writeLine("error", text); }

void logDebug(std::string_view text) {
  if (debugEnabled()) writeLine("debug", text);
}

void StderrLogger::warn(const std::string& text, const std::string& detail) {
  logWarning(withDetail(text, detail));
}

void StderrLogger::error(const std::string& text, const std::string& detail) {
  logError(withDetail(text, detail));
}

}  // namespace sm
