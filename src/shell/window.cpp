/*
 * Keeps the resident's record of the window process in step with what that process reports, and
 * starts, shows, hides or ends it. A process is first marked as starting, then attaches over the
 * channel, and from then on window events and page requests are accepted from that client alone.
 * Hiding starts a timer that may later ask the process to exit. The loss of the connection and the
 * end of the process are handled separately, and each clears its own part of the record.
 */
#include "shell/window.h"

#include <iostream>

#include "audio/engine.h"
#include "shell/export_wav.h"
#include "shell/tray_tooltip.h"
#include "startup.h"
#include "vocabulary/config.h"
#include "vocabulary/json_text.h"

namespace {

constexpr std::string_view NOTHING = "{}";

// An empty reason clears the failure. An unchanged one returns early, so the same failure repeated
// is logged once and leaves the tooltip alone.
void set_failure(Shell& shell, Shared& shared, const std::string& why) {
  WindowProcess& window = *shared.window;
  if (window.failure == why) return;
  window.failure = why;
  if (!why.empty()) std::cerr << "window: the window could not open: " << why << std::endl;
  refresh_tray_tooltip(shell, shared);
}

void start_window_process(Shell& shell, Shared& shared) {
  WindowProcess& window = *shared.window;
  // While this is set, open_window starts no second process. The exit flag spoke of the previous
  // process; left set, it would hide a crash of the new one.
  window.starting = true;
  window.exit_asked = false;
  // The watcher's thread hands the end over to the main thread, where the record lives.
  auto started = start_child_process(window.program, {}, [&shell, &shared](ChildEnd end) {
    run_on_main_thread(shell, [&shared, end](Shell& main) { window_process_ended(main, shared, end); });
  });
  // Without a process no attachment or end will follow to clear the flag, and open_window would
  // keep returning early.
  if (!started) {
    window.starting = false;
    set_failure(shell, shared, started.error);
  }
}

// `hiding` is the count taken when the timer was set. Hide (1), show, hide again (2): the first
// timer brings 1, finds 2 and does nothing, so the second hiding gets its full delay.
void hidden_for_a_while(Shared& shared, std::uint64_t hiding) {
  WindowProcess& window = *shared.window;
  if (window.visible || window.hidden_since != hiding) return;
  // Marked only when the request was sent, so that an end which was not asked for is still
  // reported.
  if (send_control(window, "exit")) window.exit_asked = true;
}

}  // namespace

Result<std::filesystem::path> window_program() {
  auto self = running_executable();
  if (!self) return self;
  return Result<std::filesystem::path>::ok(self->parent_path() / program_file_name(config::window_program_stem));
}

void open_window(Shell& shell, Shared& shared) {
  WindowProcess& window = *shared.window;
  // A window on its way shows itself when it comes.
  if (send_control(window, "show") || window.starting) return;
  start_window_process(shell, shared);
}

void hide_main_window(Shared& shared) {
  if (shared.window) send_control(*shared.window, "hide");
}

void note_page_open(Shared& shared, bool open) {
  // A page that starts or goes has no designer open: keys play the selected sound again.
  if (shared.audio) drop_bank(shared.audio->banks, DRAFT_SOUND);
  // exchange returns the previous value: a report that repeats the known state asks for no render,
  // though the draft has been dropped all the same.
  if (shared.page_open.exchange(open) != open && shared.audio) ask_for_render(*shared.audio);
}

RenderWish render_wish(Shared& shared) {
  RenderWish wish{read_current(shared.settings).sound, shared.page_open.load(), {}};
  for (UserSound& sound : list_user_sounds(shared.sounds))
    wish.user_sounds.push_back({std::move(sound.id), std::move(sound.recipe)});
  for (PackInfo& pack : listed_packs(shared.packs)) wish.packs.push_back(std::move(pack.id));
  wish.packs_folder = shared.packs.folder;
  return wish;
}

void handle_window_event(Shell& shell, Shared& shared, const WindowEvent& event) {
  WindowProcess& window = *shared.window;
  switch (event.kind) {
    case WindowEvent::Kind::close_requested: hide_main_window(shared); break;
    case WindowEvent::Kind::resized:
      if (event.minimised) hide_main_window(shared);
      break;
    case WindowEvent::Kind::focus_changed: shared.window_focused.store(event.focused, std::memory_order_relaxed); break;
    case WindowEvent::Kind::visibility_changed:
      window.visible = event.visible;
      if (!event.visible) {
        // Focus is cleared along with visibility, without waiting for a separate focus event.
        shared.window_focused.store(false, std::memory_order_relaxed);
        const std::uint64_t hiding = ++window.hidden_since;
        run_after(shell, window.exit_delay, [&shared, hiding](Shell&) { hidden_for_a_while(shared, hiding); });
      }
      break;
    case WindowEvent::Kind::other: break;
  }
}

// `launch`, `window_failed` and `attach_window` are answered before the attachment check, because
// they can come from a client that is not the attached window. Commands handled below that check
// need it, and an unknown name from another client gets the check's refusal as well.
CommandAnswer handle_window_command(Shell& shell, Shared& shared, ClientId client, const ChannelRequest& request) {
  WindowProcess& window = *shared.window;
  const std::string& name = request.command;
  if (name == "launch") {
    std::vector<std::string> arguments;
    if (const auto given = request.args.find("arguments"); given != request.args.end() && given->is_array())
      for (const auto& word : *given)
        if (word.is_string()) arguments.push_back(word.get<std::string>());
    // The login item's launch, started again while Plinkmoor runs, leaves the window as it is.
    if (!asks_for_background(arguments)) open_window(shell, shared);
    return CommandAnswer::ok(std::string(NOTHING));
  }
  if (name == "window_failed") {
    const auto reason = request.args.find("reason");
    set_failure(
        shell, shared,
        reason != request.args.end() && reason->is_string() ? reason->get<std::string>() : "no reason was given");
    return CommandAnswer::ok(std::string(NOTHING));
  }
  if (name == "attach_window") {
    {
      std::lock_guard guard(window.lock);
      // The attached client may attach again; another is refused until the first is gone. The test
      // and the assignment share one lock, so the attachment cannot change between them.
      if (window.attached && *window.attached != client) return CommandAnswer::fail("A window is open already.");
      window.attached = client;
    }
    window.starting = false;
    window.visible = true;
    // Attaching proves that the window could start, so an earlier failure leaves the tooltip.
    set_failure(shell, shared, "");
    return CommandAnswer::ok(std::string(NOTHING));
  }
  if (attached_window(window) != client)
    return CommandAnswer::fail("Only the window may send " + json_text(name) + ".");
  if (name == "window_event") {
    const auto event = read_window_event(request.args);
    if (!event) return CommandAnswer::fail(event.error);
    handle_window_event(shell, shared, *event);
    return CommandAnswer::ok(std::string(NOTHING));
  }
  if (name == "page_ended") {
    const auto reason = request.args.find("reason");
    const bool reload = allow_page_reload(window.page_restarts, std::chrono::steady_clock::now());
    std::cerr << page_ended_line(reason != request.args.end() && reason->is_string() ? reason->get<std::string>()
                                                                                     : "unknown reason",
                                 reload)
              << std::flush;
    return CommandAnswer::ok(reload ? R"({"reload":true})" : R"({"reload":false})");
  }
  if (name == "export_wav") return export_wav_command(shared, request.args);
  return CommandAnswer::fail("Command " + json_text(name) + " does not exist.");
}

void window_client_gone(Shell&, Shared& shared, ClientId client, const std::string&) {
  WindowProcess& window = *shared.window;
  {
    std::lock_guard guard(window.lock);
    // A client that only sent a launch, or was refused as a second window, stops here and leaves
    // the real window's state untouched.
    if (window.attached != client) return;
    window.attached.reset();
  }
  window.visible = false;
  shared.window_focused.store(false, std::memory_order_relaxed);
  note_page_open(shared, false);
}

void window_process_ended(Shell& shell, Shared& shared, const ChildEnd& end) {
  WindowProcess& window = *shared.window;
  const bool was_starting = window.starting;
  // Cleared for a clean end too, so that the next open_window can start a process.
  window.starting = false;
  if (end.clean || window.exit_asked) return;
  // A reason already recorded, for example through `window_failed`, is kept and not replaced by
  // the bare description of how the process ended.
  if (was_starting && window.failure.empty()) {
    set_failure(shell, shared, "its process " + end.description);
    return;
  }
  if (!was_starting)
    std::cerr << "window: the window's process " << end.description
              << "; keyboard sounds go on, and the window opens again from the tray" << std::endl;
}
