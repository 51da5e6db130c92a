// The resident's entry: hands a second launch over to the running one, or
// assembles the shell, runs the start-up steps inside it, serves the channel
// the window process and later launches speak through, and runs until the
// tray's Quit. Only main ends the process.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "audio/engine.h"
#include "audio/sound_rendering.h"
#include "channel/channel_client.h"
#include "channel/channel_server.h"
#include "embedded/resources.h"
#include "export/export_sounds.h"
#include "export/sound_cli.h"
#include "keyboard/keyboard_listener.h"
#include "platform/file_watch.h"
#include "platform/files.h"
#include "platform/fullscreen_watch.h"
#include "platform/local_channel.h"
#include "shell/commands.h"
#include "shell/output_status.h"
#include "shell/quiet.h"
#include "shell/settings_change.h"
#include "shell/shell.h"
#include "shell/tray.h"
#include "shell/window.h"
#include "shell/window_process.h"
#include "startup.h"
#include "vocabulary/config.h"

namespace {

// The worker threads (hook, dispatcher, audio, channel) run until the process
// ends and are never joined, so the process ends without running static
// destructors underneath them.
[[noreturn]] void end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

// Another Plinkmoor serves the channel: it gets this launch's arguments. It
// may be starting still, so its channel is tried for a few seconds.
int hand_over(int argc, char** argv) {
  nlohmann::json arguments = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  std::string why;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (auto client = connect_channel_client(config::identifier, {})) {
      const auto answer = call_resident(**client, "launch", {{"arguments", arguments}}, std::chrono::seconds(10));
      close_channel_client(**client);
      if (answer) return EXIT_SUCCESS;
      why = answer.error;
      break;
    } else {
      why = client.error;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  report_fatal(std::cerr, "another Plinkmoor is running but did not answer: " + why);
  return EXIT_FAILURE;
}

// How long a hidden window lives on; test builds may shorten it.
std::chrono::milliseconds window_exit_delay() {
#ifdef PLINKMOOR_TEST_HOOKS
  if (const auto value = environment_path("PLINKMOOR_TEST_RELEASE_DELAY_MS"); value && !value->empty())
    return std::chrono::milliseconds(std::strtoul(value->string().c_str(), nullptr, 10));
#endif
  return std::chrono::milliseconds(config::window_exit_delay_ms);
}

ChannelServerConfig channel_config() {
  ChannelServerConfig config;
  for (const std::string_view command : PAGE_COMMANDS) config.commands.emplace(command);
  for (const std::string_view command : WINDOW_COMMANDS) config.commands.emplace(command);
  for (const std::string_view command : CLIENT_COMMANDS) config.commands.emplace(command);
  return config;
}

// Each request is answered on the main thread, where the program's state lives.
CommandAnswer answer_request(Shell& shell, Shared& shared, ClientId client, const ChannelRequest& request) {
  for (const std::string_view command : WINDOW_COMMANDS)
    if (command == request.command) return handle_window_command(shell, shared, client, request);
  return handle_command(shell, &shared, CommandCall{request.command, request.args});
}

}  // namespace

int main(int argc, char** argv) {
  if (asks_for_version(argc, argv)) {
    std::cout << version_line() << '\n';
    end_process(EXIT_SUCCESS);
  }
  // These render, read and write files only: no window, tray, hook or audio output.
  if (asks_for_export(argc, argv) || asks_for_sound_file_command(argc, argv)) {
    const auto folder = decide_data_folder();
    if (!folder) {
      std::cerr << folder.error << std::endl;
      end_process(2);
    }
    if (asks_for_sound_file_command(argc, argv))
      end_process(run_sound_file_command(argc, argv, *folder, std::cout, std::cerr));
    SoundLibrary library;
    library.path = *folder / "sounds.json";
    load_library(library);
    end_process(run_export(argc, argv, list_user_sounds(library), std::cout, std::cerr));
  }
  // A sound file opened from a file manager: imported, then Plinkmoor opens
  // (or the running one shows its window) with the new sound in its list.
  if (const auto opened = opened_sound_file(argc, argv)) {
    const auto folder = decide_data_folder();
    const Result<std::string> imported =
        folder ? import_sound_file(*opened, *folder) : Result<std::string>::fail(folder.error);
    if (!imported) {
      std::cerr << imported.error << std::endl;
      end_process(2);
    }
    std::cout << *imported << std::endl;
    argc = 1;
  }

  // One Plinkmoor per user: the one that serves the channel.
  auto listening = listen_on_channel(config::identifier);
  if (!listening) {
    report_fatal(std::cerr, listening.error);
    end_process(EXIT_FAILURE);
  }
  if (listening->served_elsewhere) end_process(hand_over(argc, argv));

  const bool background = asks_for_background(argc, argv);
  auto window = std::make_shared<WindowProcess>();
  window->exit_delay = window_exit_delay();
  if (auto program = window_program()) window->program = *program;
  // Created by start-up; touched only on the main thread.
  std::shared_ptr<Shared> shared;
  // Kept for the life of the process; absent where the OS cannot tell.
  std::shared_ptr<FullscreenWatch> fullscreen_watch;
  std::shared_ptr<FileWatch> settings_watch;

  ShellHandlers handlers;
  handlers.tray_menu = [&shared](Shell& shell, std::string_view id) {
    if (shared) handle_tray_menu(shell, *shared, id);
  };
  handlers.tray_icon = [&shared](Shell& shell, const TrayIconEvent& event) {
    if (shared) handle_tray_icon(shell, *shared, event);
  };
  handlers.startup = [&](Shell& shell) -> Status {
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
    steps.build_tray = [&shell](const std::shared_ptr<Shared>& state) {
      return build_tray(shell, tray_record(*state, resource_bytes("tray.png")));
    };
    steps.start_keyboard_listener = [&shell, window](const std::shared_ptr<Shared>& state) {
      const Status started = start_keyboard_listener(
          state, [window](std::string_view event, const std::string& payload) { emit_event(*window, event, payload); });
      show_hook_notice(shell, *state);
      return started;
    };
    auto started = run_startup(steps, std::cerr);
    if (!started) return Status::fail(started.error);
    shared = *started;
    shared->window = window;
    if (!audio_output_available(*shared)) show_audio_output(shell, *shared);

    // The window process and later launches speak through the channel.
    ChannelServerHandlers channel;
    channel.request = [&shell, state = shared](ClientId client, ChannelRequest request) {
      run_on_main_thread(shell, [state, client, request = std::move(request)](Shell& main) {
        const CommandAnswer answer = answer_request(main, *state, client, request);
        state->window->send(client, answer_text(request.id, answer));
      });
    };
    channel.gone = [&shell, state = shared](ClientId client, const std::string& why) {
      run_on_main_thread(shell, [state, client, why](Shell& main) { window_client_gone(main, *state, client, why); });
    };
    auto server = start_channel_server(listening->listener, channel_config(), std::move(channel));
    if (!server) return Status::fail(server.error);
    {
      std::lock_guard guard(window->lock);
      window->send = [server = *server](ClientId client, std::string text) {
        return send_to_client(*server, client, std::move(text));
      };
    }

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
    // Started at login the window stays closed, with no process, until it is opened.
    if (!background) open_window(shell, *shared);
    return success();
  };

  ShellConfig config;
  config.identifier = config::identifier;
  const auto status = run_shell(config, std::move(handlers));
  if (!status) {
    report_fatal(std::cerr, status.error);
    end_process(EXIT_FAILURE);
  }
  end_process(*status);
}
