// Process entry: assembles the shell, runs the start-up steps inside it and
// runs until the tray's Quit. Only main ends the process.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "audio/engine.h"
#include "audio/sound_rendering.h"
#include "config.h"
#include "export/export_sounds.h"
#include "keyboard/keyboard_listener.h"
#include "platform/file_watch.h"
#include "platform/fullscreen_watch.h"
#include "resources.h"
#include "shell/commands.h"
#include "shell/output_status.h"
#include "shell/quiet.h"
#include "shell/settings_change.h"
#include "shell/shell.h"
#include "shell/tray.h"
#include "shell/window.h"
#include "startup.h"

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
  if (asks_for_version(argc, argv)) {
    std::cout << version_line() << '\n';
    end_process(EXIT_SUCCESS);
  }
  // Renders and writes files only: no window, tray, hook or audio output.
  if (asks_for_export(argc, argv)) end_process(run_export(argc, argv, std::cout, std::cerr));
  // Created by start-up; touched only on the main thread.
  std::shared_ptr<Shared> shared;
  // Kept for the life of the process; absent where the OS cannot tell.
  std::shared_ptr<FullscreenWatch> fullscreen_watch;
  std::shared_ptr<FileWatch> settings_watch;

  ShellHandlers handlers;
  // A second launch brings the window back; the login item's, started again
  // while Plinkmoor runs, leaves it as it is.
  handlers.second_instance = [](Shell& shell, const std::vector<std::string>& arguments) {
    if (!asks_for_background(arguments)) show_main_window(shell);
  };
  handlers.command = [&shared](Shell& shell, const CommandCall& call) {
    return handle_command(shell, shared.get(), call);
  };
  handlers.window_event = [&shared](Shell& shell, const WindowEvent& event) {
    if (shared) handle_window_event(shell, *shared, event);
  };
  handlers.tray_menu = [&shared](Shell& shell, std::string_view id) {
    if (shared) handle_tray_menu(shell, *shared, id);
  };
  handlers.tray_icon = handle_tray_icon;
  handlers.page_releasable = [&shared](Shell&) { return shared && page_may_be_released(*shared); };
  handlers.startup = [&shared, &fullscreen_watch, &settings_watch](Shell& shell) -> Status {
    StartupSteps steps;
    // The output opening late or lost: the tray and the page say so. Told on
    // the audio thread, acted on here, where `shared` exists by then.
    steps.start_engine = [&shell, &shared] {
      return start_engine([&shell, &shared](bool) {
        run_on_main_thread(shell, [&shared](Shell& main_shell) {
          if (!shared) return;
          show_audio_output(main_shell, *shared);
          // The first output may run at another rate than the originals were made at.
          if (shared->audio) ask_for_render(*shared->audio);
        });
      });
    };
    steps.start_rendering = [](const std::shared_ptr<Shared>& state) {
      return start_sound_rendering(state->audio, [state] { return render_wish(*state); });
    };
    steps.build_tray = [&shell](bool enabled) {
      return build_tray(shell, tray_record(enabled, resource_bytes("tray.png")));
    };
    steps.start_keyboard_listener = [&shell](const std::shared_ptr<Shared>& state) {
      const Status started = start_keyboard_listener(
          state, [&shell](std::string_view event, const std::string& payload) { emit_event(shell, event, payload); });
      show_hook_notice(shell, *state);
      return started;
    };
    auto started = run_startup(steps, std::cerr);
    if (!started) return Status::fail(started.error);
    shared = *started;
    if (!audio_output_available(*shared)) show_audio_output(shell, *shared);
    // Answers at once, on this thread. Without it Plinkmoor is simply never quiet.
    auto watch = start_fullscreen_watch(
        [&shell, state = shared](bool fullscreen) { set_fullscreen_in_front(shell, *state, fullscreen); });
    if (watch)
      fullscreen_watch = *watch;
    else
      std::cerr << "Full-screen watch unavailable: " << watch.error << std::endl;
    // An edit made on disk while Plinkmoor runs is read back, on this thread.
    auto file_watch =
        start_file_watch(shared->settings.path, [&shell, state = shared] { settings_file_changed(shell, *state); });
    if (file_watch)
      settings_watch = *file_watch;
    else
      std::cerr << "Settings file watch unavailable: " << file_watch.error << std::endl;
    if (const Status renewed = renew_login_item(shell, *shared); !renewed)
      std::cerr << "login item: " << renewed.error << std::endl;
    return success();
  };

  ShellConfig config;
  config.identifier = config::identifier;
  config.window = config::main_window;
  // Started at login: the window stays hidden, with no page, until it is opened.
  if (asks_for_background(argc, argv)) config.window.visible = false;
  config.window_icon = resource_bytes("icon.png");
  config.content_security_policy_base = config::content_security_policy_base;
  config.browser_arguments = config::browser_arguments;
  const auto status = run_shell(config, std::move(handlers), argc, argv);
  if (!status) {
    report_fatal(std::cerr, status.error);
    end_process(EXIT_FAILURE);
  }
  end_process(*status);
}
