// The shell on Windows: the single-instance guard, the main window with the
// page in WebView2, events into the page, the notification-area tray and the
// desktop services (Run-key login item, ShellExecute links).

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "embedded/resources.h"
#include "platform/files.h"
#include "platform/windows/wide.h"
#include "shell/windows/login_item_windows.h"
#include "shell/windows/shell_windows.h"
#include "shell/windows/single_instance_windows.h"
#include "shell/windows/url_opener_windows.h"

namespace {

// An event on its way from any thread to the page, through the window's queue.
constexpr UINT deliver_event_message = WM_APP + 10;
// run_on_main_thread's tasks are waiting.
constexpr UINT run_tasks_message = WM_APP + 11;

struct PendingEvent {
  std::string event;
  std::string payload;
};

void show_error_box(const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), L"Plinkmoor", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void end_loop_with_failure(Shell* state, const std::string& description) {
  if (state->fatal.empty()) state->fatal = description;
  PostQuitMessage(1);
}

std::wstring program_folder() {
  const auto program = current_executable();
  return program ? program->parent_path().wstring() : std::wstring(L".");
}

// The web view's profile: per user and machine, beside nothing the user keeps.
std::wstring web_view_data_folder(std::string_view identifier) {
  wchar_t* local = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)))
    folder = std::wstring(local) + L"\\" + widen(identifier) + L"\\WebView2";
  if (local) CoTaskMemFree(local);
  return folder;  // empty: WebView2 picks its own place beside the executable
}

HICON program_icon(std::span<const unsigned char> png, int size) {
  // The icon resource holds hand-drawn small sizes; the PNG is the fallback.
  auto* icon =
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
  if (icon) return icon;
  auto decoded = icon_from_png(png, size);
  return decoded ? *decoded : nullptr;
}

Status start_page(Shell* state) {
  WebViewOptions options;
  options.user_data_folder = web_view_data_folder(state->config.identifier);
  options.browser_arguments = std::string(state->config.browser_arguments);
  options.rules.origins = WINDOWS_ORIGINS;
  options.rules.entry = state->config.window.entry;
  options.rules.content_security_policy =
      page_content_security_policy(state->config.content_security_policy_base, WINDOWS_ORIGINS.channel);
  options.rules.command = [state](const CommandCall& call) { return state->handlers.command(*state, call); };
  const auto interface_js = resource_bytes("shell-interface.js");
  auto script =
      webview2_shell_script(std::string_view(reinterpret_cast<const char*>(interface_js.data()), interface_js.size()));
  if (!script) return Status::fail(script.error);
  options.shell_script = std::move(*script);
  const auto events = resource_bytes("webview2-events.js");
  options.events_script.assign(reinterpret_cast<const char*>(events.data()), events.size());
  options.on_failure = [state](const std::string& description) {
    // The browser process may end later (an update, a crash); the page then
    // starts over in a new one. Failing to create it is fatal.
    if (state->page_restarts < 3 && state->page) {
      ++state->page_restarts;
      if (start_page(state)) return;
    }
    show_error_box(L"Plinkmoor cannot show its window.\n\n" + widen(description));
    end_loop_with_failure(state, description);
  };
  auto page = start_webview(state->loader, state->window_handle.load(), std::move(options));
  if (!page) return Status::fail(page.error);
  if (state->page) state->retired.push_back(std::move(state->page));
  state->page = *page;
  return success();
}

// The one shell whose page a release timer looks after (timers carry no data).
Shell* timed_shell = nullptr;

// How long the window stays hidden before its page may be released; test
// builds may shorten it.
UINT release_delay_ms() {
#ifdef PLINKMOOR_TEST_HOOKS
  if (const auto value = environment_path("PLINKMOOR_TEST_RELEASE_DELAY_MS"); value && !value->empty())
    return static_cast<UINT>(std::strtoul(value->string().c_str(), nullptr, 10));
#endif
  return config::page_release_delay_ms;
}

void stop_release_timer(Shell* state) {
  if (state->release_timer != 0) KillTimer(nullptr, state->release_timer);
  state->release_timer = 0;
}

// Runs while the window stays hidden: releases the page once the product
// agrees, asking again every second until then.
void CALLBACK on_release_due(HWND, UINT, UINT_PTR, DWORD) {
  Shell* state = timed_shell;
  if (state == nullptr) return;
  stop_release_timer(state);
  const HWND window = state->window_handle.load();
  if (!state->page || window == nullptr || IsWindowVisible(window)) return;
  if (!state->handlers.page_releasable(*state)) {
    state->release_timer = SetTimer(nullptr, 0, 1000, on_release_due);
    return;
  }
  close_webview(*state->page);
  // Its handlers may still be running further up the stack; it stays, empty.
  state->retired.push_back(std::move(state->page));
  state->page.reset();  // events for the page are dropped from now on
  state->page_released = true;
}

void start_release_timer(Shell* state) {
  stop_release_timer(state);
  timed_shell = state;
  state->release_timer = SetTimer(nullptr, 0, release_delay_ms(), on_release_due);
}

// Whether the page can be shown: the WebView2 loader beside the program and
// the runtime, both looked for again each time until found, so a runtime
// installed while Plinkmoor runs is used at the next opening. Without them
// the program runs on in the tray with its sounds; `tell` says why in a box.
bool webview2_ready(Shell* state, bool tell) {
  // One box at a time: an opening asked for while it is up (its loop runs
  // the program's messages) says nothing more.
  const auto say = [state, tell](const std::wstring& text) {
    if (!tell || state->telling_why_no_window) return;
    state->telling_why_no_window = true;
    show_error_box(text);
    state->telling_why_no_window = false;
  };
  if (!state->loader.create_environment) {
    auto loader = load_webview2_loader(program_folder());
    if (!loader) {
      say(L"Plinkmoor cannot show its window.\n\n" + widen(loader.error));
      return false;
    }
    state->loader = *loader;
  }
  if (auto runtime = webview2_runtime_version(state->loader); !runtime) {
    say(webview2_missing_message());
    return false;
  }
  return true;
}

Status build_window(Shell* state) {
  // Started hidden (at login), or unable to show its page: no page, and no
  // browser process, until the window is opened.
  config::WindowRecord record = state->config.window;
  const bool page_now = record.visible && webview2_ready(state, true);
  record.visible = page_now;
  MainWindowHandlers handlers;
  handlers.on_event = [state](const WindowEvent& event) { state->handlers.window_event(*state, event); };
  handlers.on_content_resized = [state](const RECT& client) {
    if (state->page) resize_webview(*state->page, client);
  };
  handlers.on_activated = [state] {
    if (state->page) focus_webview(*state->page);
  };
  handlers.on_app_message = [state](UINT message, WPARAM, LPARAM lparam) {
    if (message == run_tasks_message) {
      std::vector<std::function<void(Shell&)>> due;
      {
        std::lock_guard held(state->tasks_lock);
        due.swap(state->tasks);
      }
      for (auto& task : due) task(*state);
      return;
    }
    if (message != deliver_event_message) return;
    std::unique_ptr<PendingEvent> pending(reinterpret_cast<PendingEvent*>(lparam));
    if (state->page) post_page_event(*state->page, pending->event, pending->payload);
  };
  const HICON large_icon = program_icon(state->config.window_icon, GetSystemMetrics(SM_CXICON));
  const HICON small_icon = program_icon(state->config.window_icon, GetSystemMetrics(SM_CXSMICON));
  auto window = create_main_window(record, large_icon, small_icon, std::move(handlers));
  if (!window) return Status::fail(window.error);
  state->window = *window;
  state->window_handle.store(main_window_handle(**window));
  PostMessageW(main_window_handle(**window), run_tasks_message, 0, 0);  // those asked for meanwhile
  if (!page_now) {
    state->page_released = true;
    return success();
  }
  return start_page(state);
}

int run_loop() {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return got == 0 ? static_cast<int>(message.wParam) : 1;
}

}  // namespace

Result<int> run_shell(const ShellConfig& config, ShellHandlers handlers, int, char**) {
  if (const auto missing = missing_handler(handlers))
    return Result<int>::fail("the shell has no " + std::string(*missing) + " handler");
  // Lives until the process ends: other threads emit through it.
  auto* state = new Shell;
  state->config = config;
  state->handlers = std::move(handlers);

  // 1. One instance: a second launch hands over and ends with status 0.
  auto claim = claim_single_instance(config.identifier, [state](std::vector<std::string> arguments, std::string) {
    state->handlers.second_instance(*state, arguments);
  });
  if (!claim) return Result<int>::fail(claim.error);
  if (claim->handed_over) return Result<int>::ok(0);
  static std::shared_ptr<InstanceGuard> guard = claim->guard;  // held for the life of the process

  // WebView2 and the shell's own COM objects live in this thread's apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com)) return Result<int>::fail(os_error_text(static_cast<int>(com)));

  // 2. The start-up steps, then the window and its page (which needs the
  // WebView2 runtime; the rest of the program does not).
  if (const Status started = state->handlers.startup(*state); !started) return Result<int>::fail(started.error);
  if (const Status built = build_window(state); !built) {
    show_error_box(L"Plinkmoor cannot show its window.\n\n" + widen(built.error));
    return Result<int>::fail(built.error);
  }

  // 3. The event loop, until the tray's Quit.
  const int status = run_loop();
  if (state->tray) remove_tray(*state->tray);
  if (!state->fatal.empty()) return Result<int>::fail(state->fatal);
  return Result<int>::ok(status);
}

// --- the shell's operations --------------------------------------------------------

bool window_is_minimised(Shell& shell) {
  const HWND window = shell.window_handle.load();
  return window != nullptr && IsWindow(window) && IsIconic(window);
}

void unminimise_window(Shell& shell) {
  if (const HWND window = shell.window_handle.load()) ShowWindow(window, SW_RESTORE);
}

void show_window(Shell& shell) {
  const HWND window = shell.window_handle.load();
  if (window == nullptr) return;
  stop_release_timer(&shell);
  if (shell.page_released) {
    if (!webview2_ready(&shell, true)) return;
    shell.page_released = false;
    if (const Status started = start_page(&shell); !started)
      show_error_box(L"Plinkmoor cannot show its window.\n\n" + widen(started.error));
  }
  ShowWindow(window, SW_SHOW);
}

void focus_window(Shell& shell) {
  // Windows lets a background process take the foreground only when the
  // user's last input went to it or a launch passed the right on
  // (AllowSetForegroundWindow, see the single-instance hand-over).
  const HWND window = shell.window_handle.load();
  if (window == nullptr) return;
  // Still hidden (no runtime to show its page): Wine makes a hidden window
  // the foreground one (windows_no_runtime), and the focus flag would then
  // stay set, dropping every key typed into the application the user is in.
  if (!IsWindowVisible(window)) return;
  SetForegroundWindow(window);
  // Refused or not, the focus flag follows what Windows did.
  if (shell.handlers.window_event)
    shell.handlers.window_event(shell, {WindowEvent::Kind::focus_changed, GetForegroundWindow() == window});
}

void hide_window(Shell& shell) {
  const HWND window = shell.window_handle.load();
  if (window == nullptr) return;
  ShowWindow(window, SW_HIDE);
  if (shell.page) start_release_timer(&shell);
}

void emit_event(Shell& shell, std::string_view event, const std::string& payload_json) {
  // Any thread may emit; the page is touched only on the main thread.
  const HWND window = shell.window_handle.load();
  if (window == nullptr) return;  // no page yet: nothing listens
  auto* pending = new PendingEvent{std::string(event), payload_json};
  if (!PostMessageW(window, deliver_event_message, 0, reinterpret_cast<LPARAM>(pending))) delete pending;
}

void run_on_main_thread(Shell& shell, std::function<void(Shell&)> task) {
  {
    std::lock_guard held(shell.tasks_lock);
    shell.tasks.push_back(std::move(task));
  }
  if (const HWND window = shell.window_handle.load()) PostMessageW(window, run_tasks_message, 0, 0);
}

Status build_tray(Shell& shell, const TrayConfig& config) {
  if (shell.tray) return Status::fail("the tray already exists");
  const int size = GetSystemMetrics(SM_CXSMICON);
  auto icon = icon_from_png(config.png, size);
  if (!icon) return Status::fail("the tray image could not be decoded: " + icon.error);
  std::vector<TrayMenuEntry> entries;
  for (const auto& entry : config.menu) {
    if (entry.kind == MenuEntry::Kind::separator) {
      entries.push_back({});
      continue;
    }
    entries.push_back({entry.id, entry.text, entry.kind == MenuEntry::Kind::check, entry.checked, entry.enabled});
  }
  TrayHandlers handlers;
  handlers.on_menu = [&shell](std::string_view id) { shell.handlers.tray_menu(shell, id); };
  // The notification area reports a completed left click; right clicks open
  // the menu here and reach no handler, as the icon rules ignore them.
  handlers.on_activate = [&shell] {
    shell.handlers.tray_icon(shell,
                             {TrayIconEvent::Kind::click, TrayIconEvent::Button::left, TrayIconEvent::State::released});
  };
  auto tray = create_tray(*icon, config.tooltip, std::move(entries), std::move(handlers));
  DestroyIcon(*icon);
  if (!tray) return Status::fail(tray.error);
  shell.tray = *tray;
  return success();
}

void set_tray_checked(Shell& shell, std::string_view id, bool checked) {
  if (shell.tray) set_tray_checked(*shell.tray, id, checked);
}

void set_tray_tooltip(Shell& shell, std::string_view text) {
  if (shell.tray) set_tray_tooltip(*shell.tray, text);
}

Status open_in_browser(Shell&, std::string_view url) { return open_url(url); }

Status set_login_item(Shell&, bool enable) {
  if (!enable) return disable_login_item();
  const auto program = current_executable();
  if (!program) return Status::fail(program.error);
  return enable_login_item(*program);
}

void exit_shell(Shell&, int status) { PostQuitMessage(status); }
