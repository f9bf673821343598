#include "app/launch_args.h"

#include <algorithm>

namespace sm::app {

bool startsInBackground(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), kBackgroundFlag) != args.end();
}

bool automationRequested(const std::vector<std::string>& args, const char* inspectorServer) {
  const bool flag =
      std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), kAutomationFlag) != args.end();
  return flag && inspectorServer != nullptr && inspectorServer[0] != '\0';
}

}  // namespace sm::app
