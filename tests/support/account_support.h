#pragma once
// Small helpers shared by the account and app tests.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "queue_dispatcher.h"
#include "scoped_tz.h"
#include "temp_dir.h"

namespace sm::account::test {

// The shared test doubles under the names these tests use.
using sm::test::QueueDispatcher;
using sm::test::ScopedTz;
using sm::test::TempDir;

class RecordingLogger : public Logger {
 public:
  void warn(const std::string& text, const std::string& detail) override {
    warnings.emplace_back(text, detail);
  }
  void error(const std::string& text, const std::string& detail) override {
    errors.emplace_back(text, detail);
  }
  std::vector<std::pair<std::string, std::string>> warnings, errors;
};

inline constexpr const char* kUserA = "0b8c2f5e-1111-4222-8333-444455556666";
inline constexpr const char* kUserB = "9f1d7a20-aaaa-4bbb-8ccc-dddddddddddd";

}  // namespace sm::account::test
