#pragma once
// Where the account code writes its warnings. Never given a token or a
// request body.

#include <string>

namespace sm::account {

class Logger {
 public:
  virtual ~Logger() = default;
  virtual void warn(const std::string& text, const std::string& detail) = 0;
  virtual void error(const std::string& text, const std::string& detail) = 0;
};

// Writes "warning: text: detail" lines to standard error.
class StderrLogger : public Logger {
 public:
  void warn(const std::string& text, const std::string& detail) override;
  void error(const std::string& text, const std::string& detail) override;
};

}  // namespace sm::account
