#pragma once
// Gateway settings: a key=value file written per data directory, with a few
// values (ports, socket directory, the development outbox) set on the command
// line by the stand-in script.

#include <string>
#include <vector>

namespace sm::gateway {

struct Config {
  int port = 54321;
  std::string portFile;  // written once the gateway answers

  std::string dbHost;  // socket directory or host name
  int dbPort = 5432;
  std::string dbName = "postgres";
  std::string restUser = "authenticator";
  std::string authUser = "supabase_auth_admin";
  std::string dbApplicationName = "shelf-mates-gateway";  // how the database lists us
  int restPoolSize = 8;
  int authPoolSize = 4;

  std::string jwtSecret;
  std::string publishableKey;
  std::vector<std::string> schemas{"public", "shelf_mates"};  // the first is the default

  int jwtExpirySeconds = 3600;
  int otpLifetimeSeconds = 300;
  int otpResendSeconds = 60;
  int otpMaxAttempts = 5;
  int refreshReuseSeconds = 10;
  // Wrong codes per address within an hour, whichever codes they were meant for.
  int otpFailuresPerHour = 10;
  // Per client address and hour: new accounts, and code mails of any kind.
  int signupsPerHour = 30;
  int codeMailsPerHour = 30;
  // User metadata given at sign-up travels in every access token: keep it small.
  int maxUserMetadataBytes = 768;
  int maxUserMetadataKeys = 16;

  // Connections: the whole of a request must arrive within the deadline,
  // and one client address holds at most so many connections at once.
  int requestTimeoutSeconds = 10;
  int maxConnections = 512;
  int maxConnectionsPerAddress = 64;
  // Bytes of large answers held for the clients reading them, in all.
  int responseBudgetBytes = 64 * 1024 * 1024;

  // Rows in one read at most, as the hosted REST layer's max-rows setting:
  // above what the schema lets an account hold, so only a bound on memory.
  int maxRows = 50000;

  bool devOutbox = false;

  std::string publicUrl() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// Reads `path` into `config`; throws std::runtime_error naming the bad line.
void loadConfigFile(const std::string& path, Config& config);

// Applies command-line arguments; throws std::runtime_error on a bad one.
void applyArguments(int argc, char** argv, Config& config, std::string& configPath);

// Throws std::runtime_error when a required setting is missing or too weak.
void validate(const Config& config);

}  // namespace sm::gateway
