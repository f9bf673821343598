#include <string>
#include <vector>

#include "app/app.h"

int main(int argc, char** argv) {
  sm::app::ShelfMatesApp app(std::vector<std::string>(argv, argv + argc));
  return app.run();
}
