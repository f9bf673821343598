#pragma once
// Sets TZ for the lifetime of the guard and restores it after.

#include <string>

namespace sm::test {

class ScopedTz {
 public:
  explicit ScopedTz(const char* tz);
  ~ScopedTz();
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace sm::test
