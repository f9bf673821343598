// What one client may cost the stand-in: bodies nested deep, oversized user
// metadata, slow connections, unbounded rows, guessed codes and mass
// sign-ups; and how it copes with a database that went away.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "gateway/jwt.h"
#include "standin_client.h"

namespace sm::test {
namespace {

using nlohmann::json;

// Builds depth opening brackets followed by as many closing ones; depth 2 gives [[]]. The result
// is valid JSON that is large only in nesting.
std::string nestedArrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// Both profile headers are added so the same headers serve reads and writes against the
// shelf_mates schema.
Headers withProfile(const std::string& token) {
  Headers h = appHeaders(token);
  h.push_back("Content-Profile: shelf_mates");
  h.push_back("Accept-Profile: shelf_mates");
  return h;
}

// A raw connection from a loopback address of the caller's choice.
class RawClient {
 public:
  // `receiveBuffer`: a small one makes a slow reader of this client.
  RawClient(const std::string& from, int port, int receiveBuffer = 0) {
    // The receive buffer is set before connect, since TCP sizes the window it advertises when the
    // connection is set up.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    // The port is left at 0, so an ephemeral one is chosen. Binding a chosen 127.0.0.x address
    // lets tests appear to the server as distinct clients; on Linux the whole 127/8 range is
    // loopback.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      throw std::runtime_error("cannot bind " + from);
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      throw std::runtime_error("cannot connect");
    }
  }
  ~RawClient() { ::close(fd_); }
  // MSG_NOSIGNAL turns a write to a connection the server has closed into an error instead of
  // SIGPIPE ending the test. The result is dropped because tests judge by what they receive.
  void send(const std::string& bytes) {
    (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Whatever has arrived, waiting for the first bytes at most `wait`.
  std::string receiveSome(std::chrono::milliseconds wait) {
    // Polls once, then makes a single recv of at most 256 bytes. A timeout, an error and a closed
    // connection all give an empty string.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return {};
    char buffer[256];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  // Everything the server sends within `wait`, up to its closing the connection.
  std::string receive(std::chrono::milliseconds wait) {
    std::string out;
    // The remaining time is recomputed on each pass so the total never exceeds `wait`. The loop
    // stops on timeout, on the server closing (recv returns 0) or on an error, and returns what
    // arrived so far.
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return out;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return out;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
};

// An 80000-deep array goes into each of three entry points: sign-up data, a function argument and
// a table upsert. The health check after each one shows the gateway process survived the body.
TEST(HostileBodies, DeepNestingIsRefusedAndTheGatewayStaysUp) {
  const Session s = signIn("deep");
  const std::string deep = nestedArrays(80000);
  struct Case {
    const char* what;
    std::string path;
    std::string body;
  } cases[] = {
      {.what = "sign-up metadata",
       .path = "/auth/v1/otp",
       .body = R"({"email":")" + uniqueEmail("deep") + R"(","data":{"x":)" + deep + "}}"},
      {.what = "function argument",
       .path = "/rest/v1/rpc/set_reminders",
       .body = R"({"p_items":)" + deep + "}"},
      {.what = "upsert", .path = "/rest/v1/settings", .body = R"([{"work":)" + deep + "}]"},
  };
  for (const auto& c : cases) {
    Reply r = call("POST", c.path, withProfile(s.accessToken), c.body);
    EXPECT_EQ(r.status, 400) << c.what << ": " << r.body.substr(0, 200);
    EXPECT_EQ(call("GET", "/auth/v1/health", appHeaders()).status, 200) << "after " << c.what;
  }
}

TEST(SignUp, UserMetadataIsCappedAndTokensStaySmall) {
  json manyKeys = json::object();
  for (int i = 0; i < 40; ++i) manyKeys["k" + std::to_string(i)] = i;
  // {"x":"aa…"} of `bytes` bytes.
  auto ofBytes = [](std::size_t bytes) { return json{{"x", std::string(bytes - 8, 'a')}}; };
  // The limit is counted on the serialised object. Its 8 fixed bytes are the braces, the quoted
  // key, the colon and the value's quotes, so 768 bytes means 760 letters and passes, while 769
  // fails.
  struct Case {
    const char* what;
    json data;
    long status;
  } cases[] = {
      {.what = "20 KB of text", .data = {{"x", std::string(20 * 1024, 'a')}}, .status = 400},
      {.what = "forty keys", .data = manyKeys, .status = 400},
      {.what = "one byte over the limit", .data = ofBytes(769), .status = 400},
      {.what = "at the limit", .data = ofBytes(768), .status = 200},
      {.what = "what the app sends", .data = {{"app", "shelf_mates"}}, .status = 200},
  };
  for (const auto& c : cases) {
    // The longest address there may be: it travels in the token too.
    const std::string unique = uniqueEmail("meta");
    // Leading m's pad the address to 255 characters in all. The accepted cases therefore show that
    // the longest address together with the largest metadata keeps the access token under 2048
    // bytes.
    const std::string email = std::string(255 - unique.size(), 'm') + unique;
    Reply r =
        call("POST", "/auth/v1/otp", appHeaders(), json{{"email", email}, {"data", c.data}}.dump());
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // For a refused sign-up the dev outbox answers 404 for the address, so nothing was created or
    // mailed.
    if (c.status != 200) {
      EXPECT_EQ(call("GET", "/__dev/outbox?email=" + urlEncode(email)).status, 404)
          << c.what << ": no account, no mail";
      continue;
    }
    Reply session = verifyCode(email, codeFromOutbox(email));
    ASSERT_EQ(session.status, 200) << c.what << ": " << session.body;
    EXPECT_LT(session.json()["access_token"].get<std::string>().size(), 2048u) << c.what;
  }
}

// A valid memo row whose id depends on i, so that many rows can be upserted without colliding.
json memoRow(int i) {
  return {{"id", "m" + std::to_string(i)},
          {"text", "Water the plants"},
          {"mode", "weekly"},
          {"days", {1, 3}},
          {"times", {"09:30"}},
          {"enabled", true}};
}

TEST(Connections, SlowClientsNeitherHoldOnNorCrowdOutOthers) {
  SecondGateway gateway({"request_timeout_seconds=1", "max_connections_per_address=4"});
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawClient>("127.0.0.2", gateway.port()));
    slow.back()->send("P");  // the first byte of a request that never ends
  }
  // Past its share, the address is turned away at once.
  for (int i = 4; i < 8; ++i) {
    EXPECT_NE(slow[i]->receive(std::chrono::milliseconds(2000)).find("HTTP/1.1 429"),
              std::string::npos)
        << "connection " << i;
  }
  Reply other = callAt(gateway.baseUrl(), "GET", "/auth/v1/health", appHeaders());
  EXPECT_EQ(other.status, 200) << "another client is served";

  // The first four trickle: they are cut off when their deadline passes.
  for (int i = 0; i < 4; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::string answer = slow[i]->receive(std::chrono::milliseconds(4000));
    EXPECT_NE(answer.find("HTTP/1.1 408"), std::string::npos) << "connection " << i;
    // The deadline is one second, so under three seconds leaves slack for scheduling while ruling
    // out a wait for the client to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
  // The last argument of callAt picks the source address, here the one whose four connections have
  // just been cut off.
  EXPECT_EQ(
      callAt(gateway.baseUrl(), "GET", "/auth/v1/health", appHeaders(), "", "127.0.0.2").status,
      200)
      << "the address has its share again";
}

// Eight places in all, filled by 4 + 3 + 1 held connections from three addresses, each with a
// 60-second deadline so none ends on its own. Serving the extra client means exactly one held
// connection was dropped.
TEST(Connections, WhenAllAreTakenANewClientReplacesTheBiggestHoldersSlowest) {
  SecondGateway gateway(
      {"request_timeout_seconds=60", "max_connections=8", "max_connections_per_address=4"});
  // Slow requests fill every place: four from one address, three and one
  // from two others.
  struct Slow {
    std::string from;
    std::unique_ptr<RawClient> client;
  };
  std::vector<Slow> slow;
  for (const auto& [from, count] : std::vector<std::pair<std::string, int>>{
           {"127.0.0.2", 4}, {"127.0.0.3", 3}, {"127.0.0.4", 1}}) {
    for (int i = 0; i < count; ++i) {
      slow.push_back({from, std::make_unique<RawClient>(from, gateway.port())});
      slow.back().client->send("G");
    }
  }
  Reply other = callAt(gateway.baseUrl(), "GET", "/auth/v1/health", appHeaders());
  EXPECT_EQ(other.status, 200) << "another client is served";

  // The room came from the address holding four; every other slow request
  // still completes.
  const std::string rest =
      "ET /auth/v1/health HTTP/1.1\r\nHost: x\r\napikey: " + Standin::get().publishableKey +
      "\r\nConnection: close\r\n\r\n";
  int cutOff = 0;
  for (auto& s : slow) {
    // The held clients already sent "G", so this completes a GET. Connection: close makes the
    // server close after answering, so receive returns once the answer is whole.
    s.client->send(rest);
    const std::string answer = s.client->receive(std::chrono::milliseconds(5000));
    if (answer.rfind("HTTP/1.1 503", 0) == 0) {
      ++cutOff;
      EXPECT_EQ(s.from, "127.0.0.2") << "cut off from the address holding the most";
    } else {
      EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << s.from << ": " << answer.substr(0, 80);
    }
  }
  EXPECT_EQ(cutOff, 1);
}

// 500 memos of 1000-character text make an answer of about half a megabyte. Two such answers in
// flight therefore exceed the 1,000,000-byte budget.
TEST(Connections, SlowReadersShareABudgetForLargeAnswers) {
  SecondGateway gateway({"response_budget_bytes=1000000"});
  const Session s = signIn("slowreader");
  json rows = json::array();
  for (int i = 0; i < 500; ++i) {
    json row = memoRow(i);
    row["text"] = std::string(1000, 'x');
    rows.push_back(row);
  }
  ASSERT_EQ(restUpsert("memos", rows, s.accessToken).status, 201);
  const std::string path = "/rest/v1/memos?select=*";
  Headers h = appHeaders(s.accessToken);
  h.push_back("Accept-Profile: shelf_mates");

  // A client that reads its half-megabyte answer slowly holds it...
  RawClient slowReader("127.0.0.8", gateway.port(), 2048);
  // With the 2048-byte receive buffer the kernel accepts little of the answer, so the server
  // cannot finish sending and keeps it counted against the budget. The request is written by hand
  // with the same headers a normal call sends.
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  for (const auto& header : h) request += header + "\r\n";
  slowReader.send(request + "\r\n");
  // Only the first chunk is read here, which is enough to see the status line while the rest stays
  // pending.
  std::string answer = slowReader.receiveSome(std::chrono::milliseconds(10000));
  ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 80);

  // ...so a second one is over the budget and told to come back.
  Reply second = callAt(gateway.baseUrl(), "GET", path, h);
  EXPECT_EQ(second.status, 503);
  EXPECT_EQ(second.header("retry-after"), "5");

  // Once the first has its answer, whole, the budget is free again.
  answer += slowReader.receive(std::chrono::milliseconds(20000));
  // The body starts after the blank line that ends the headers and must parse to all 500 rows;
  // only then is the budget free for the third request.
  const auto body = answer.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(json::parse(answer.substr(body + 4)).size(), 500u);
  Reply third = callAt(gateway.baseUrl(), "GET", path, h);
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(third.json().size(), 500u);
}

// 501 rows in one upsert are refused and nothing is stored. 500 rows are stored (201), repeating
// the same 500 only updates them (200), and one new id beyond them is refused.
TEST(Quotas, AnAccountsRowsAndValuesAreBounded) {
  const Session s = signIn("quota");
  json tooMany = json::array();
  for (int i = 0; i < 501; ++i) tooMany.push_back(memoRow(i));
  EXPECT_EQ(restUpsert("memos", tooMany, s.accessToken).status, 400);
  EXPECT_EQ(restGet("memos?select=id", s.accessToken).json().size(), 0u) << "all or nothing";

  json full = tooMany;
  // Removing the last element leaves exactly 500 rows, m0 to m499.
  full.erase(full.end() - 1);
  EXPECT_EQ(restUpsert("memos", full, s.accessToken).status, 201);
  EXPECT_EQ(restUpsert("memos", full, s.accessToken).status, 200) << "updates add no rows";
  EXPECT_EQ(restUpsert("memos", json::array({memoRow(900)}), s.accessToken).status, 400);

  // Each case oversteps a per-value limit: 5000 characters inside a settings JSON column, or memo
  // text of 1001 characters.
  struct Case {
    const char* what;
    const char* table;
    json row;
  } cases[] = {
      {.what = "work of 5 KB",
       .table = "settings",
       .row = {{"work", {{"x", std::string(5000, 'a')}}}}},
      {.what = "buddies of 5 KB",
       .table = "settings",
       .row = {{"buddies", {{"x", std::string(5000, 'a')}}}}},
      {.what = "a memo of 1,001 characters",
       .table = "memos",
       .row = {{"id", "long"}, {"text", std::string(1001, 'a')}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restUpsert(c.table, json::array({c.row}), s.accessToken).status, 400) << c.what;
  }
}

// A direct database transaction inserts 300 memos and stays open while an API upsert of 300 more
// runs. Once the first commits, the API write must see 300 + 300 > 500 and be refused, leaving
// exactly 300.
TEST(Quotas, TheRowCapHoldsUnderParallelWrites) {
  const Session s = signIn("parallel");
  // One device's push, held open in the middle of its transaction.
  gateway::PgConnection first({{"host", Standin::get().dbSocket},
                               {"port", Standin::get().dbPort},
                               {"dbname", "postgres"},
                               {"user", "postgres"}});
  first.exec("begin");
  first.exec(
      "insert into shelf_mates.memos (user_id, id, text) "
      "select $1::uuid, 'first-' || g, 'Water the plants' from generate_series(1, 300) as g",
      {{s.userId, gateway::kTextOid}});

  // Another device's push of 300 more: together over the cap of 500.
  auto second = std::async(std::launch::async, [&] {
    json rows = json::array();
    for (int i = 0; i < 300; ++i) rows.push_back(memoRow(i));
    return restUpsert("memos", rows, s.accessToken).status;
  });
  // Let it run until it is done or waits for the first push's turn.
  const auto waiting = [] {
    return adminDb()
               .exec(
                   "select count(*) from pg_stat_activity "
                   "where wait_event_type = 'Lock' and wait_event = 'advisory'")
               .text(0, 0) != "0";
  };
  // Polls up to 500 times at 20 ms, about ten seconds. It stops early if the API write finishes or
  // if some backend is waiting on an advisory lock, and commits in any case.
  for (int i = 0; i < 500; ++i) {
    if (second.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready || waiting())
      break;
  }
  first.exec("commit");

  EXPECT_EQ(second.get(), 400) << "the later push is over the cap";
  const auto stored = adminDb()
                          .exec("select count(*) from shelf_mates.memos where user_id = $1::uuid",
                                {{s.userId, gateway::kTextOid}})
                          .text(0, 0);
  EXPECT_EQ(stored, "300");
}

TEST(Quotas, AReadAnswersAtMostTheRowLimit) {
  SecondGateway gateway({"max_rows=3"});
  const Session s = signIn("maxrows");
  json rows = json::array();
  for (int i = 0; i < 5; ++i) rows.push_back(memoRow(i));
  ASSERT_EQ(restUpsert("memos", rows, s.accessToken).status, 201);
  Headers h = appHeaders(s.accessToken);
  h.push_back("Accept-Profile: shelf_mates");
  Reply r = callAt(gateway.baseUrl(), "GET", "/rest/v1/memos?select=id", h);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json().size(), 3u);
  EXPECT_EQ(r.header("content-range"), "0-2/*");
}

// 20 pushes of 365 × 4 = 1460 rows make 29200 rows, and every push must be accepted.
TEST(Quotas, TallyRowsOfDecadesOfUseFit) {
  const Session s = signIn("decades");
  // Twenty years of four tally rows a day, a year a push.
  const std::time_t start = 946684800;  // 2000-01-01
  for (int year = 0; year < 20; ++year) {
    json rows = json::array();
    for (int day = 0; day < 365; ++day) {
      // Days are counted from the start in steps of one, so dates stay consecutive and never
      // repeat across leap years; the arithmetic is done in time_t.
      const std::time_t t = start + (year * 365 + day) * std::time_t{86400};
      std::tm utc{};
      gmtime_r(&t, &utc);
      char date[16];
      std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
      for (const char* buddy : {"stretch", "water", "eyes", "posture"}) {
        rows.push_back({{"day", date}, {"buddy", buddy}, {"done", 3}, {"skipped", 1}});
      }
    }
    Reply r = restUpsert("day_tallies", rows, s.accessToken);
    ASSERT_EQ(r.status, 201) << year << ": " << r.body;
  }
}

// Creates a function in the public schema that returns the session's statement_timeout and grants
// it to authenticated. Calling it as a signed-in user shows the setting requests run with.
TEST(Quotas, RequestsRunUnderTheRolesStatementTimeout) {
  adminDb().exec(
      "create or replace function public.shelf_mates_test_statement_timeout() returns text "
      "language sql stable as $$ select current_setting('statement_timeout') $$");
  adminDb().exec(
      "grant execute on function public.shelf_mates_test_statement_timeout() to authenticated");
  SecondGateway gateway;  // reads the function into its catalogue
  const Session s = signIn("timeout");
  Reply r = callAt(gateway.baseUrl(), "POST", "/rest/v1/rpc/shelf_mates_test_statement_timeout",
                   appHeaders(s.accessToken), "{}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), "8s");
}

TEST(SignInCodes, WrongGuessesAreCountedPerClientAddressAndPerCode) {
  SecondGateway gateway({"otp_resend_seconds=0", "otp_failures_per_hour=10"}, /*devOutbox=*/true);
  const std::string email = uniqueEmail("guesses");
  auto send = [&] {
    return callAt(gateway.baseUrl(), "POST", "/auth/v1/otp", appHeaders(),
                  json{{"email", email}}.dump(), "127.0.0.1");
  };
  auto codeNow = [&] {
    return callAt(gateway.baseUrl(), "GET", "/__dev/outbox?email=" + urlEncode(email))
        .json()["code"]
        .get<std::string>();
  };
  auto verify = [&](const std::string& code, const std::string& from) {
    return callAt(gateway.baseUrl(), "POST", "/auth/v1/verify", appHeaders(),
                  json{{"type", "email"}, {"email", email}, {"token", code}}.dump(), from)
        .status;
  };
  auto wrongFor = [](const std::string& code) { return code == "000000" ? "111111" : "000000"; };

  // One code takes five wrong guesses, then not even the right one.
  ASSERT_EQ(send().status, 200);
  std::string code = codeNow();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(verify(wrongFor(code), "127.0.0.6"), 403);
  EXPECT_EQ(verify(code, "127.0.0.7"), 403) << "a code guessed at five times is spent";

  // A guesser's address has ten an hour, across codes and accounts.
  ASSERT_EQ(send().status, 200);
  code = codeNow();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(verify(wrongFor(code), "127.0.0.6"), 403);
  ASSERT_EQ(send().status, 200);
  code = codeNow();
  EXPECT_EQ(verify(code, "127.0.0.6"), 429) << "the guessing address is out of guesses";

  // The owner, elsewhere, signs in with the fresh code all the same.
  EXPECT_EQ(verify(code, "127.0.0.7"), 200);
}

TEST(SignInCodes, WithoutSignUpKnownAndUnknownAddressesGetTheSameAnswer) {
  const Session known = signIn("known");
  // Deleting the known address's tokens clears its resend wait, so both addresses start from the
  // same state.
  adminDb().exec("delete from auth.one_time_tokens where relates_to = $1",
                 {{known.email, gateway::kTextOid}});  // no resend wait for the known address
  const std::string unknown = uniqueEmail("unknown");
  auto ask = [](const std::string& email) {
    return call("POST", "/auth/v1/otp", appHeaders(),
                json{{"email", email}, {"create_user", false}}.dump());
  };
  // The first request, and a second within the resend interval (whose
  // wait in seconds may tick between the two asks).
  const std::regex number("[0-9]+");
  // Digits are masked before comparing because a wait in seconds may differ by one between the two
  // asks.
  for (const char* round : {"first", "second"}) {
    Reply a = ask(known.email);
    Reply b = ask(unknown);
    EXPECT_EQ(b.status, a.status) << round << ": " << a.body;
    EXPECT_EQ(std::regex_replace(b.body, number, "N"), std::regex_replace(a.body, number, "N"))
        << round;
  }
  EXPECT_EQ(call("GET", "/__dev/outbox?email=" + urlEncode(unknown)).status, 404)
      << "no account and no mail for the unknown address";
}

TEST(SignInCodes, SignUpsAndMailsAreLimitedPerClientAddress) {
  SecondGateway gateway({"signups_per_hour=3", "code_mails_per_hour=5", "otp_resend_seconds=0"});
  auto otp = [&](const std::string& email, const std::string& from) {
    return callAt(gateway.baseUrl(), "POST", "/auth/v1/otp", appHeaders(),
                  json{{"email", email}}.dump(), from);
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(otp(uniqueEmail("mass"), "127.0.0.4").status, 200) << i;
  Reply refused = otp(uniqueEmail("mass"), "127.0.0.4");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.json()["error_code"], "over_request_rate_limit");

  // Every request for a mail counts, the refused one above too: one left.
  const Session existing = signIn("mass");  // through the stand-in, from another address
  EXPECT_EQ(otp(existing.email, "127.0.0.4").status, 200);
  EXPECT_EQ(otp(existing.email, "127.0.0.4").status, 429);
  EXPECT_EQ(otp(existing.email, "127.0.0.5").status, 200) << "another client has its own share";
  EXPECT_EQ(otp(uniqueEmail("mass"), "127.0.0.5").status, 200);
}

// 2000 repeated ids and 300 stars are both refused with PGRST100. value() with a default keeps the
// check from throwing when the body has no code.
TEST(Robustness, ASelectOfThousandsOfColumnsIsRefused) {
  const Session s = signIn("columns");
  std::string ids = "id";
  for (int i = 1; i < 2000; ++i) ids += ",id";
  std::string stars = "*";
  for (int i = 1; i < 300; ++i) stars += ",*";
  for (const std::string& list : {ids, stars}) {
    Reply r = restGet("memos?select=" + list, s.accessToken);
    EXPECT_EQ(r.status, 400) << list.substr(0, 8) << ": " << r.body.substr(0, 200);
    EXPECT_EQ(r.json().value("code", ""), "PGRST100");
  }
}

// The header value contains a bare LF followed by a Set-Cookie line. The preflight answer must
// contain no Set-Cookie, so the line break is not carried into the echoed header.
TEST(Robustness, PreflightEchoesNoLineBreaks) {
  RawClient client("127.0.0.1", std::stoi(Standin::get().baseUrl.substr(17)));
  client.send(
      "OPTIONS /rest/v1/memos HTTP/1.1\r\nHost: x\r\n"
      "Access-Control-Request-Headers: apikey\nSet-Cookie: taken=1\r\n\r\n");
  const std::string answer = client.receive(std::chrono::milliseconds(3000));
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer.find("Set-Cookie"), std::string::npos) << answer;
}

// The real claims are re-signed without exp using the server's own secret, so only the missing
// expiry can cause the refusal: REST answers 401 and the auth user endpoint 403.
TEST(Robustness, ATokenThatNeverExpiresIsRefused) {
  const Session s = signIn("noexp");
  json claims = claimsOf(s.accessToken);
  claims.erase("exp");
  const std::string forever = gateway::signJwt(claims, Standin::get().jwtSecret);
  EXPECT_EQ(restGet("memos?select=id", forever).status, 401);
  EXPECT_EQ(call("GET", "/auth/v1/user", appHeaders(forever)).status, 403);
}

// The key is URL-encoded into the query string, while the bearer token stays in the header.
TEST(Robustness, TheApiKeyMayComeAsAQueryParameter) {
  const Session s = signIn("querykey");
  Reply r =
      call("GET", "/rest/v1/memos?select=id&apikey=" + urlEncode(Standin::get().publishableKey),
           {"Authorization: Bearer " + s.accessToken, "Accept-Profile: shelf_mates"});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), json::array());
}

// 160 concurrent code requests must each leave one line matching the full pattern. A count of
// exactly 160 shows lines neither interleave nor go missing.
TEST(Robustness, LogLinesOfParallelRequestsStayWhole) {
  std::vector<std::string> emails;
  for (int i = 0; i < 160; ++i) emails.push_back(uniqueEmail("logline"));
  std::vector<std::future<long>> sent;
  for (const auto& email : emails) {
    sent.push_back(std::async(std::launch::async, [email] { return requestCode(email).status; }));
  }
  for (auto& f : sent) ASSERT_EQ(f.get(), 200);

  std::ifstream log(Standin::get().dir + "/gateway.log");
  const std::regex whole(R"(auth: sign-in code for [^ :]+: [0-9]{6} \(valid [0-9]+ min\))");
  std::string line;
  int mine = 0;
  while (std::getline(log, line)) {
    if (line.find("logline-") == std::string::npos) continue;
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
    ++mine;
  }
  EXPECT_EQ(mine, static_cast<int>(emails.size()));
}

// The gateway reaches the database through a socket directory of its own,
// whose entry this test can take away and put back.
class MovableSocket {
 public:
  // mkdtemp fills in the XXXXXX in place. The link inside the directory carries the socket file
  // name PostgreSQL clients look for, so a gateway pointed at this directory reaches the real
  // database only while the link exists.
  MovableSocket() {
    char tmpl[] = "/tmp/shelf-mates-sock.XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    target_ = Standin::get().dbSocket + "/.s.PGSQL." + Standin::get().dbPort;
    connect();
  }
  ~MovableSocket() { std::filesystem::remove_all(dir_); }
  // create_symlink throws if the link already exists, so connect may only follow cut or
  // construction.
  void connect() { std::filesystem::create_symlink(target_, link()); }
  void cut() { std::filesystem::remove(link()); }
  const std::string& dir() const { return dir_; }

 private:
  std::string link() const { return dir_ + "/.s.PGSQL." + Standin::get().dbPort; }
  std::string dir_;
  std::string target_;
};

TEST(Robustness, PooledConnectionsRecoverAfterTheDatabaseRestarts) {
  MovableSocket socket;
  // A per-process application_name marks the gateway's own connections, so they can be found and
  // ended without touching any other client of the database.
  const std::string name = "shelf-mates-restart-" + std::to_string(::getpid());
  SecondGateway gateway({"auth_pool_size=2", "rest_pool_size=2", "db_application_name=" + name},
                        /*devOutbox=*/false, socket.dir());
  const Session s = signIn("restart");
  auto otp = [&] {
    return callAt(gateway.baseUrl(), "POST", "/auth/v1/otp", appHeaders(),
                  json{{"email", uniqueEmail("restart")}}.dump());
  };
  auto read = [&] {
    Headers h = appHeaders(s.accessToken);
    h.push_back("Accept-Profile: shelf_mates");
    return callAt(gateway.baseUrl(), "GET", "/rest/v1/memos?select=id", h);
  };
  ASSERT_EQ(otp().status, 200);
  ASSERT_EQ(read().status, 200);

  // What a restart does to the pool: the server ends every connection.
  const std::string ours = "from pg_stat_activity where application_name = $1";
  // Terminates every backend under that name, then polls up to 100 times at 20 ms until none
  // remain. The next requests then meet pooled connections the server has already closed.
  auto endConnections = [&] {
    adminDb().exec("select pg_terminate_backend(pid) " + ours, {{name, gateway::kTextOid}});
    for (int i = 0; i < 100; ++i) {
      if (adminDb().exec("select count(*) " + ours, {{name, gateway::kTextOid}}).text(0, 0) == "0")
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  endConnections();
  EXPECT_EQ(otp().status, 200) << "auth right after a restart";
  EXPECT_EQ(read().status, 200) << "REST right after a restart";

  // A database that stays away is an outage on both sides.
  socket.cut();
  // With the link gone, reconnecting fails too. Both sides must answer 503 without revealing the
  // socket directory in the body.
  endConnections();
  for (const Reply& r : {otp(), read()}) {
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_EQ(r.body.find(socket.dir()), std::string::npos) << "no socket path: " << r.body;
  }
  // Restoring the link is enough: the next requests connect again without restarting the gateway.
  socket.connect();
  EXPECT_EQ(otp().status, 200) << "back once the database is";
  EXPECT_EQ(read().status, 200);
}

}  // namespace
}  // namespace sm::test
