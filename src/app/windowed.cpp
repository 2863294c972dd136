#include <cstdlib>
#include <iostream>

#include "app/run.h"

namespace ragbox::app {

int runWindowed(Game& game, const CommandLine& options) {
  (void)game;
  (void)options;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) {
    std::cerr << "ragbox: no display to open a window on; run with --headless to play without "
                 "one\n";
    return 1;
  }
  std::cerr << "ragbox: this build cannot open a window yet; run with --headless\n";
  return 1;
}

}  // namespace ragbox::app
