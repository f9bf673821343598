// Nobody reaches another user's rows; bad tokens and unknown names are
// refused; hostile values stay data. Also: the outbox exists only when asked for.

#include <gtest/gtest.h>

#include "gateway/crypto.h"
#include "gateway/jwt.h"
#include "standin_client.h"

namespace sm::test {
namespace {

using nlohmann::json;

struct OwnedRow {
  const char* table;
  json row;
  const char* identity;
};

const OwnedRow kRows[] = {
    {"settings", {{"streak_target", 10}, {"timezone", "Europe/London"}}, ""},
    {"memos", {{"id", "m1"}, {"text", "mine"}}, "&id=eq.m1"},
    {"day_tallies",
     {{"day", "2025-01-31"}, {"buddy", "eyes"}, {"done", 2}, {"skipped", 0}},
     "&day=eq.2025-01-31"},
    {"day_summary",
     {{"day", "2025-01-31"}, {"target_hit", true}, {"best_streak", 3}},
     "&day=eq.2025-01-31"},
    {"streaks", {{"current", 3}, {"best", 3}}, ""},
};

json owned(json row, const std::string& userId) {
  row["user_id"] = userId;
  return row;
}

TEST(Security, AnotherUserCanNeitherReadNorChangeYourRows) {
  Session a = signIn("owner");
  Session b = signIn("intruder");
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.table);
    ASSERT_EQ(restUpsert(r.table, owned(r.row, a.userId), a.accessToken).status, 201);
    const std::string aRows = std::string(r.table) + "?user_id=eq." + a.userId + r.identity;
    const json before = restGet(aRows, a.accessToken).json();
    ASSERT_EQ(before.size(), 1u);

    EXPECT_EQ(restGet(aRows, b.accessToken).json(), json::array());
    EXPECT_EQ(restGet(r.table, b.accessToken).json(), json::array());

    json hijack = owned(r.row, a.userId);
    Reply upsert = restUpsert(r.table, hijack, b.accessToken);
    EXPECT_EQ(upsert.status, 403) << upsert.body;
    EXPECT_EQ(upsert.json()["code"], "42501");

    EXPECT_EQ(restDelete(aRows, b.accessToken).status, 204);
    EXPECT_EQ(restGet(aRows, a.accessToken).json(), before) << "still there after B's delete";
  }
}

TEST(Security, FunctionsActOnlyOnTheCaller) {
  Session a = signIn("planowner");
  Session b = signIn("planintruder");
  const json aPlan = json::array({{{"buddy", "eyes"},
                                   {"due_at", "2025-01-31T10:00:00.000Z"},
                                   {"title", "Specs says: Eyes up!"},
                                   {"body", "Look far away."}}});
  ASSERT_EQ(rpc("join", json::object(), a.accessToken).status, 204);
  ASSERT_EQ(rpc("set_reminders", {{"p_items", aPlan}}, a.accessToken).status, 204);

  EXPECT_EQ(rpc("set_reminders", {{"p_items", json::array()}}, b.accessToken).status, 204);
  EXPECT_EQ(rpc("join", json::object(), b.accessToken).status, 204);
  EXPECT_EQ(rpc("seen", json::object(), b.accessToken).status, 204);

  auto stored = adminDb().exec(
      "select (select items::text from shelf_mates.reminder_plans where user_id = $1::uuid), "
      "(select count(*) from shelf_mates.devices where user_id = $1::uuid)",
      {{a.userId, gateway::kTextOid}});
  EXPECT_EQ(json::parse(stored.text(0, 0)), aPlan);
  EXPECT_EQ(stored.text(0, 1), "0");

  // The records behind the functions are not reachable through the API at all.
  for (const char* table : {"reminder_plans", "accounts", "devices"}) {
    Reply r = restGet(table, a.accessToken);
    EXPECT_EQ(r.status, 403) << table << ": " << r.body;
    EXPECT_EQ(r.json()["code"], "42501") << table;
  }
}

TEST(Security, RequestsWithoutASignedInUserGet401) {
  const std::string key = Standin::get().publishableKey;
  for (const Headers& headers : {appHeaders(), appHeaders(key)}) {
    Headers h = headers;
    h.push_back("Accept-Profile: shelf_mates");
    h.push_back("Content-Profile: shelf_mates");
    Reply read = call("GET", "/rest/v1/settings", h);
    EXPECT_EQ(read.status, 401) << read.body;
    EXPECT_EQ(read.json()["code"], "42501");
    EXPECT_EQ(call("POST", "/rest/v1/memos", h, R"({"id":"x"})").status, 401);
    EXPECT_EQ(call("POST", "/rest/v1/rpc/join", h, "{}").status, 401);
    EXPECT_EQ(call("POST", "/rest/v1/rpc/set_reminders", h, R"({"p_items":[]})").status, 401);
  }
}

TEST(Security, ExpiredForgedAndMalformedTokensAreRefused) {
  Session a = signIn("tokens");
  Session b = signIn("tokenvictim");
  const std::string secret = Standin::get().jwtSecret;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();

  json claims = claimsOf(a.accessToken);
  json expiredClaims = claims;
  expiredClaims["iat"] = now - 7200;
  expiredClaims["exp"] = now - 3600;

  // A's token with B's id swapped into the payload, signature kept.
  json swapped = claims;
  swapped["sub"] = b.userId;
  const auto dot1 = a.accessToken.find('.');
  const auto dot2 = a.accessToken.rfind('.');
  const std::string tampered = a.accessToken.substr(0, dot1 + 1) +
                               gateway::base64UrlEncode(swapped.dump()) +
                               a.accessToken.substr(dot2);
  const std::string unsigned_ = gateway::base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." +
                                gateway::base64UrlEncode(swapped.dump()) + ".";

  struct Case {
    const char* what;
    std::string token;
    const char* code;
  } cases[] = {
      {"expired", gateway::signJwt(expiredClaims, secret), "PGRST303"},
      {"payload changed", tampered, "PGRST301"},
      {"signed with another secret", gateway::signJwt(swapped, std::string(48, 'x')), "PGRST301"},
      {"alg none", unsigned_, "PGRST301"},
      {"not a token", "hello", "PGRST301"},
  };
  for (const auto& c : cases) {
    Reply r = restGet("settings?user_id=eq." + b.userId, c.token);
    EXPECT_EQ(r.status, 401) << c.what << ": " << r.body;
    EXPECT_EQ(r.json()["code"], c.code) << c.what;
    EXPECT_EQ(r.header("www-authenticate").rfind("Bearer error=\"invalid_token\"", 0), 0u)
        << c.what;
  }
  Reply expired = restGet("settings", gateway::signJwt(expiredClaims, secret));
  EXPECT_EQ(expired.json()["message"], "JWT expired");
}

TEST(Security, UnknownNamesAreRefusedBeforeReachingTheDatabase) {
  Session s = signIn("names");
  const Headers h = appHeaders(s.accessToken);
  auto with = [&](std::initializer_list<std::string> extra) {
    Headers out = h;
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  };
  const Headers read = with({"Accept-Profile: shelf_mates"});
  const Headers write =
      with({"Content-Profile: shelf_mates", "Prefer: resolution=merge-duplicates"});

  struct Case {
    const char* what;
    const char* method;
    std::string path;
    Headers headers;
    std::string body;
    long status;
    const char* code;
  } cases[] = {
      {"unknown table", "GET", "/rest/v1/secrets", read, "", 404, "PGRST205"},
      {"table in another schema", "GET", "/rest/v1/settings", h, "", 404, "PGRST205"},
      {"schema not exposed", "GET", "/rest/v1/users", with({"Accept-Profile: auth"}), "", 406,
       "PGRST106"},
      {"unknown column in select", "GET", "/rest/v1/settings?select=work,secret", read, "", 400,
       "42703"},
      {"quoted name in select", "GET",
       "/rest/v1/settings?select=" + urlEncode("work\";drop table memos--"), read, "", 400,
       "42703"},
      {"cast in select", "GET", "/rest/v1/settings?select=work::text", read, "", 400, "PGRST100"},
      {"unknown filter column", "GET", "/rest/v1/settings?secret=eq.1", read, "", 400, "42703"},
      {"unknown operator", "GET", "/rest/v1/settings?user_id=like.x", read, "", 400, "PGRST100"},
      {"bad is value", "GET", "/rest/v1/settings?sound=is.maybe", read, "", 400, "PGRST100"},
      {"ordering", "GET", "/rest/v1/settings?order=work", read, "", 400, "PGRST100"},
      {"unknown column in a row", "POST", "/rest/v1/settings", write, R"({"secret":1})", 400,
       "PGRST204"},
      {"rows with other keys", "POST", "/rest/v1/memos", write,
       R"([{"id":"1"},{"id":"2","text":"x"}])", 400, "PGRST102"},
      {"not JSON", "POST", "/rest/v1/memos", write, "{id:1}", 400, "PGRST102"},
      {"unknown conflict column", "POST", "/rest/v1/memos?on_conflict=secret", write,
       R"({"id":"1"})", 400, "42703"},
      {"delete without filters", "DELETE", "/rest/v1/memos", write, "", 400, "21000"},
      {"unknown function", "POST", "/rest/v1/rpc/drop_everything", write, "{}", 404, "PGRST202"},
      {"unknown argument", "POST", "/rest/v1/rpc/join", write, R"({"p_user":"x"})", 404,
       "PGRST202"},
      {"function of another schema", "POST", "/rest/v1/rpc/uid", with({"Content-Profile: auth"}),
       "{}", 406, "PGRST106"},
  };
  for (const auto& c : cases) {
    Reply r = call(c.method, c.path, c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    const json body = r.json();
    EXPECT_EQ(body["code"], c.code) << c.what << ": " << r.body;
    for (const char* member : {"code", "details", "hint", "message"}) {
      EXPECT_TRUE(body.contains(member)) << c.what << " lacks " << member;
    }
  }
}

TEST(Security, HostileValuesAreStoredAsData) {
  Session s = signIn("hostile");
  const std::vector<std::string> values = {
      "'); drop table shelf_mates.memos; --",
      "\"quoted\", (parenthesised), \\backslash\\",
      "$1; select pg_sleep(10); -- ünïcödé ✓",
      "a,b",
  };
  json rows = json::array();
  for (std::size_t i = 0; i < values.size(); ++i) {
    rows.push_back({{"id", values[i]}, {"text", values[(i + 1) % values.size()]}});
  }
  ASSERT_EQ(restUpsert("memos", rows, s.accessToken).status, 201);

  for (std::size_t i = 0; i < values.size(); ++i) {
    Reply one = restGet("memos?select=id,text&id=eq." + urlEncode(values[i]), s.accessToken);
    ASSERT_EQ(one.status, 200) << one.body;
    EXPECT_EQ(one.json(), json::array({rows[i]}));
  }

  std::string list;
  for (const auto& v : values) {
    std::string quoted = "\"";
    for (char c : v) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    list += (list.empty() ? "" : ",") + quoted + "\"";
  }
  Reply all = restGet("memos?select=id&id=in.(" + urlEncode(list) + ")", s.accessToken);
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(all.json().size(), values.size());

  EXPECT_EQ(restDelete("memos?id=in.(" + urlEncode(list) + ")", s.accessToken).status, 204);
  EXPECT_EQ(restGet("memos?select=id", s.accessToken).json(), json::array());
}

// A gateway started without --dev-outbox, on the same database.
TEST(Security, TheOutboxExistsOnlyWhenAskedFor) {
  SecondGateway gateway;
  const std::string email = uniqueEmail("nooutbox");
  auto onSecond = [&](const std::string& method, const std::string& path, const std::string& body) {
    return callAt(gateway.baseUrl(), method, path, appHeaders(), body);
  };
  EXPECT_EQ(onSecond("POST", "/auth/v1/otp", json{{"email", email}}.dump()).status, 200);
  EXPECT_EQ(onSecond("GET", "/__dev/outbox?email=" + urlEncode(email), "").status, 404);
}

}  // namespace
}  // namespace sm::test
