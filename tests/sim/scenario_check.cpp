// Runs one scenario case through shelf-mates-sim and checks its events.
//
//   scenario_check SIM CASE.json
//
// A case is a scenario (the runner ignores the members below) plus:
//   "expect": events that must appear in this order, each a partial event:
//             every member given must match (objects recursively, lists
//             element by element and of equal length; "at" may be a prefix
//             such as "2025-03-03T09:20"; {"$has": [patterns]} matches a list
//             holding matches of them in this order). An entry {"none": pattern} asserts
//             that no event matches between the previous and the next match.
//   "forbid": partial events that must not appear at all.
//   "exit":   the expected exit status (default 0); "stderr": a text that
//             standard error must contain.
// A page event listing view operations the page refused fails any case.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

using Json = nlohmann::json;

namespace {

struct RunResult {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

RunResult runSim(const char* sim, const char* casePath) {
  char dir[] = "/tmp/scenario_check.XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  std::string outPath = std::string(dir) + "/out", errPath = std::string(dir) + "/err";
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr))
      _exit(127);
    execl(sim, sim, casePath, static_cast<char*>(nullptr));
    _exit(127);
  }
  RunResult r;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  rmdir(dir);
  return r;
}

bool matches(const Json& pattern, const Json& value, const std::string& key = "") {
  if (pattern.is_object() && pattern.size() == 1 && pattern.contains("$has")) {
    if (!value.is_array()) return false;
    std::size_t i = 0;
    for (const Json& p : pattern["$has"]) {
      while (i < value.size() && !matches(p, value[i])) ++i;
      if (i == value.size()) return false;
      ++i;
    }
    return true;
  }
  if (pattern.is_object()) {
    if (!value.is_object()) return false;
    for (auto& [k, p] : pattern.items())
      if (!value.contains(k) || !matches(p, value[k], k)) return false;
    return true;
  }
  if (pattern.is_array()) {
    if (!value.is_array() || value.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
      if (!matches(pattern[i], value[i])) return false;
    return true;
  }
  if (key == "at" && pattern.is_string() && value.is_string())
    return value.get<std::string>().rfind(pattern.get<std::string>(), 0) == 0;
  return pattern == value;
}

void dumpAround(const std::vector<Json>& events, std::size_t from) {
  std::cerr << "events from #" << from << " (tray events left out):\n";
  int shown = 0;
  for (std::size_t i = from; i < events.size() && shown < 40; ++i) {
    if (events[i].value("ev", "") == "tray") continue;
    std::string line = events[i].dump();
    if (line.size() > 300) line = line.substr(0, 300) + "…";
    std::cerr << "  #" << i << " " << line << "\n";
    ++shown;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: scenario_check SIM CASE.json\n";
    return 2;
  }
  Json c = Json::parse(slurp(argv[2]), nullptr, false);
  if (c.is_discarded() || !c.is_object()) {
    std::cerr << argv[2] << ": not a JSON object\n";
    return 1;
  }
  RunResult r = runSim(argv[1], argv[2]);
  bool ok = true;

  int wantExit = c.value("exit", 0);
  if (r.status != wantExit) {
    std::cerr << "exit status " << r.status << ", expected " << wantExit << "\n" << r.err;
    ok = false;
  }
  if (c.contains("stderr") && r.err.find(c["stderr"].get<std::string>()) == std::string::npos) {
    std::cerr << "standard error lacks " << c["stderr"] << ":\n" << r.err;
    ok = false;
  }

  std::vector<Json> events;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    Json e = Json::parse(line, nullptr, false);
    if (e.is_discarded() || !e.is_object() || !e.contains("at") || !e.contains("ev")) {
      std::cerr << "not an event line: " << line << "\n";
      return 1;
    }
    events.push_back(std::move(e));
  }

  // Expectations in order; "none" windows are checked once the next match
  // (or the end) closes them.
  std::size_t pos = 0;
  std::vector<Json> window;
  auto checkWindow = [&](std::size_t from, std::size_t to) {
    for (const Json& p : window)
      for (std::size_t i = from; i < to; ++i)
        if (matches(p, events[i])) {
          std::cerr << "unexpected event #" << i << " " << events[i].dump() << "\n  matches none "
                    << p.dump() << "\n";
          ok = false;
        }
    window.clear();
  };
  for (const Json& want : c.value("expect", Json::array())) {
    if (want.is_object() && want.size() == 1 && want.contains("none")) {
      window.push_back(want["none"]);
      continue;
    }
    std::size_t i = pos;
    while (i < events.size() && !matches(want, events[i])) ++i;
    if (i == events.size()) {
      std::cerr << "expected event not found after #" << pos << ": " << want.dump() << "\n";
      dumpAround(events, pos);
      return 1;
    }
    checkWindow(pos, i);
    pos = i + 1;
  }
  checkWindow(pos, events.size());

  for (const Json& p : c.value("forbid", Json::array()))
    for (std::size_t i = 0; i < events.size(); ++i)
      if (matches(p, events[i])) {
        std::cerr << "forbidden event #" << i << " " << events[i].dump() << "\n";
        ok = false;
      }
  // Whatever the real page would have dropped fails every case.
  for (const Json& e : events)
    if (e.contains("refused")) {
      std::cerr << "the page refuses: " << e["refused"].dump() << "\n";
      ok = false;
    }
  return ok ? 0 : 1;
}
