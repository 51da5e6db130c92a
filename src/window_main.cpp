// The window process's entry: the window and its page, relaying to the
// resident that started it. Only main ends the process.

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "embedded/resources.h"
#include "vocabulary/config.h"
#include "window/window_relay.h"

int main() {
  WindowShellConfig config;
  config.identifier = config::identifier;
  config.window = config::main_window;
  config.window_icon = resource_bytes("icon.png");
  config.content_security_policy_base = config::content_security_policy_base;
  config.browser_arguments = config::browser_arguments;
  const int status = run_window_process(config, std::cerr);
  // The web engine's threads are never joined; end without static destructors under them.
  std::fflush(nullptr);
  std::_Exit(status);
}
