/*
 * Writes each line to stderr under one lock, retrying interrupted and partial writes until the
 * whole line is out or a write fails.
 */
#include "gateway/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace sm::gateway {

void logLine(std::string line) {
  static std::mutex mutex;
  line.push_back('\n');
  std::lock_guard lock(mutex);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace sm::gateway
