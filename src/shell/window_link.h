#pragma once
// The link between the program and its window process: a stream of frames,
// each a decimal byte count, a newline, then that many bytes, mostly JSON. The
// program sends commands ({"c": ...}), the window process events ({"e": ...});
// docs/bridge.md lists both. The two busy kinds travel bare, so that neither
// side wraps and unwraps them: a batch of view operations for the page is a
// frame holding just its JSON array, and a message from the page is a frame
// of kPageMessageMark followed by the page's text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sm::shell {

// Larger than any view batch the page is ever sent; a longer count means the
// stream is out of step.
inline constexpr std::size_t kMaxLinkFrame = 32u << 20;

inline constexpr char kPageMessageMark = 'p';

std::string linkFrame(std::string_view payload);

// Cuts a byte stream into frames, however the bytes arrive.
class LinkFrameReader {
 public:
  void feed(std::string_view bytes);
  // The next whole frame, if one has arrived.
  std::optional<std::string> next();
  // A malformed or oversized header: nothing more can be read.
  bool broken() const { return broken_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  bool broken_ = false;
};

}  // namespace sm::shell
