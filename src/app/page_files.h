#pragma once
// The page's files, compressed into the program at build time and served
// from memory.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/host.h"

namespace sm::app {

struct EmbeddedFile {
  std::string_view path;  // "/index.html"
  std::string_view mimeType;
  const unsigned char* data;  // zlib stream
  std::size_t size;
  std::size_t rawSize;
};

// Generated at build time (cmake/embed_files.cpp).
std::span<const EmbeddedFile> embeddedPageFiles();

// The file for a request path ("/" is the index); nothing for anything else.
std::optional<shell::PageResponse> servePageFile(std::string_view path);

// Only the app's own scripts, styles, images and fonts; no inline script, no
// remote anything, no connections from the page.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "font-src 'self'; media-src 'self'; connect-src 'none'; manifest-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace sm::app
