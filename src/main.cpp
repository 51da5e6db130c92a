// Process entry: assembles the shell, runs the start-up steps inside it and
// runs until the tray's Quit.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "audio/engine.h"
#include "commands.h"
#include "config.h"
#include "keyboard_listener.h"
#include "resources.h"
#include "shell.h"
#include "startup.h"
#include "tray.h"
#include "window.h"

namespace {

// The worker threads (hook, dispatcher, audio) run until the process ends and
// are never joined, so the process ends without running static destructors
// underneath them.
[[noreturn]] void end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  // Created by start-up step 5; touched only on the main thread.
  std::shared_ptr<Shared> shared;

  ShellHandlers handlers;
  // 1. The single-instance guard: a second launch brings the window back.
  handlers.second_instance = [](const Shell& shell, const std::vector<std::string>&, const std::string&) {
    show_main_window(shell);
  };
  // 2. and 3. The login item (this executable, no arguments) and the URL
  // opener are facilities of the shell: Shell::set_login_item, Shell::open_url.
  // 4. The command handler, the window-event handler and the start-up steps.
  handlers.command = [&shared](const Shell& shell, const CommandCall& call) {
    return handle_command(shell, shared.get(), call);
  };
  handlers.window_event = [&shared](const Shell& shell, const WindowEvent& event) {
    if (shared) handle_window_event(shell, *shared, event);
  };
  handlers.startup = [&shared](const Shell& shell) -> Status {
    StartupSteps steps;
    steps.start_engine = start_engine;
    steps.build_tray = [&shell](const std::shared_ptr<Shared>& state, bool enabled) {
      return build_tray(shell, state, enabled, resource_bytes("tray.png"));
    };
    steps.start_keyboard_listener = [&shell](const std::shared_ptr<Shared>& state) {
      start_keyboard_listener(state, shell.emitter);
    };
    auto started = run_startup(steps, std::cerr);
    if (!started) return Status::fail(started.error);
    shared = *started;
    return success();
  };

  // 5. Build the shell from the built-in configuration and run its loop.
  ShellConfig config;
  config.identifier = config::identifier;
  config.window = config::main_window;
  config.window_icon = resource_bytes("icon.png");
  config.content_security_policy_base = config::content_security_policy_base;
  config.browser_arguments = config::browser_arguments;
  const auto status = run_shell(config, handlers, argc, argv);
  if (!status) {
    report_fatal(std::cerr, status.error);
    end_process(EXIT_FAILURE);
  }
  end_process(*status);
}
