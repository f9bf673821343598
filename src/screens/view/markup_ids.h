#pragma once
// The ids of the elements in the page's markup (page/index.html), taken from
// the markup when the build is configured.

#include <string>
#include <vector>

namespace sm::view {

const std::vector<std::string>& markupIds();

}  // namespace sm::view
