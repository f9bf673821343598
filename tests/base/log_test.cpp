// Log lines carry their priority where standard error is the journal.

#include "base/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace sm {
namespace {

TEST(Log, TheJournalGetsEachLinesPriority) {
  const struct {
    LogLevel level;
    const char* journal;
    const char* plain;
  } cases[] = {
      {LogLevel::Error, "<3>shelf-mates: error: a\n", "shelf-mates: error: a\n"},
      {LogLevel::Warning, "<4>shelf-mates: warning: a\n", "shelf-mates: warning: a\n"},
      {LogLevel::Info, "<6>shelf-mates: info: a\n", "shelf-mates: info: a\n"},
      {LogLevel::Debug, "<7>shelf-mates: debug: a\n", "shelf-mates: debug: a\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logLine(c.level, "a", true), c.journal);
    EXPECT_EQ(logLine(c.level, "a", false), c.plain);
  }
  // A line break would start an entry of its own without the priority.
  EXPECT_EQ(logLine(LogLevel::Warning, "one\ntwo", true), "<4>shelf-mates: warning: one two\n");
}

TEST(Log, OnlyTheStreamTheJournalNamesIsTheJournal) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  const std::string mine = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                           std::to_string(static_cast<unsigned long long>(st.st_ino));
  EXPECT_TRUE(isJournalStream(mine.c_str(), fd));
  // Inherited from a parent whose stderr went to the journal, while this
  // one's goes elsewhere.
  const std::string other = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                            std::to_string(static_cast<unsigned long long>(st.st_ino) + 1);
  EXPECT_FALSE(isJournalStream(other.c_str(), fd));
  EXPECT_FALSE(isJournalStream(nullptr, fd));
  EXPECT_FALSE(isJournalStream("not a stream", fd));
  std::fclose(file);
}

}  // namespace
}  // namespace sm
