#pragma once
// One line per event on standard error ("shelf-mates: warning: …"). Debug
// lines show only when SHELF_MATES_LOG=debug, which the end-to-end tests set
// to follow start-up. Where standard
// error is the journal (a desktop started the program as a systemd unit or
// scope), each line starts with its syslog priority ("<4>"), which the
// journal keeps as the entry's PRIORITY, so `journalctl -p warning` finds
// warnings. Never given a token or a request body.

#include <string>
#include <string_view>

namespace sm {

void logWarning(std::string_view text);
// What the person may want to know but is no fault (no sound server).
void logInfo(std::string_view text);
void logError(std::string_view text);
void logDebug(std::string_view text);

enum class LogLevel { Error = 3, Warning = 4, Info = 6, Debug = 7 };
// A line as written: with the priority prefix when `journal`.
std::string logLine(LogLevel level, std::string_view text, bool journal);
// Whether `fd` is the journal's stream: the device and inode the journal
// hands its services in JOURNAL_STREAM ("dev:inode").
bool isJournalStream(const char* journalStream, int fd);

// The same lines for code that is handed where to write, so tests can
// record what it reports.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void warn(const std::string& text, const std::string& detail) = 0;
  virtual void error(const std::string& text, const std::string& detail) = 0;
};

// "text: detail" through the functions above.
class StderrLogger : public Logger {
 public:
  void warn(const std::string& text, const std::string& detail) override;
  void error(const std::string& text, const std::string& detail) override;
};

}  // namespace sm
