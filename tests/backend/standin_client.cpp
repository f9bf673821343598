#include "standin_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "gateway/crypto.h"

extern char** environ;

namespace sm::test {

namespace {

// Strips trailing CR and LF, so a run file holding 54321 and a newline yields "54321", ready to
// append to a URL; a missing file throws.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path + " (is the stand-in running?)");
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Returns what follows "key=" on the first line that starts with it. The '=' keeps key "port" from
// matching a line "port_max=9". Throws when no line matches.
std::string settingOf(const std::string& conf, const std::string& key) {
  std::istringstream in(conf);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  throw std::runtime_error("no " + key + " in gateway.conf");
}

// Appends each chunk to the std::string given as WRITEDATA; returning anything but the full byte
// count would make libcurl abort the transfer.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* out) {
  std::string line(data, size * count);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * count;
}

const std::string kProfile = "shelf_mates";

}  // namespace

nlohmann::json Reply::json() const { return nlohmann::json::parse(body, nullptr, false); }

// The name must be lower-case, as collectHeader stores it; an absent header gives an empty string.
std::string Reply::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// Built once per process and then shared. If building throws, the static stays uninitialized and
// the next call tries again. curl_global_init runs inside this block, so it runs once and before
// any request made through call.
const Standin& Standin::get() {
  static const Standin instance = [] {
    const char* dir = std::getenv("SHELF_MATES_STANDIN_DIR");
    if (dir == nullptr) throw std::runtime_error("SHELF_MATES_STANDIN_DIR is not set");
    Standin s;
    s.dir = dir;
    const std::string conf = readFile(s.dir + "/gateway.conf");
    s.baseUrl = "http://127.0.0.1:" + readFile(s.dir + "/run/gateway.port");
    s.publishableKey = settingOf(conf, "publishable_key");
    s.jwtSecret = settingOf(conf, "jwt_secret");
    s.dbSocket = readFile(s.dir + "/run/db-socket");
    s.dbPort = readFile(s.dir + "/run/db-port");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return s;
  }();
  return instance;
}

Reply call(const std::string& method, const std::string& path, const Headers& headers,
           const std::string& body) {
  return callAt(Standin::get().baseUrl, method, path, headers, body);
}

Reply callAt(const std::string& baseUrl, const std::string& method, const std::string& path,
             const Headers& headers, const std::string& body, const std::string& from) {
  CURL* curl = curl_easy_init();
  // The "host!" prefix makes libcurl take `from` as a local address to bind to, not as an
  // interface name.
  const std::string source = "host!" + from;
  if (!from.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, source.c_str());
  Reply reply;
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  // An empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting before it
  // sends the body.
  list = curl_slist_append(list, "Expect:");
  const std::string url = baseUrl + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  // Only non-GET requests carry a body; a DELETE sends the default empty one with size 0.
  if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  CURLcode rc = curl_easy_perform(curl);
  // The status is read even after a failed transfer, and the list and handle are freed before the
  // throw, so a failing call leaks neither.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK)
    throw std::runtime_error(std::string("HTTP call failed: ") + curl_easy_strerror(rc));
  return reply;
}

Headers appHeaders(const std::string& accessToken) {
  Headers h{"apikey: " + Standin::get().publishableKey, "Content-Type: application/json"};
  if (!accessToken.empty()) h.push_back("Authorization: Bearer " + accessToken);
  return h;
}

Reply restGet(const std::string& pathAndQuery, const std::string& token) {
  Headers h = appHeaders(token);
  h.push_back("Accept-Profile: " + kProfile);
  return call("GET", "/rest/v1/" + pathAndQuery, h);
}

Reply restUpsert(const std::string& table, const nlohmann::json& rows, const std::string& token) {
  Headers h = appHeaders(token);
  h.push_back("Content-Profile: " + kProfile);
  // Turns the POST into an upsert: an existing key is merged, not refused. The table tests expect
  // 201 for a first write and 200 for a repeat.
  h.push_back("Prefer: resolution=merge-duplicates");
  return call("POST", "/rest/v1/" + table, h, rows.dump());
}

Reply restDelete(const std::string& pathAndQuery, const std::string& token) {
  Headers h = appHeaders(token);
  h.push_back("Content-Profile: " + kProfile);
  return call("DELETE", "/rest/v1/" + pathAndQuery, h);
}

Reply rpc(const std::string& name, const nlohmann::json& args, const std::string& token) {
  Headers h = appHeaders(token);
  h.push_back("Content-Profile: " + kProfile);
  return call("POST", "/rest/v1/rpc/" + name, h, args.dump());
}

std::string uniqueEmail(const std::string& label) {
  static std::atomic<int> counter{0};
  static const std::string run = gateway::randomText(8, "abcdefghijklmnopqrstuvwxyz0123456789");
  return label + "-" + run + "-" + std::to_string(++counter) + "@example.test";
}

Reply requestCode(const std::string& email, const Headers& extra) {
  Headers h = appHeaders();
  h.insert(h.end(), extra.begin(), extra.end());
  return call(
      "POST", "/auth/v1/otp", h,
      nlohmann::json{{"email", email}, {"create_user", true}, {"data", {{"app", "shelf_mates"}}}}
          .dump());
}

std::string codeFromOutbox(const std::string& email) {
  // Percent-encoded so characters such as '+' or '@' keep their meaning inside the query.
  Reply r = call("GET", "/__dev/outbox?email=" + urlEncode(email));
  if (r.status != 200) throw std::runtime_error("no code in the outbox for " + email);
  return r.json().at("code").get<std::string>();
}

Reply verifyCode(const std::string& email, const std::string& code, const Headers& extra) {
  Headers h = appHeaders();
  h.insert(h.end(), extra.begin(), extra.end());
  return call("POST", "/auth/v1/verify", h,
              nlohmann::json{{"type", "email"}, {"email", email}, {"token", code}}.dump());
}

// The order is fixed: the outbox holds a code only after requestCode succeeded, and verifyCode
// needs that code. at() throws if the reply lacks a field.
Session signIn(const std::string& label) {
  Session s;
  s.email = uniqueEmail(label);
  if (requestCode(s.email).status != 200) throw std::runtime_error("otp refused for " + s.email);
  Reply r = verifyCode(s.email, codeFromOutbox(s.email));
  if (r.status != 200) throw std::runtime_error("verify refused: " + r.body);
  s.raw = r.json();
  s.userId = s.raw.at("user").at("id");
  s.accessToken = s.raw.at("access_token");
  s.refreshToken = s.raw.at("refresh_token");
  return s;
}

Reply refresh(const std::string& refreshToken) {
  return call("POST", "/auth/v1/token?grant_type=refresh_token", appHeaders(),
              nlohmann::json{{"refresh_token", refreshToken}}.dump());
}

std::string urlEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Letters, digits and -_.~ stay as they are; every other byte becomes % and two upper-case hex
  // digits, so a comma (0x2C) gives %2C. Bytes are unsigned so the shifts index kHex in range.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Decodes the part between the first two dots and parses it as JSON. Unlike Reply::json, this
// throws on bad JSON; the signature is never read.
nlohmann::json claimsOf(const std::string& token) {
  auto first = token.find('.');
  auto second = token.find('.', first + 1);
  auto payload = gateway::base64UrlDecode(token.substr(first + 1, second - first - 1));
  return nlohmann::json::parse(payload.value());
}

gateway::PgConnection& adminDb() {
  static gateway::PgConnection conn({{"host", Standin::get().dbSocket},
                                     {"port", Standin::get().dbPort},
                                     {"dbname", "postgres"},
                                     {"user", "postgres"}});
  return conn;
}

SecondGateway::SecondGateway(const std::vector<std::string>& extraSettings, bool devOutbox,
                             const std::string& dbHost) {
  const Standin& standin = Standin::get();
  static std::atomic<int> serial{0};
  // The process id and the serial keep directories apart across parallel test processes and across
  // several gateways in one test.
  dir_ = standin.dir + "/run/second-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  std::filesystem::create_directories(dir_);
  const std::string conf = dir_ + "/gateway.conf";
  {
    std::ofstream out(conf);
    out << readFile(standin.dir + "/gateway.conf") << "\n";
    // Small pools: the test database takes few connections, and tests run side by side.
    out << "auth_pool_size=1\nrest_pool_size=1\n";
    for (const auto& line : extraSettings) out << line << "\n";
  }
  const std::string portFile = dir_ + "/port";
  // Port 0 with a port file: the gateway picks its own port, and the loop below reads it from that
  // file.
  std::vector<std::string> args = {SHELF_MATES_GATEWAY_PATH,
                                   "--config",
                                   conf,
                                   "--port",
                                   "0",
                                   "--port-file",
                                   portFile,
                                   "--db-host",
                                   dbHost.empty() ? standin.dbSocket : dbHost,
                                   "--db-port",
                                   standin.dbPort};
  if (devOutbox) args.push_back("--dev-outbox");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = dir_ + "/gateway.log";
  // Standard error (descriptor 2) goes to gateway.log, owner-only and appended; if the start
  // fails, that log becomes the exception text.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start a second gateway");
  pid_ = pid;
  std::string port;
  // Up to 400 tries 25 ms apart, about 10 seconds, ending at the first non-empty line.
  for (int i = 0; i < 400 && port.empty(); ++i) {
    std::ifstream in(portFile);
    std::getline(in, port);
    if (port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (port.empty()) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    throw std::runtime_error("the second gateway did not start: " + text.str());
  }
  port_ = std::stoi(port);
  baseUrl_ = "http://127.0.0.1:" + port;
}

// waitpid after SIGTERM makes sure the gateway has exited and been reaped before its directory is
// removed; remove_all with an error_code keeps the destructor from throwing.
SecondGateway::~SecondGateway() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace sm::test
