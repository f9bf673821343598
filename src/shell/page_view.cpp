/*
 * Builds single view operations as JSON objects: an "op" name, the target element's "id" and its
 * fields. Callers gather them into the arrays that PageView::apply takes.
 */
#include "shell/page_view.h"

namespace sm::shell::view {

using nlohmann::json;

json text(const std::string& id, const std::string& value) {
  return {{"op", "text"}, {"id", id}, {"value", value}};
}
json cls(const std::string& id, const std::string& name, bool on) {
  return {{"op", "class"}, {"id", id}, {"name", name}, {"on", on}};
}
json hidden(const std::string& id, bool value) {
  return {{"op", "hidden"}, {"id", id}, {"value", value}};
}
json prop(const std::string& id, const std::string& name, bool value) {
  return {{"op", "prop"}, {"id", id}, {"name", name}, {"value", value}};
}

}  // namespace sm::shell::view
