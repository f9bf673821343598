// SQL built for REST requests: names only from the catalogue, values only as
// parameters, and the REST layer's errors for anything unknown.

#include <gtest/gtest.h>

#include "gateway/api_error.h"
#include "gateway/rest_statements.h"

namespace sm::gateway {
namespace {

constexpr Oid kUuid = 2950;
constexpr Oid kDate = 1082;
constexpr Oid kInt = 23;

// The third field is true for user_id and id. The merge test below shows those two become the
// conflict target.
Table memos() {
  return Table{"shelf_mates",
               "memos",
               {{"user_id", kUuid, true},
                {"id", kTextOid, true},
                {"text", kTextOid, false},
                {"day", kDate, false}}};
}

// Runs f and returns "<status> <code>" of the ApiError it throws, or "no error" when it returns;
// any other exception passes through and fails the test.
std::string codeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ApiError& e) {
    return std::to_string(e.status) + " " + e.code;
  }
  return "no error";
}

TEST(Statements, ValuesTravelAsTypedParameters) {
  // This text would appear in the SQL if the value were spliced in; the first check makes sure it
  // does not.
  const std::string hostile = "x'); drop table t; --";
  // Parameters are numbered in filter order: id is $1, day is $2, and the in-list takes $3 and $4.
  // Its quoted element "b,c" stays one value despite the comma.
  SqlStatement s = readStatement(memos(), {{"select", "id,text"},
                                           {"id", "eq." + hostile},
                                           {"day", "gte.2025-01-31"},
                                           {"text", "in.(a,\"b,c\")"}});
  EXPECT_EQ(s.sql.find(hostile), std::string::npos);
  EXPECT_NE(s.sql.find(R"("id" = $1)"), std::string::npos) << s.sql;
  EXPECT_NE(s.sql.find(R"("day" >= $2)"), std::string::npos) << s.sql;
  EXPECT_NE(s.sql.find(R"("text" in ($3, $4))"), std::string::npos) << s.sql;
  ASSERT_EQ(s.params.size(), 4u);
  EXPECT_EQ(s.params[0].value, hostile);
  EXPECT_EQ(s.params[0].type, kTextOid);
  EXPECT_EQ(s.params[1].type, kDate);
  EXPECT_EQ(s.params[3].value, "b,c");

  // An empty in-list matches nothing, so the statement becomes where false and needs no
  // parameters.
  SqlStatement empty = readStatement(memos(), {{"id", "in.()"}});
  EXPECT_NE(empty.sql.find("where false"), std::string::npos) << empty.sql;
  EXPECT_TRUE(empty.params.empty());
}

TEST(Statements, UnknownNamesAreRefused) {
  const nlohmann::json row = {{"id", "1"}};
  // Each call names a column the catalogue lacks or uses a form the statement refuses: a limit, a
  // delete with no filter, rows with different key sets, or a filter on an upsert.
  EXPECT_EQ(codeOf([] { readStatement(memos(), {{"select", "id,secret"}}); }), "400 42703");
  EXPECT_EQ(codeOf([] { readStatement(memos(), {{"secret", "eq.1"}}); }), "400 42703");
  EXPECT_EQ(codeOf([] { readStatement(memos(), {{"limit", "1"}}); }), "400 PGRST100");
  EXPECT_EQ(codeOf([] { deleteStatement(memos(), {{"secret", "eq.1"}}); }), "400 42703");
  EXPECT_EQ(codeOf([] { deleteStatement(memos(), {}); }), "400 21000");
  EXPECT_EQ(codeOf([&] {
              upsertStatement(memos(), {}, nlohmann::json::array({{{"secret", 1}}}), {});
            }),
            "400 PGRST204");
  EXPECT_EQ(codeOf([&] {
              // The rows differ in keys: the first has only id, the second has id and text.
              upsertStatement(memos(), {},
                              nlohmann::json::array({row, {{"id", "2"}, {"text", "t"}}}), {});
            }),
            "400 PGRST102");
  EXPECT_EQ(codeOf([&] {
              upsertStatement(memos(), {{"on_conflict", "secret"}}, nlohmann::json::array({row}),
                              {Resolution::mergeDuplicates, false});
            }),
            "400 42703");
  EXPECT_EQ(codeOf([&] {
              upsertStatement(memos(), {{"id", "eq.1"}}, nlohmann::json::array({row}), {});
            }),
            "400 PGRST100");
}

TEST(Statements, UpsertsMergeOnThePrimaryKey) {
  const auto rows =
      nlohmann::json::array({{{"id", "1"}, {"text", "a"}}, {{"text", "b"}, {"id", "2"}}});
  // All rows travel as one parameter, their dumped JSON text, and the update takes text from
  // excluded.
  SqlStatement merge = upsertStatement(memos(), {}, rows, {Resolution::mergeDuplicates, false});
  EXPECT_NE(
      merge.sql.find(R"(on conflict ("user_id", "id") do update set "text" = excluded."text")"),
      std::string::npos)
      << merge.sql;
  ASSERT_EQ(merge.params.size(), 1u);
  EXPECT_EQ(merge.params[0].value, rows.dump());

  SqlStatement ignore = upsertStatement(memos(), {}, rows, {Resolution::ignoreDuplicates, false});
  EXPECT_NE(ignore.sql.find("do nothing"), std::string::npos) << ignore.sql;

  // Without a resolution, no on conflict clause is emitted.
  SqlStatement plain = upsertStatement(memos(), {}, rows, {});
  EXPECT_EQ(plain.sql.find("on conflict"), std::string::npos) << plain.sql;
}

TEST(Statements, FunctionsAreMatchedByArgumentNames) {
  Function join{"shelf_mates", "join", {}, true, false, true};
  Function set{"shelf_mates", "set_reminders", {{"p_items", kJsonbOid, false}}, true, false, true};
  Function counted{"shelf_mates", "count_it", {{"p_n", kInt, false}, {"p_step", kInt, true}},
                   false,         false,      false};

  // Arguments are passed by name with =>, and each value gets its argument's declared type: the
  // array for p_items goes out as its dumped text with the jsonb OID.
  CallStatement call =
      callStatement({&set}, "shelf_mates", "set_reminders", {{"p_items", {1, "a"}}});
  EXPECT_EQ(call.statement.sql, R"(select "shelf_mates"."set_reminders"("p_items" => $1))");
  EXPECT_EQ(call.statement.params[0].value, R"([1,"a"])");
  EXPECT_EQ(call.statement.params[0].type, kJsonbOid);

  EXPECT_EQ(callStatement({&join}, "shelf_mates", "join", nlohmann::json::object()).statement.sql,
            R"(select "shelf_mates"."join"())");
  // A string for an integer argument passes through as its text, "7". count_it accepts p_n alone,
  // while set_reminders without p_items is refused below.
  EXPECT_EQ(callStatement({&counted}, "shelf_mates", "count_it", {{"p_n", "7"}})
                .statement.params[0]
                .value,
            "7");

  // An argument the function lacks, a required one left out and an unknown function all give 404
  // PGRST202.
  EXPECT_EQ(codeOf([&] {
              callStatement({&join}, "shelf_mates", "join", {{"p_user", "x"}});
            }),
            "404 PGRST202");
  EXPECT_EQ(codeOf([&] {
              callStatement({&set}, "shelf_mates", "set_reminders", nlohmann::json::object());
            }),
            "404 PGRST202");
  EXPECT_EQ(codeOf([&] { callStatement({}, "shelf_mates", "nope", nlohmann::json::object()); }),
            "404 PGRST202");
}

}  // namespace
}  // namespace sm::gateway
