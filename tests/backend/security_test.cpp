// Nobody reaches another user's rows; bad tokens and unknown names are
// refused; hostile values stay data. Also: the outbox exists only when asked for.

#include <gtest/gtest.h>

#include "gateway/crypto.h"
#include "gateway/jwt.h"
#include "standin_client.h"

namespace sm::test {
namespace {

using nlohmann::json;

// One table under test: a row body without its owner, and a query suffix that narrows a read to
// that row.
struct OwnedRow {
  const char* table;
  json row;
  const char* identity;
};

// Two entries have an empty suffix, so user_id alone selects their row; the others add an id or
// day filter.
const OwnedRow kRows[] = {
    {.table = "settings",
     .row = {{"streak_target", 10}, {"timezone", "Europe/London"}},
     .identity = ""},
    {.table = "memos", .row = {{"id", "m1"}, {"text", "mine"}}, .identity = "&id=eq.m1"},
    {.table = "day_tallies",
     .row = {{"day", "2025-01-31"}, {"buddy", "eyes"}, {"done", 2}, {"skipped", 0}},
     .identity = "&day=eq.2025-01-31"},
    {.table = "day_summary",
     .row = {{"day", "2025-01-31"}, {"target_hit", true}, {"best_streak", 3}},
     .identity = "&day=eq.2025-01-31"},
    {.table = "streaks", .row = {{"current", 3}, {"best", 3}}, .identity = ""},
};

// Takes the row by value and stamps the owner on the copy, so kRows itself stays unchanged.
json owned(json row, const std::string& userId) {
  row["user_id"] = userId;
  return row;
}

// For each table, A writes a row; B then reads it by A's id and unfiltered, upserts it under A's
// id, and deletes it, and A's row must come through all of it unchanged.
TEST(Security, AnotherUserCanNeitherReadNorChangeYourRows) {
  Session a = signIn("owner");
  Session b = signIn("intruder");
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.table);
    ASSERT_EQ(restUpsert(r.table, owned(r.row, a.userId), a.accessToken).status, 201);
    // Filters on A's id plus the table's suffix, so exactly one row should match for A.
    const std::string aRows = std::string(r.table) + "?user_id=eq." + a.userId + r.identity;
    const json before = restGet(aRows, a.accessToken).json();
    ASSERT_EQ(before.size(), 1u);

    // B gets an empty array, not an error, both when naming A's id and when reading the whole
    // table.
    EXPECT_EQ(restGet(aRows, b.accessToken).json(), json::array());
    EXPECT_EQ(restGet(r.table, b.accessToken).json(), json::array());

    // B sends A's own row, owner id included; the refusal is 403 with code 42501.
    json hijack = owned(r.row, a.userId);
    Reply upsert = restUpsert(r.table, hijack, b.accessToken);
    EXPECT_EQ(upsert.status, 403) << upsert.body;
    EXPECT_EQ(upsert.json()["code"], "42501");

    // B's delete answers 204 as though it worked, so only A's reread below shows that nothing was
    // removed.
    EXPECT_EQ(restDelete(aRows, b.accessToken).status, 204);
    EXPECT_EQ(restGet(aRows, a.accessToken).json(), before) << "still there after B's delete";
  }
}

// A stores a plan; B then calls the same functions with its own token, and A's stored data must
// still be what A left.
TEST(Security, FunctionsActOnlyOnTheCaller) {
  Session a = signIn("planowner");
  Session b = signIn("planintruder");
  const json aPlan = json::array({{{"buddy", "eyes"},
                                   {"due_at", "2025-01-31T10:00:00.000Z"},
                                   {"title", "Specs says: Eyes up!"},
                                   {"body", "Look far away."}}});
  ASSERT_EQ(rpc("join", json::object(), a.accessToken).status, 204);
  ASSERT_EQ(rpc("set_reminders", {{"p_items", aPlan}}, a.accessToken).status, 204);

  // An empty plan sent by B must not clear A's plan.
  EXPECT_EQ(rpc("set_reminders", {{"p_items", json::array()}}, b.accessToken).status, 204);
  EXPECT_EQ(rpc("join", json::object(), b.accessToken).status, 204);
  EXPECT_EQ(rpc("seen", json::object(), b.accessToken).status, 204);

  // Reads through the admin connection straight from the database rather than through the
  // gateway's per-user filtering; $1 is bound as text and cast to uuid.
  auto stored = adminDb().exec(
      "select (select items::text from shelf_mates.reminder_plans where user_id = $1::uuid), "
      "(select count(*) from shelf_mates.devices where user_id = $1::uuid)",
      {{a.userId, gateway::kTextOid}});
  EXPECT_EQ(json::parse(stored.text(0, 0)), aPlan);
  // The count arrives as text; A is expected to have no device rows after the calls above.
  EXPECT_EQ(stored.text(0, 1), "0");

  // The records behind the functions are not reachable through the API at all.
  for (const char* table : {"reminder_plans", "accounts", "devices"}) {
    // Each of these tables answers 403 with 42501, even to a signed-in user.
    Reply r = restGet(table, a.accessToken);
    EXPECT_EQ(r.status, 403) << table << ": " << r.body;
    EXPECT_EQ(r.json()["code"], "42501") << table;
  }
}

TEST(Security, RequestsWithoutASignedInUserGet401) {
  const std::string key = Standin::get().publishableKey;
  // Runs once with bare app headers and once with the publishable key; neither carries a signed-in
  // user, so the read, the insert and both function calls must each get 401.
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
  // Issued two hours ago and expired an hour ago, yet signed with the real secret, so only the
  // time check refuses it, giving PGRST303 rather than PGRST301.
  expiredClaims["iat"] = now - 7200;
  expiredClaims["exp"] = now - 3600;

  // A's token with B's id swapped into the payload, signature kept.
  json swapped = claims;
  swapped["sub"] = b.userId;
  // A token has the form header.payload.signature; cutting at the first and last dot keeps
  // "header." and ".signature" around the new payload.
  const auto dot1 = a.accessToken.find('.');
  const auto dot2 = a.accessToken.rfind('.');
  const std::string tampered = a.accessToken.substr(0, dot1 + 1) +
                               gateway::base64UrlEncode(swapped.dump()) +
                               a.accessToken.substr(dot2);
  // The header names no algorithm and the part after the final dot is empty, so there is no
  // signature.
  const std::string unsigned_ = gateway::base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." +
                                gateway::base64UrlEncode(swapped.dump()) + ".";

  struct Case {
    const char* what;
    std::string token;
    const char* code;
  } cases[] = {
      {.what = "expired", .token = gateway::signJwt(expiredClaims, secret), .code = "PGRST303"},
      {.what = "payload changed", .token = tampered, .code = "PGRST301"},
      {.what = "signed with another secret",
       .token = gateway::signJwt(swapped, std::string(48, 'x')),
       .code = "PGRST301"},
      {.what = "alg none", .token = unsigned_, .code = "PGRST301"},
      {.what = "not a token", .token = "hello", .code = "PGRST301"},
  };
  // Every bad token is aimed at B's settings; each reply must be 401 and carry a WWW-Authenticate
  // challenge.
  for (const auto& c : cases) {
    Reply r = restGet("settings?user_id=eq." + b.userId, c.token);
    EXPECT_EQ(r.status, 401) << c.what << ": " << r.body;
    EXPECT_EQ(r.json()["code"], c.code) << c.what;
    // rfind starting at position 0 can only match at the start, so comparing with 0 tests for a
    // prefix.
    EXPECT_EQ(r.header("www-authenticate").rfind("Bearer error=\"invalid_token\"", 0), 0u)
        << c.what;
  }
  // An expired token also gets its own message, checked here on an unfiltered read.
  Reply expired = restGet("settings", gateway::signJwt(expiredClaims, secret));
  EXPECT_EQ(expired.json()["message"], "JWT expired");
}

TEST(Security, UnknownNamesAreRefusedBeforeReachingTheDatabase) {
  Session s = signIn("names");
  const Headers h = appHeaders(s.accessToken);
  // Copies the signed-in headers and appends the extra lines, leaving h unchanged.
  auto with = [&](std::initializer_list<std::string> extra) {
    Headers out = h;
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  };
  const Headers read = with({"Accept-Profile: shelf_mates"});
  const Headers write =
      with({"Content-Profile: shelf_mates", "Prefer: resolution=merge-duplicates"});

  // Without Accept-Profile, as with plain h, settings is not found (404), while a profile outside
  // the exposed schemas gets 406.
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    Headers headers;
    std::string body;
    long status;
    const char* code;
  } cases[] = {
      {.what = "unknown table",
       .method = "GET",
       .path = "/rest/v1/secrets",
       .headers = read,
       .body = "",
       .status = 404,
       .code = "PGRST205"},
      {.what = "table in another schema",
       .method = "GET",
       .path = "/rest/v1/settings",
       .headers = h,
       .body = "",
       .status = 404,
       .code = "PGRST205"},
      {.what = "schema not exposed",
       .method = "GET",
       .path = "/rest/v1/users",
       .headers = with({"Accept-Profile: auth"}),
       .body = "",
       .status = 406,
       .code = "PGRST106"},
      {.what = "unknown column in select",
       .method = "GET",
       .path = "/rest/v1/settings?select=work,secret",
       .headers = read,
       .body = "",
       .status = 400,
       .code = "42703"},
      {.what = "quoted name in select",
       .method = "GET",
       .path = "/rest/v1/settings?select=" + urlEncode("work\";drop table memos--"),
       .headers = read,
       .body = "",
       .status = 400,
       .code = "42703"},
      {.what = "cast in select",
       .method = "GET",
       .path = "/rest/v1/settings?select=work::text",
       .headers = read,
       .body = "",
       .status = 400,
       .code = "PGRST100"},
      {.what = "unknown filter column",
       .method = "GET",
       .path = "/rest/v1/settings?secret=eq.1",
       .headers = read,
       .body = "",
       .status = 400,
       .code = "42703"},
      {.what = "unknown operator",
       .method = "GET",
       .path = "/rest/v1/settings?user_id=like.x",
       .headers = read,
       .body = "",
       .status = 400,
       .code = "PGRST100"},
      {.what = "bad is value",
       .method = "GET",
       .path = "/rest/v1/settings?sound=is.maybe",
       .headers = read,
       .body = "",
       .status = 400,
       .code = "PGRST100"},
      {.what = "ordering",
       .method = "GET",
       .path = "/rest/v1/settings?order=work",
       .headers = read,
       .body = "",
       .status = 400,
       .code = "PGRST100"},
      {.what = "unknown column in a row",
       .method = "POST",
       .path = "/rest/v1/settings",
       .headers = write,
       .body = R"({"secret":1})",
       .status = 400,
       .code = "PGRST204"},
      {.what = "rows with other keys",
       .method = "POST",
       .path = "/rest/v1/memos",
       .headers = write,
       .body = R"([{"id":"1"},{"id":"2","text":"x"}])",
       .status = 400,
       .code = "PGRST102"},
      {.what = "not JSON",
       .method = "POST",
       .path = "/rest/v1/memos",
       .headers = write,
       .body = "{id:1}",
       .status = 400,
       .code = "PGRST102"},
      {.what = "unknown conflict column",
       .method = "POST",
       .path = "/rest/v1/memos?on_conflict=secret",
       .headers = write,
       .body = R"({"id":"1"})",
       .status = 400,
       .code = "42703"},
      {.what = "delete without filters",
       .method = "DELETE",
       .path = "/rest/v1/memos",
       .headers = write,
       .body = "",
       .status = 400,
       .code = "21000"},
      {.what = "unknown function",
       .method = "POST",
       .path = "/rest/v1/rpc/drop_everything",
       .headers = write,
       .body = "{}",
       .status = 404,
       .code = "PGRST202"},
      {.what = "unknown argument",
       .method = "POST",
       .path = "/rest/v1/rpc/join",
       .headers = write,
       .body = R"({"p_user":"x"})",
       .status = 404,
       .code = "PGRST202"},
      {.what = "function of another schema",
       .method = "POST",
       .path = "/rest/v1/rpc/uid",
       .headers = with({"Content-Profile: auth"}),
       .body = "{}",
       .status = 406,
       .code = "PGRST106"},
  };
  for (const auto& c : cases) {
    Reply r = call(c.method, c.path, c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    const json body = r.json();
    EXPECT_EQ(body["code"], c.code) << c.what << ": " << r.body;
    // Whatever the error, the body must hold all four members, not just the code.
    for (const char* member : {"code", "details", "hint", "message"}) {
      EXPECT_TRUE(body.contains(member)) << c.what << " lacks " << member;
    }
  }
}

TEST(Security, HostileValuesAreStoredAsData) {
  Session s = signIn("hostile");
  // The values mix SQL fragments, quotes, brackets, backslashes, a placeholder, non-ASCII text and
  // a comma.
  const std::vector<std::string> values = {
      "'); drop table shelf_mates.memos; --",
      "\"quoted\", (parenthesised), \\backslash\\",
      "$1; select pg_sleep(10); -- ünïcödé ✓",
      "a,b",
  };
  json rows = json::array();
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Each row's text is the next value, wrapping to the first, so id and text never hold the same
    // string.
    rows.push_back({{"id", values[i]}, {"text", values[(i + 1) % values.size()]}});
  }
  ASSERT_EQ(restUpsert("memos", rows, s.accessToken).status, 201);

  for (std::size_t i = 0; i < values.size(); ++i) {
    // Each id is percent-encoded in the query string, and the row must come back exactly as
    // stored, text included.
    Reply one = restGet("memos?select=id,text&id=eq." + urlEncode(values[i]), s.accessToken);
    ASSERT_EQ(one.status, 200) << one.body;
    EXPECT_EQ(one.json(), json::array({rows[i]}));
  }

  // Builds the inside of an in-list: each value goes in double quotes, with a backslash before
  // every quote and backslash, so "a,b" stays one item instead of two.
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
  // All four rows must match, so no value was split or cut when the list was parsed.
  EXPECT_EQ(all.json().size(), values.size());

  // Deleting with the same list must leave this user's memos empty.
  EXPECT_EQ(restDelete("memos?id=in.(" + urlEncode(list) + ")", s.accessToken).status, 204);
  EXPECT_EQ(restGet("memos?select=id", s.accessToken).json(), json::array());
}

// A gateway started without --dev-outbox, on the same database.
TEST(Security, TheOutboxExistsOnlyWhenAskedFor) {
  // Both calls below go to this gateway's base URL, not to the shared one.
  SecondGateway gateway;
  const std::string email = uniqueEmail("nooutbox");
  auto onSecond = [&](const std::string& method, const std::string& path, const std::string& body) {
    return callAt(gateway.baseUrl(), method, path, appHeaders(), body);
  };
  // The code mail request still succeeds there; only the outbox route is absent, answering 404.
  EXPECT_EQ(onSecond("POST", "/auth/v1/otp", json{{"email", email}}.dump()).status, 200);
  EXPECT_EQ(onSecond("GET", "/__dev/outbox?email=" + urlEncode(email), "").status, 404);
}

}  // namespace
}  // namespace sm::test
