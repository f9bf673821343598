/*
 * The writer emits a decimal length, a newline and the payload; for example, "hi" becomes "2\nhi".
 * The reader appends raw bytes and keeps an offset past frames already handed out. It parses one
 * header per next() call and stays broken for good after a bad header.
 */
#include "shell/window_link.h"

#include <charconv>

namespace sm::shell {

std::string linkFrame(std::string_view payload) {
  std::string out = std::to_string(payload.size());
  out += '\n';
  out.append(payload);
  return out;
}

void LinkFrameReader::feed(std::string_view bytes) {
  if (broken_) return;
  // Drop what was already handed out before growing the buffer.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string> LinkFrameReader::next() {
  if (broken_) return std::nullopt;
  const std::size_t newline = buffer_.find('\n', start_);
  if (newline == std::string::npos) {
    // A header is at most a few digits.
    if (buffer_.size() - start_ > 12) broken_ = true;
    return std::nullopt;
  }
  const char* first = buffer_.data() + start_;
  const char* last = buffer_.data() + newline;
  std::size_t size = 0;
  const auto [end, error] = std::from_chars(first, last, size);
  if (first == last || error != std::errc() || end != last || size > kMaxLinkFrame) {
    broken_ = true;
    return std::nullopt;
  }
  // The header is read but the payload is incomplete. start_ stays at the header, which the next
  // call parses again.
  if (buffer_.size() - (newline + 1) < size) return std::nullopt;
  std::string frame = buffer_.substr(newline + 1, size);
  start_ = newline + 1 + size;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return frame;
}

}  // namespace sm::shell
