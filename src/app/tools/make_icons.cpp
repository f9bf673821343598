// Build step: draws the page's PNG icons (the tomato face) into a folder.
// Usage: make_icons OUT_DIR

#include <cstdio>
#include <fstream>
#include <string>

#include "shell/tray_icon.h"

int main(int argc, char** argv) {
  // Exactly one argument, the output folder, is accepted; a wrong call exits with 2 and a failed
  // write with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icons OUT_DIR\n");
    return 2;
  }
  using sm::shell::IconBackdrop;
  const struct {
    const char* name;
    int size;
    IconBackdrop backdrop;
  } icons[] = {
      {"icon-192.png", 192, IconBackdrop::RoundedSquare},
      {"icon-512.png", 512, IconBackdrop::RoundedSquare},
      {"icon-maskable-512.png", 512, IconBackdrop::FullBleed},
      {"apple-touch-icon.png", 180, IconBackdrop::FullBleed},
  };
  // Each icon is drawn and written as binary to OUT_DIR/name; the first write that fails stops the
  // run and leaves files already written in place.
  for (const auto& icon : icons) {
    const auto png = sm::shell::appIconPng(icon.size, icon.backdrop);
    std::ofstream out(std::string(argv[1]) + "/" + icon.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // A stream that failed to open also tests false here, so an unwritable folder is reported the
    // same way.
    if (!out) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", icon.name);
      return 1;
    }
  }
  return 0;
}
