// The backend client's requests as they go on the wire, its settings and its
// reading of error answers.

#include <gtest/gtest.h>

#include <fstream>

#include "account/backend_client.h"
#include "account/pkce.h"
#include "account_support.h"

namespace sm::account::test {
namespace {

// Records each request and answers it through the dispatcher.
class RecordingTransport : public HttpTransport {
 public:
  explicit RecordingTransport(Dispatcher& d) : d_(d) {}
  // Records the request, then posts the front queued response, or 200 "[]" when none is queued, on
  // the dispatcher. Nothing completes until runPending.
  void send(HttpRequest request, std::function<void(HttpResponse)> done) override {
    sent.push_back(request);
    HttpResponse r = answers.empty() ? HttpResponse{200, "[]", ""} : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    d_.post([done, r] { done(r); });
  }
  // Headers are matched as whole "Name: value" texts; at(i) throws for an index that was never
  // sent.
  bool hasHeader(std::size_t i, const std::string& h) const {
    const auto& hs = sent.at(i).headers;
    return std::find(hs.begin(), hs.end(), h) != hs.end();
  }
  std::vector<HttpRequest> sent;
  std::vector<HttpResponse> answers;

 private:
  Dispatcher& d_;
};

// A non-empty rejected token turns current into "fresh-token". asked records each rejected
// argument, "" for a plain first request.
class FixedTokens : public TokenSource {
 public:
  void accessToken(const std::string& rejected, TokenCallback done) override {
    asked.push_back(rejected);
    if (!rejected.empty()) current = "fresh-token";
    done(current, "");
  }
  std::string current = "access-token";
  std::vector<std::string> asked;
};

class ClientTest : public ::testing::Test {
 protected:
  QueueDispatcher dispatcher;
  RecordingTransport transport{dispatcher};
  // The settings (base URL, publishable key, web URL) come with an address problem text; an empty
  // one lets requests go out, since checkAddress returns empty for an accepted URL.
  BackendConnection connection{
      {{"https://abcd.supabase.co", "sb_publishable_key", "https://web.example/app"}, ""},
      transport,
      dispatcher};
  HttpAuthClient auth{connection};
  FixedTokens tokens;
  RestClient rest{connection, tokens};
  std::vector<ApiResult> results;
  // Appends each result in the order the dispatcher delivers it.
  ApiCallback keep() {
    return [this](ApiResult r) { results.push_back(r); };
  }
  void expectAuthHeaders(std::size_t i, const std::string& bearer) {
    EXPECT_TRUE(transport.hasHeader(i, "apikey: sb_publishable_key"));
    EXPECT_TRUE(transport.hasHeader(i, "Authorization: Bearer " + bearer));
    EXPECT_TRUE(transport.hasHeader(i, "Content-Type: application/json"));
  }
};

TEST_F(ClientTest, AuthCallsCarryTheKeyAndTheirBodies) {
  // transport.sent is read without running the dispatcher, so these auth requests are handed to
  // the transport during the call itself.
  auth.sendCode("me@example.com", pkceChallenge("verifier"), keep());
  auth.verify("me@example.com", "123456", keep());
  auth.refresh("refresh-1", keep());
  auth.logout("access-1", keep());
  const auto& s = transport.sent;
  ASSERT_EQ(s.size(), 4u);
  // redirect_to carries the web URL, percent-encoded.
  EXPECT_EQ(s[0].url,
            "https://abcd.supabase.co/auth/v1/otp?redirect_to=https%3A%2F%2Fweb.example%2Fapp");
  EXPECT_EQ(Json::parse(s[0].body), Json({{"email", "me@example.com"},
                                          {"data", {{"app", "shelf_mates"}}},
                                          {"create_user", true},
                                          {"code_challenge", pkceChallenge("verifier")},
                                          {"code_challenge_method", "s256"}}));
  EXPECT_EQ(s[1].url, "https://abcd.supabase.co/auth/v1/verify");
  EXPECT_EQ(Json::parse(s[1].body),
            Json({{"type", "email"}, {"email", "me@example.com"}, {"token", "123456"}}));
  EXPECT_EQ(s[2].url, "https://abcd.supabase.co/auth/v1/token?grant_type=refresh_token");
  EXPECT_EQ(Json::parse(s[2].body), Json({{"refresh_token", "refresh-1"}}));
  EXPECT_EQ(s[3].url, "https://abcd.supabase.co/auth/v1/logout?scope=global");
  // The first three calls use the publishable key as bearer; logout carries the access token it
  // was given.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s[i].method, "POST");
    expectAuthHeaders(i, "sb_publishable_key");
  }
  expectAuthHeaders(3, "access-1");
  for (const auto& r : s) EXPECT_GT(r.timeout, 0);
}

TEST_F(ClientTest, RestCallsNameTheSchemaAndQuoteTheirFilters) {
  rest.select("day_tallies", "day,buddy,done,skipped",
              {{"user_id", "eq", {"u-1"}}, {"day", "gte", {"2023-01-29"}}}, keep());
  rest.upsert("memos", Json::array({{{"id", "m1"}}}), keep());
  // The in list is built from values holding a comma, a quote with a parenthesis, and an
  // ampersand. Each is wrapped in double quotes with inner quotes backslash-escaped, so "say
  // \"hi\")" becomes %22say%20%5C%22hi%5C%22%29%22.
  rest.remove("memos", {{"user_id", "eq", {"u-1"}}, {"id", "in", {"a,b", "say \"hi\")", "c&d"}}},
              keep());
  rest.rpc("set_reminders", {{"p_items", Json::array()}}, keep());
  dispatcher.runPending();
  const auto& s = transport.sent;
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].method, "GET");
  // Each filter becomes column=op.value, in the order given, after the select list.
  EXPECT_EQ(s[0].url,
            "https://abcd.supabase.co/rest/v1/day_tallies?select=day,buddy,done,skipped"
            "&user_id=eq.u-1&day=gte.2023-01-29");
  // Reads name the schema with Accept-Profile; upsert, delete and rpc use Content-Profile.
  EXPECT_TRUE(transport.hasHeader(0, "Accept-Profile: shelf_mates"));
  EXPECT_EQ(s[1].method, "POST");
  EXPECT_EQ(s[1].url, "https://abcd.supabase.co/rest/v1/memos");
  EXPECT_TRUE(transport.hasHeader(1, "Content-Profile: shelf_mates"));
  EXPECT_TRUE(transport.hasHeader(1, "Prefer: resolution=merge-duplicates,return=minimal"));
  EXPECT_EQ(s[2].method, "DELETE");
  // in.("a,b","say \"hi\")","c&d"), percent-encoded whole.
  EXPECT_EQ(s[2].url,
            "https://abcd.supabase.co/rest/v1/memos?user_id=eq.u-1&id=in.%28%22a%2Cb%22%2C"
            "%22say%20%5C%22hi%5C%22%29%22%2C%22c%26d%22%29");
  EXPECT_TRUE(transport.hasHeader(2, "Content-Profile: shelf_mates"));
  EXPECT_EQ(s[3].url, "https://abcd.supabase.co/rest/v1/rpc/set_reminders");
  EXPECT_TRUE(transport.hasHeader(3, "Content-Profile: shelf_mates"));
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(transport.hasHeader(i, "apikey: sb_publishable_key"));
    EXPECT_TRUE(transport.hasHeader(i, "Authorization: Bearer access-token"));
  }
}

TEST_F(ClientTest, ARefusedTokenIsRefreshedAndTheRequestSentOnceMore) {
  // Both answers are 401. The first runPending delivers the first refusal, which asks tokens again
  // with "access-token" as rejected and resends with "fresh-token". The second runPending delivers
  // the second refusal, which goes to the caller.
  transport.answers = {{401, R"({"code":"PGRST303","message":"JWT expired"})", ""},
                       {401, R"({"code":"PGRST303","message":"JWT expired"})", ""}};
  rest.rpc("seen", Json::object(), keep());
  dispatcher.runPending();
  dispatcher.runPending();
  ASSERT_EQ(transport.sent.size(), 2u);
  EXPECT_TRUE(transport.hasHeader(1, "Authorization: Bearer fresh-token"));
  EXPECT_EQ(tokens.asked, (std::vector<std::string>{"", "access-token"}));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].error, "JWT expired");  // no endless loop: one retry only
}

// The cases show where the message is taken from: msg, then message, then error_description, then
// error. A body that is not JSON gives "HTTP <status>", and the status is kept either way.
TEST_F(ClientTest, ErrorsCarryTheServicesMessage) {
  struct Case {
    long status;
    std::string body, message;
  } cases[] = {
      {.status = 422,
       .body = R"({"code":422,"error_code":"otp_disabled","msg":"Signups not allowed for otp"})",
       .message = "Signups not allowed for otp"},
      {.status = 403,
       .body = R"({"code":"otp_expired","message":"Token has expired or is invalid"})",
       .message = "Token has expired or is invalid"},
      {.status = 400,
       .body = R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})",
       .message = "Invalid Refresh Token"},
      {.status = 400, .body = R"({"error":"invalid_grant"})", .message = "invalid_grant"},
      {.status = 502, .body = "<html>Bad gateway</html>", .message = "HTTP 502"},
  };
  for (const auto& c : cases) {
    transport.answers = {{c.status, c.body, ""}};
    results.clear();
    auth.verify("me@example.com", "123456", keep());
    dispatcher.runPending();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error, c.message);
    EXPECT_EQ(results[0].status, c.status);
  }
  // With status 0, the transport's own error text is passed through as the result's error.
  transport.answers = {{0, "", "Could not connect to server"}};
  results.clear();
  auth.verify("me@example.com", "123456", keep());
  dispatcher.runPending();
  EXPECT_EQ(results.at(0).error, "Could not connect to server");
}

TEST(Settings, PlainHttpOnlyToThisMachine) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://abcd.supabase.co", true}, {"http://127.0.0.1:54321", true},
      {"http://localhost:8000", true},    {"http://[::1]:9999", true},
      {"http://127.1.2.3", true},         {"http://abcd.supabase.co", false},
      {"http://127.0.0.1.nip.io", false}, {"http://10.0.0.2:54321", false},
      {"ftp://abcd.supabase.co", false},  {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(checkAddress(c.url).empty(), c.ok) << c.url;
  // One key per backend: local ones differ only by port.
  struct Key {
    const char* url;
    const char* key;
  } keys[] = {
      {"https://abcd.supabase.co", "sb-abcd-auth-token"},
      {"https://abcd.supabase.co:8443", "sb-abcd-auth-token"},
      {"http://127.0.0.1:54321", "sb-127-auth-token"},
      {"http://127.0.0.1:40001", "sb-127-40001-auth-token"},
      {"http://127.0.0.1:40002", "sb-127-40002-auth-token"},
      {"http://localhost:8000", "sb-localhost-8000-auth-token"},
  };
  // The key is built from the host's first label. As the cases show, an https port is dropped and
  // local port 54321 adds nothing, while other local ports add their number.
  for (const auto& k : keys) EXPECT_EQ(sessionKey(k.url), k.key) << k.url;
}

TEST(Settings, ConfigFileThenEnvironmentOverrideTheBuiltInValues) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "shelf-mates");
  // The trailing slash in the file's URL is expected to be gone in baseUrl.
  std::ofstream(dir.path() / "shelf-mates/config.json")
      << R"({"backendUrl": "https://abcd.supabase.co/", "publishableKey": "file-key"})";
  struct Env {
    const char* name;
    const char* value;
  } env[] = {{"SHELF_MATES_BACKEND_URL", nullptr},
             {"SHELF_MATES_PUBLISHABLE_KEY", "env-key"},
             {"SHELF_MATES_WEB_URL", nullptr}};
  // The original environment values are saved here and restored at the end, so later tests see the
  // process environment unchanged.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const auto& e : env) {
    const char* old = std::getenv(e.name);
    saved.emplace_back(e.name, old ? std::optional<std::string>(old) : std::nullopt);
    if (e.value)
      setenv(e.name, e.value, 1);
    else
      unsetenv(e.name);
  }
  LoadedSettings s = loadBackendSettings(dir.path());
  EXPECT_EQ(s.problem, "");
  EXPECT_EQ(s.settings.baseUrl, "https://abcd.supabase.co");
  EXPECT_EQ(s.settings.publishableKey, "env-key");
  // Neither the file nor the environment sets a web URL, so the built-in one stays.
  EXPECT_EQ(s.settings.webUrl, builtInSettings().webUrl);

  // An environment URL with plain http to a remote host overrides the file and is reported as a
  // problem.
  setenv("SHELF_MATES_BACKEND_URL", "http://abcd.supabase.co", 1);
  EXPECT_NE(loadBackendSettings(dir.path()).problem, "");
  for (const auto& [name, value] : saved)
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
}

// An address that failed checkAddress makes each request fail before the transport sees it, with
// an error naming plain http.
TEST(Settings, AnUnsafeAddressRefusesEveryRequestUnsent) {
  QueueDispatcher dispatcher;
  RecordingTransport transport(dispatcher);
  BackendConnection connection(
      {{"http://abcd.supabase.co", "k", ""}, checkAddress("http://abcd.supabase.co")}, transport,
      dispatcher);
  HttpAuthClient auth(connection);
  std::string error;
  auth.verify("me@example.com", "123456", [&](ApiResult r) { error = r.error; });
  dispatcher.runPending();
  EXPECT_TRUE(transport.sent.empty());
  EXPECT_NE(error.find("refusing plain http"), std::string::npos) << error;
}

TEST(Pkce, ChallengeIsTheS256OfTheVerifier) {
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Two fresh pairs must differ; each verifier has 43 characters and its challenge is
  // pkceChallenge of that verifier.
  PkcePair a = makePkcePair(), b = makePkcePair();
  EXPECT_EQ(a.verifier.size(), 43u);
  EXPECT_NE(a.verifier, b.verifier);
  EXPECT_EQ(a.challenge, pkceChallenge(a.verifier));
}

}  // namespace
}  // namespace sm::account::test
