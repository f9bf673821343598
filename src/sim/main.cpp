// shelf-mates-sim: drives the reminder engine through a scenario on a fake
// clock and prints what it does, one JSON event a line.

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "sim/ops.h"
#include "sim/scenario.h"

namespace {

// Exit status for any input fault: wrong arguments, a file that cannot be opened, text that is not
// JSON, or a ScenarioError thrown by the run.
constexpr int kBadScenario = 2;
// Exit status when the run throws any other std::exception.
constexpr int kInternalFault = 3;

void usage(std::ostream& out) {
  out << "usage: shelf-mates-sim SCENARIO.json | -\n"
         "Runs the reminder engine through a scenario (\"-\" reads it from standard input)\n"
         "and prints one JSON event a line. See src/sim/README.md for the format.\n"
         "Operations for {\"do\": OP}:";
  // The names come from the dispatch table itself, so the help text lists exactly the operations
  // runOp accepts.
  for (const auto& name : sm::sim::opNames()) out << ' ' << name;
  out << '\n';
}

// Reads all of the file, or all of standard input for "-". It returns false only when the named
// file cannot be opened; reading from standard input is not checked.
bool readInput(const char* arg, std::string& text) {
  std::ostringstream buf;
  if (std::strcmp(arg, "-") == 0) {
    buf << std::cin.rdbuf();
  } else {
    std::ifstream in(arg, std::ios::binary);
    if (!in) return false;
    buf << in.rdbuf();
  }
  text = buf.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    // Help that is asked for goes to standard output with status 0. A wrong argument count prints
    // the same text to standard error and exits with kBadScenario.
    usage(argc == 2 ? std::cout : std::cerr);
    return argc == 2 ? 0 : kBadScenario;
  }
  std::string text;
  if (!readInput(argv[1], text)) {
    std::cerr << "shelf-mates-sim: cannot read " << argv[1] << '\n';
    return kBadScenario;
  }
  // With exceptions off, bad JSON yields a discarded value instead of throwing.
  sm::Json scenario = sm::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (scenario.is_discarded()) {
    std::cerr << "shelf-mates-sim: " << argv[1] << " is not valid JSON\n";
    return kBadScenario;
  }

  auto print = [](const sm::sim::Event& e) {
    // The event is printed compact on one line (indent -1), with non-ASCII kept. Invalid UTF-8 in
    // any string is replaced rather than thrown, so printing cannot end the run.
    std::cout << e.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  };
  try {
    sm::sim::Runner runner(scenario, print);
    runner.run();
  } catch (const sm::sim::ScenarioError& e) {
    // Flushing first puts every event already printed ahead of the error message.
    std::cout.flush();
    std::cerr << "shelf-mates-sim: " << e.what() << '\n';
    return kBadScenario;
  } catch (const std::exception& e) {
    // Not the scenario's fault: the engine broke its promise never to throw.
    std::cout.flush();
    std::cerr << "shelf-mates-sim: internal error: " << e.what() << '\n';
    return kInternalFault;
  }
  std::cout.flush();
  // The status is 1 if any write to standard output failed.
  return std::cout ? 0 : 1;
}
