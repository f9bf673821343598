#include <string>
#include <vector>

#include "app/app.h"
#include "base/i18n.h"

int main(int argc, char** argv) {
  sm::i18n::setLanguage(sm::i18n::languageFromEnvironment());
  sm::app::ShelfMatesApp app(std::vector<std::string>(argv, argv + argc));
  return app.run();
}
