#pragma once
// The gateway's log on stderr. Requests run on many threads at once; each
// line goes out whole, in one write, so that lines never mix.

#include <string>

namespace sm::gateway {

void logLine(std::string line);

}  // namespace sm::gateway
