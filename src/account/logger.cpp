/*
 * Implements StderrLogger: both levels go through one helper that prints a level-prefixed line to
 * standard error and leaves out the detail part when it is empty.
 */
#include "account/logger.h"

#include <cstdio>

namespace sm::account {
namespace {

void line(const char* level, const std::string& text, const std::string& detail) {
  if (detail.empty())
    std::fprintf(stderr, "%s: %s\n", level, text.c_str());
  else
    std::fprintf(stderr, "%s: %s: %s\n", level, text.c_str(), detail.c_str());
}

}  // namespace

void StderrLogger::warn(const std::string& text, const std::string& detail) {
  line("warning", text, detail);
}
void StderrLogger::error(const std::string& text, const std::string& detail) {
  line("error", text, detail);
}

}  // namespace sm::account
