// The embedded page: every file is there, intact, and needs nothing from
// outside the program.

#include "app/page_files.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace sm::app {
namespace {

// Each required path must be served with the given MIME type and a non-empty body, and "/" serves
// the same body as "/index.html".
TEST(PageFiles, ThePageItsScriptStyleAndIconsAreEmbedded) {
  const struct {
    const char* path;
    const char* mime;
  } required[] = {
      {"/index.html", "text/html"},
      {"/assets/app.js", "text/javascript"},
      {"/assets/style.css", "text/css"},
      {"/icons/icon.svg", "image/svg+xml"},
      {"/icons/icon-192.png", "image/png"},
      {"/icons/icon-512.png", "image/png"},
      {"/icons/icon-maskable-512.png", "image/png"},
      {"/icons/apple-touch-icon.png", "image/png"},
  };
  for (const auto& r : required) {
    const auto file = servePageFile(r.path);
    ASSERT_TRUE(file) << r.path;
    EXPECT_EQ(file->mimeType, r.mime) << r.path;
    EXPECT_FALSE(file->body.empty()) << r.path;
  }
  EXPECT_EQ(servePageFile("/")->body, servePageFile("/index.html")->body);
}

// embeddedPageFiles records each stored file's raw size. Serving the file must produce a body of
// exactly that many bytes.
TEST(PageFiles, EveryFileInflatesToItsOriginalSize) {
  for (const auto& f : embeddedPageFiles()) {
    const auto file = servePageFile(f.path);
    ASSERT_TRUE(file) << f.path;
    EXPECT_EQ(file->body.size(), f.rawSize) << f.path;
  }
}

TEST(PageFiles, OnlyKnownPathsAreServed) {
  // Lookup takes the path exactly as given: the empty path, an unlisted file, a path with "..",
  // one without its leading slash and one with a query string all get nothing.
  for (const char* path : {"", "/nope.html", "/assets/../index.html", "index.html",
                           "/index.html?x=1", "/preview.html"})
    EXPECT_FALSE(servePageFile(path)) << path;
}

TEST(PageFiles, ThePageNeedsNoInlineScriptAndNothingRemote) {
  // The Content-Security-Policy would block both.
  const std::regex inlineScript(R"(<script(?![^>]*\bsrc=)[^>]*>)");
  // Matches an event-handler attribute such as onclick= that follows whitespace.
  const std::regex inlineHandler(R"(\son[a-z]+\s*=)");
  // Matches src or href pointing at an http(s) or protocol-relative address, a CSS url() doing the
  // same, or any @import.
  const std::regex remote(
      R"((src|href)\s*=\s*["']?(https?:)?//|url\(\s*["']?(https?:)?//|@import)");
  for (const auto& f : embeddedPageFiles()) {
    // Only HTML and CSS are scanned; scripts and images are skipped.
    if (f.mimeType != "text/html" && f.mimeType != "text/css") continue;
    const std::string text = servePageFile(f.path)->body;
    EXPECT_FALSE(std::regex_search(text, inlineScript)) << f.path;
    EXPECT_FALSE(std::regex_search(text, inlineHandler)) << f.path;
    EXPECT_FALSE(std::regex_search(text, remote)) << f.path;
  }
}

}  // namespace
}  // namespace sm::app
