/*
 * Formats log lines with a level word, adding a priority prefix when stderr is the journal's
 * stream, and writes each whole under one lock so lines from different threads do not interleave;
 * debug lines appear only when SHELF_MATES_LOG is exactly "debug".
 */
#include "base/log.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace sm {
namespace {

std::mutex& lineMutex() {
  static std::mutex m;
  return m;
}

void writeLine(LogLevel level, std::string_view text) {
  // Checked once per process on descriptor 2, stderr, and kept in a static.
  static const bool journal = isJournalStream(std::getenv("JOURNAL_STREAM"), 2);
  const std::string line = logLine(level, text, journal);
  std::lock_guard lock(lineMutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

const char* levelWord(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return "error";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Info:
      return "info";
    case LogLevel::Debug:
      break;
  }
  return "debug";
}

bool debugEnabled() {
  // Read once, so changing SHELF_MATES_LOG after the first debug call has no effect.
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

std::string logLine(LogLevel level, std::string_view text, bool journal) {
  std::string line;
  // The level's numeric value goes in angle brackets, which the journal reads as the entry's
  // priority.
  if (journal) line = "<" + std::to_string(static_cast<int>(level)) + ">";
  line += "shelf-mates: ";
  line += levelWord(level);
  line += ": ";
  // One entry per line: a line break inside would start an entry of its own
  // at the journal's default priority.
  for (char c : text) line += c == '\n' ? ' ' : c;
  line += '\n';
  return line;
}

bool isJournalStream(const char* journalStream, int fd) {
  if (journalStream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  // JOURNAL_STREAM holds device:inode; only when fstat on fd matches both is this the journal, so
  // a redirected stderr that inherited the variable gets plain lines.
  if (std::sscanf(journalStream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

void logWarning(std::string_view text) { writeLine(LogLevel::Warning, text); }

void logInfo(std::string_view text) { writeLine(LogLevel::Info, text); }

void logError(std::string_view text) { writeLine(LogLevel::Error, text); }

void logDebug(std::string_view text) {
  if (debugEnabled()) writeLine(LogLevel::Debug, text);
}

void StderrLogger::warn(const std::string& text, const std::string& detail) {
  logWarning(withDetail(text, detail));
}

void StderrLogger::error(const std::string& text, const std::string& detail) {
  logError(withDetail(text, detail));
}

}  // namespace sm
