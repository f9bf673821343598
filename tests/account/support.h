/*
 * Gives the account tests small RAII helpers: a fresh temporary directory deleted recursively when
 * the object goes, a guard that sets TZ and later puts back the old value or unsets it, a Logger
 * that keeps each warning and error as a (text, detail) pair, and two fixed user id strings.
 */
#pragma once
// Small helpers shared by the account tests.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "account/logger.h"

namespace sm::account::test {

// A fresh directory removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "shelf-account-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place, so it needs the template as a writable
    // buffer, which tmpl.data() gives.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets TZ for the lifetime of the guard.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // The old value is copied at once because setenv may change what getenv's pointer holds; had_
    // tells an unset TZ apart from a set one.
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTz() {
    if (had_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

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
