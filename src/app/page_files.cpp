/*
 * Looks up the embedded file matching the request path, inflates its zlib stream into a buffer of
 * the recorded raw size, and passes only the index page through translatePage.
 */
#include "app/page_files.h"

#include <zlib.h>

#include "app/page_language.h"
#include "base/log.h"

namespace sm::app {

std::optional<shell::PageResponse> servePageFile(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const auto& file : embeddedPageFiles()) {
    if (file.path != path) continue;
    shell::PageResponse response{std::string(file.mimeType), std::string(file.rawSize, '\0')};
    uLongf size = file.rawSize;
    // Corrupt data, or an inflated length other than rawSize, gives nothing rather than a cut-off
    // page.
    if (uncompress(reinterpret_cast<Bytef*>(response.body.data()), &size, file.data, file.size) !=
            Z_OK ||
        size != file.rawSize) {
      logWarning("embedded page file is damaged: " + std::string(path));
      return std::nullopt;
    }
    if (path == "/index.html") response.body = translatePage(response.body);
    return response;
  }
  return std::nullopt;
}

}  // namespace sm::app
