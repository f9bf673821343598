// The link to the window process: frames come out whole and in order however
// the stream is cut, and a stream out of step stops instead of guessing.

#include "shell/window_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sm::shell {
namespace {

std::vector<std::string> readAll(LinkFrameReader& reader) {
  std::vector<std::string> frames;
  while (auto f = reader.next()) frames.push_back(*f);
  return frames;
}

TEST(WindowLink, FramesSurviveAnyCutOfTheStream) {
  const std::vector<std::string> sent = {R"({"c":"show"})", "", std::string(70000, 'x'),
                                         "with\nnewline", R"({"e":"state"})"};
  std::string stream;
  for (const auto& s : sent) stream += linkFrame(s);
  for (std::size_t chunk : {1u, 2u, 7u, 4096u, 1u << 20}) {
    LinkFrameReader reader;
    std::vector<std::string> got;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      reader.feed(std::string_view(stream).substr(at, chunk));
      for (auto& f : readAll(reader)) got.push_back(f);
    }
    EXPECT_EQ(got, sent) << "chunk " << chunk;
    EXPECT_FALSE(reader.broken());
  }
}

TEST(WindowLink, MalformedHeadersBreakTheStream) {
  for (const std::string& bad :
       std::vector<std::string>{"x\n{}", "-1\n", "\n", "12a\n", "99999999999999999999\n",
                                "1234567890123456", std::to_string(kMaxLinkFrame + 1) + "\n"}) {
    LinkFrameReader reader;
    reader.feed(linkFrame("ok") + bad + linkFrame("after"));
    EXPECT_EQ(readAll(reader), std::vector<std::string>{"ok"}) << bad;
    EXPECT_TRUE(reader.broken()) << bad;
  }
}

}  // namespace
}  // namespace sm::shell
