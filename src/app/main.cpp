#include <unistd.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "base/i18n.h"

int main(int argc, char** argv) {
  sm::i18n::setLanguage(sm::i18n::languageFromEnvironment());
  std::filesystem::path restartWith;
  int status = 0;
  {
    sm::app::ShelfMatesApp app(std::vector<std::string>(argv, argv + argc));
    status = app.run();
    restartWith = app.restartWith();
  }
  // Everything is saved and released (the instance lock too): the installed
  // program takes over in this process.
  if (!restartWith.empty()) {
    const std::string program = restartWith.string();
    char* const args[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), args);
  }
  return status;
}
