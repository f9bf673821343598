// shelf-mates-gateway: the local stand-in's HTTP front, speaking the hosted
// Auth and REST APIs over loopback in front of a local PostgreSQL.

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "gateway/auth_api.h"
#include "gateway/catalogue.h"
#include "gateway/config.h"
#include "gateway/gateway.h"
#include "gateway/http_server.h"
#include "gateway/outbox.h"
#include "gateway/pg.h"
#include "gateway/rest_api.h"

using namespace sm::gateway;

namespace {

ConnectionSettings connectionFor(const Config& config, const std::string& user) {
  return {{"host", config.dbHost},
          {"port", std::to_string(config.dbPort)},
          {"dbname", config.dbName},
          {"user", user},
          {"application_name", config.dbApplicationName},
          {"options", "-c TimeZone=UTC"}};
}

void writePortFile(const std::string& path, int port) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary);
    out << port << "\n";
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
}

void usage() {
  std::cerr << "usage: shelf-mates-gateway --config FILE [--port N] [--port-file FILE]\n"
               "                           [--db-host DIR] [--db-port N] [--dev-outbox]\n";
}

}  // namespace

int main(int argc, char** argv) {
  Config config;
  std::string configPath;
  try {
    applyArguments(argc, argv, config, configPath);
    validate(config);
  } catch (const std::exception& e) {
    std::cerr << "shelf-mates-gateway: " << e.what() << "\n";
    usage();
    return 2;
  }

  // SIGTERM is taken by a waiting thread so that shutdown runs outside a handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Answers and query results of hundreds of kilobytes go straight back to
  // the system when freed, rather than staying in a thread's heap for good.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);

  try {
    PgPool authPool(connectionFor(config, config.authUser), config.authPoolSize);
    PgPool restPool(connectionFor(config, config.restUser), config.restPoolSize);
    Catalogue catalogue = [&] {
      auto conn = restPool.acquire();
      return Catalogue::load(*conn, config.schemas);
    }();

    Outbox outbox;
    Outbox* mail = config.devOutbox ? &outbox : nullptr;
    AuthApi auth(config, authPool, mail);
    RestApi rest(config, restPool, std::move(catalogue));
    Gateway gateway(config, auth, rest, mail);

    HttpLimits limits;
    limits.requestTimeoutSeconds = config.requestTimeoutSeconds;
    limits.maxConnections = config.maxConnections;
    limits.maxConnectionsPerAddress = config.maxConnectionsPerAddress;
    limits.responseBudgetBytes = static_cast<std::size_t>(config.responseBudgetBytes);
    HttpServer server([&](const HttpRequest& r) { return gateway.handle(r); }, limits);
    config.port = server.listen(config.port);
    if (!config.portFile.empty()) writePortFile(config.portFile, config.port);
    std::cerr << "gateway: listening on " << config.publicUrl()
              << (config.devOutbox ? " (development mail at /__dev/outbox)" : "") << std::endl;

    std::thread([&server, stopSignals] {
      int signalNumber = 0;
      sigwait(&stopSignals, &signalNumber);
      server.stop();
    }).detach();
    server.run();
    std::cerr << "gateway: stopped" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "shelf-mates-gateway: " << e.what() << std::endl;
    return 1;
  }
  // Connection threads may still be finishing a request; leave without
  // running destructors under them.
  std::cerr.flush();
  _exit(0);
}
