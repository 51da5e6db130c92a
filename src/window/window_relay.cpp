/*
 * Runs the window process between a channel client that talks to the resident and the shell that
 * shows the page. Page commands, window events and the end of the page's process arrive on the
 * window's main thread and go out through call_resident. The resident's events and controls come
 * in through the channel handlers, which queue them onto the main thread. They find the window
 * through the_shell, which is null until the first shell handler runs, so anything the resident
 * sends before then is dropped.
 */
#include "window/window_relay.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <ostream>

#include <nlohmann/json.hpp>

#include "packs/pack_store.h"
#include "settings/data_folder.h"
#include "vocabulary/json_text.h"
#include "window/dialog_commands.h"
#include "window/pack_import_commands.h"

namespace {

// The window's shell, once its window exists; the channel's reader thread
// reaches it through here.
std::atomic<WindowShell*> the_shell{nullptr};

// Runs on the window's main thread, queued there by the control handler. A control other than
// these three is ignored.
void obey(WindowShell& shell, const std::string& control) {
  if (control == "show") {
    if (window_is_minimised(shell)) unminimise_window(shell);
    show_window(shell);
    focus_window(shell);
  } else if (control == "hide") {
    hide_window(shell);
  } else if (control == "exit") {
    exit_window_shell(shell, 0);
  }
}

ChannelClientHandlers channel_handlers() {
  ChannelClientHandlers handlers;
  handlers.event = [](ChannelEvent event) {
    if (WindowShell* shell = the_shell.load())
      run_on_window_thread(
          *shell, [event = std::move(event)](WindowShell& main) { deliver_to_page(main, event.event, event.payload); });
  };
  handlers.control = [](ChannelControl control) {
    if (WindowShell* shell = the_shell.load())
      run_on_window_thread(*shell, [control = std::move(control)](WindowShell& main) { obey(main, control.control); });
  };
  // Without the resident there is nothing to show: the window goes at once.
  handlers.closed = [](const std::string&) {
    // _Exit runs no destructors or exit handlers and need not flush C streams, so they are flushed
    // first. Nothing here waits for the main thread, which may still be in its event loop.
    std::fflush(nullptr);
    std::_Exit(0);
  };
  return handlers;
}

}  // namespace

WindowShellHandlers relay_handlers(std::shared_ptr<ChannelClient> client) {
  WindowShellHandlers handlers;
  auto dialogs = std::make_shared<DialogCommands>();
  dialogs->ask = [client](std::string_view command, const nlohmann::json& args, std::chrono::milliseconds timeout) {
    return call_resident(*client, command, args, timeout);
  };
  auto imports = std::make_shared<PackImports>();
  imports->ask = dialogs->ask;
  if (const auto folder = decide_data_folder()) imports->folder = packs_folder(*folder);
  handlers.command = [client, dialogs, imports](WindowShell& shell, const CommandCall& call, const AnswerCall& answer) {
    the_shell.store(&shell);
    // The window's own requests to the resident (export_wav among them) are
    // not the page's to make.
    if (!is_page_command(call.name))
      return answer(CommandAnswer::fail("Command " + json_text(call.name) + " does not exist."));
    // These two kinds get `answer` to call themselves, possibly after this handler has returned;
    // every other page command is answered before it returns.
    if (is_dialog_command(call.name)) return run_dialog_command(shell, dialogs, call, answer);
    if (is_pack_import_command(call.name)) return run_pack_import_command(shell, imports, call, answer);
    answer(call_resident(*client, call.name, call.args, RELAY_TIMEOUT));
  };
  handlers.window_event = [client](WindowShell& shell, const WindowEvent& event) {
    the_shell.store(&shell);
    (void)call_resident(*client, "window_event", window_event_json(event), RELAY_TIMEOUT);
  };
  handlers.page_ended = [client](WindowShell& shell, std::string_view reason) {
    the_shell.store(&shell);
    const auto answer = call_resident(*client, "page_ended", {{"reason", reason}}, RELAY_TIMEOUT);
    if (!answer) return false;
    // Parsed without exceptions: text that is not JSON gives a discarded value, which is not an
    // object, so the page is not reloaded. {"reload":true} reloads it, {} does not.
    const auto parsed = nlohmann::json::parse(*answer, nullptr, false);
    return parsed.is_object() && parsed.value("reload", false);
  };
  return handlers;
}

int run_window_process(const WindowShellConfig& config, std::ostream& diagnostics) {
  auto client = connect_channel_client(config.identifier, channel_handlers());
  if (!client) {
    diagnostics << "Plinkmoor's window opens from Plinkmoor, which is not running: " << client.error << std::endl;
    return 2;
  }
  // Attaching comes before the window is made, so a refusal ends with status 2 and no window
  // appears; status 1 means the window itself could not open.
  if (const auto attached = call_resident(**client, "attach_window", nlohmann::json::object(), RELAY_TIMEOUT);
      !attached) {
    diagnostics << "Plinkmoor's window: " << attached.error << std::endl;
    return 2;
  }
  const auto status = run_window_shell(config, relay_handlers(*client));
  if (!status) {
    diagnostics << "Plinkmoor's window could not open: " << status.error << std::endl;
    (void)call_resident(**client, "window_failed", {{"reason", status.error}}, RELAY_TIMEOUT);
    return 1;
  }
  return *status;
}
