// The REST query language subset: filters and lists, parsed without SQL.

#include <gtest/gtest.h>

#include "gateway/api_error.h"
#include "gateway/http_message.h"
#include "gateway/rest_query.h"

namespace sm::gateway {
namespace {

// Bracketed lists split on commas; a quoted item may hold commas, brackets and backslash escapes,
// a trailing comma adds an empty item, and spaces inside a bare item are kept.
TEST(QueryLanguage, InListsHonourQuotesAndEscapes) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"(a,b)", {"a", "b"}},
      {"()", {}},
      {R"(("a,b",c))", {"a,b", "c"}},
      {R"(("say \"hi\"","back\\slash"))", {R"(say "hi")", R"(back\slash)"}},
      {R"x(("(x)"))x", {"(x)"}},
      {"(a,)", {"a", ""}},
      {"(a b)", {"a b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInList(c.text), c.items) << c.text;

  // Refused: no brackets, an unclosed bracket or quote, text after a closing quote, a quote inside
  // a bare item, and a nested opening bracket.
  for (const char* bad : {"a,b", "(a", R"(("a)", R"(("a"b))", R"((a"b))", "(a(b)"}) {
    EXPECT_THROW(parseInList(bad), ApiError) << bad;
  }
}

TEST(QueryLanguage, FiltersNameAKnownOperator) {
  Filter f = parseFilter("day", "gte.2025-01-31");
  EXPECT_EQ(f.op, FilterOp::gte);
  EXPECT_EQ(f.values, std::vector<std::string>{"2025-01-31"});

  // Everything after the first dot is the value, dots included.
  EXPECT_EQ(parseFilter("id", "eq.a.b.c").values, std::vector<std::string>{"a.b.c"});
  // The is operator lowercases its value, so NULL comes back as null.
  EXPECT_EQ(parseFilter("sound", "is.NULL").values, std::vector<std::string>{"null"});
  EXPECT_EQ(parseFilter("id", "in.(1,2)").values, (std::vector<std::string>{"1", "2"}));

  // The catch block checks status 400 and code PGRST100 for each bad filter; ADD_FAILURE reports
  // any filter that parses instead of throwing.
  for (const char* bad : {"like.a%", "eq", "not.eq.1", "is.maybe", "in.1,2", ""}) {
    try {
      parseFilter("id", bad);
      ADD_FAILURE() << bad << " parsed";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.status, 400) << bad;
      EXPECT_EQ(e.code, "PGRST100") << bad;
    }
  }
}

TEST(QueryLanguage, ColumnListsTakePlainNamesOnly) {
  EXPECT_EQ(parseColumnList("a, b,c", "select"), (std::vector<std::string>{"a", "b", "c"}));
  // Only bare names pass; empty items, casts, embedded lists, arrows and modifiers are refused.
  for (const char* bad : {"a,,b", "", "a:b", "a::text", "items(id)", "work->on", "!inner"}) {
    EXPECT_THROW(parseColumnList(bad, "select"), ApiError) << bad;
  }
}

TEST(QueryLanguage, QueryStringsAreDecoded) {
  // %27%3B decodes to "';", %2B to a plus, a literal plus to a space, and a key without "=" gets
  // an empty value.
  const QueryList q =
      parseQuery("select=a,b&id=eq.x%27%3B&t=gte.2025-01-31T09:30:00%2B00:00&sp=a+b&flag");
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[1].second, "eq.x';");
  EXPECT_EQ(q[2].second, "gte.2025-01-31T09:30:00+00:00");
  EXPECT_EQ(q[3].second, "a b");
  EXPECT_EQ(q[4], (std::pair<std::string, std::string>{"flag", ""}));
  // Broken escapes pass through unchanged instead of failing.
  EXPECT_EQ(percentDecode("%zz%4", false), "%zz%4");
}

}  // namespace
}  // namespace sm::gateway
