#pragma once
// One line per event on standard error ("shelf-mates: warning: …"). Debug
// lines show only when SHELF_MATES_LOG=debug, which the end-to-end tests set
// to follow start-up. Never given a token or a request body.

#include <string>
#include <string_view>

namespace sm {

void logWarning(std::string_view text);
// What the person may want to know but is no fault (no sound server).
void logInfo(std::string_view text);
void logError(std::string_view text);
void logDebug(std::string_view text);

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
