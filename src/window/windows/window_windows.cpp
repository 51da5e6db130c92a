// The window process's shell on Windows: the main window with the page in
// WebView2, events into the page. The window's rules are the resident's; this
// only reports what happens to the window and does what it is told. Without
// the WebView2 loader or runtime it says so in a box and answers why, so the
// resident can tell from the tray.

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "embedded/resources.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/windows/wide.h"
#include "shell/windows/tray_windows.h"
#include "window/window_shell.h"
#include "window/windows/dialogs_windows.h"
#include "window/windows/main_window_windows.h"
#include "window/windows/webview2_loader_windows.h"
#include "window/windows/webview_windows.h"

struct WindowShell {
  WindowShellConfig config;
  WindowShellHandlers handlers;
  WebView2Loader loader;
  std::shared_ptr<MainWindow> window;
  HWND window_handle = nullptr;
  // run_on_window_thread's tasks, run by the window's queue; those that come
  // before the window exists wait for it.
  std::mutex tasks_lock;
  std::vector<std::function<void(WindowShell&)>> tasks;
  std::shared_ptr<WebViewHost> page;
  // Hosts replaced by a reload. A reload runs inside the old host's failure
  // handler, and its web view's handlers still point at it, so it stays alive
  // until the process ends (the resident allows few reloads).
  std::vector<std::shared_ptr<WebViewHost>> retired;
  HWND given_up = nullptr;  // the text shown once the page was given up
};

namespace {

// run_on_window_thread's tasks are waiting.
constexpr UINT run_tasks_message = WM_APP + 11;

void show_error_box(const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), L"Plinkmoor", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::wstring program_folder() {
  const auto program = running_executable();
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

// The WebView2 loader beside the program and the runtime, or why the page
// cannot be shown, said in a box first (the window process's only way to
// reach the user; the resident hears it too).
Status find_webview2(WindowShell* state) {
  auto loader = load_webview2_loader(program_folder());
  if (!loader) {
    show_error_box(L"Plinkmoor cannot show its window.\n\n" + widen(loader.error));
    return Status::fail(loader.error);
  }
  state->loader = *loader;
  if (auto runtime = webview2_runtime_version(state->loader); !runtime) {
    show_error_box(webview2_missing_message());
    return Status::fail(runtime.error);
  }
  return success();
}

// The page's process is gone for good: the window shows why instead.
void give_up_page(WindowShell* state) {
  if (state->page) state->retired.push_back(std::move(state->page));
  state->page.reset();  // events for the page are dropped from now on
  if (state->given_up != nullptr) return;
  RECT client{};
  GetClientRect(state->window_handle, &client);
  state->given_up = CreateWindowExW(0, L"STATIC", widen(PAGE_GIVEN_UP_TEXT).c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER,
                                    client.left, client.bottom / 3, client.right, client.bottom, state->window_handle,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
}

Status start_page(WindowShell* state) {
  WebViewOptions options;
  options.user_data_folder = web_view_data_folder(state->config.identifier);
  options.browser_arguments = std::string(state->config.browser_arguments);
  options.rules.origins = WINDOWS_ORIGINS;
  options.rules.entry = state->config.window.entry;
  options.rules.content_security_policy =
      page_content_security_policy(state->config.content_security_policy_base, WINDOWS_ORIGINS.channel);
  options.rules.command = [state](const CommandCall& call, AnswerCall answer) {
    state->handlers.command(*state, call, std::move(answer));
  };
  const auto interface_js = resource_bytes("shell-interface.js");
  auto script =
      webview2_shell_script(std::string_view(reinterpret_cast<const char*>(interface_js.data()), interface_js.size()));
  if (!script) return Status::fail(script.error);
  options.shell_script = std::move(*script);
  const auto events = resource_bytes("webview2-events.js");
  options.events_script.assign(reinterpret_cast<const char*>(events.data()), events.size());
  options.on_failure = [state](const std::string& description) {
    // The web view could not be made or its browser process ended (an
    // update, a crash): the resident says whether the page starts over.
    if (state->handlers.page_ended(*state, description) && start_page(state)) return;
    give_up_page(state);
  };
  auto page = start_webview(state->loader, state->window_handle, std::move(options));
  if (!page) return Status::fail(page.error);
  if (state->page) state->retired.push_back(std::move(state->page));
  state->page = *page;
  return success();
}

void run_tasks(WindowShell* state) {
  std::vector<std::function<void(WindowShell&)>> due;
  {
    std::lock_guard held(state->tasks_lock);
    due.swap(state->tasks);
  }
  for (auto& task : due) task(*state);
}

Status build_window(WindowShell* state) {
  MainWindowHandlers handlers;
  handlers.on_event = [state](const WindowEvent& event) { state->handlers.window_event(*state, event); };
  handlers.on_content_resized = [state](const RECT& client) {
    if (state->page) resize_webview(*state->page, client);
    if (state->given_up != nullptr)
      MoveWindow(state->given_up, client.left, client.bottom / 3, client.right, client.bottom, TRUE);
  };
  handlers.on_activated = [state] {
    if (state->page) focus_webview(*state->page);
  };
  handlers.on_app_message = [state](UINT message, WPARAM, LPARAM) {
    if (message == run_tasks_message) run_tasks(state);
  };
  const HICON large_icon = program_icon(state->config.window_icon, GetSystemMetrics(SM_CXICON));
  const HICON small_icon = program_icon(state->config.window_icon, GetSystemMetrics(SM_CXSMICON));
  auto window = create_main_window(state->config.window, large_icon, small_icon, std::move(handlers));
  if (!window) return Status::fail(window.error);
  state->window = *window;
  {
    std::lock_guard held(state->tasks_lock);
    state->window_handle = main_window_handle(**window);
  }
  PostMessageW(state->window_handle, run_tasks_message, 0, 0);  // those asked for meanwhile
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

Result<int> run_window_shell(const WindowShellConfig& config, WindowShellHandlers handlers) {
  if (!handlers.command || !handlers.window_event || !handlers.page_ended)
    return Result<int>::fail("the window shell lacks a handler");
  // WebView2 lives in this thread's apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com)) return Result<int>::fail(os_error_text(static_cast<int>(com)));
  // Lives until the process ends: other threads post tasks to it.
  auto* state = new WindowShell;
  state->config = config;
  state->handlers = std::move(handlers);
  if (const Status found = find_webview2(state); !found) return Result<int>::fail(found.error);
  if (const Status built = build_window(state); !built) {
    show_error_box(L"Plinkmoor cannot show its window.\n\n" + widen(built.error));
    return Result<int>::fail(built.error);
  }
  return Result<int>::ok(run_loop());
}

// --- the shell's operations --------------------------------------------------------

bool window_is_minimised(WindowShell& shell) {
  return shell.window_handle != nullptr && IsWindow(shell.window_handle) && IsIconic(shell.window_handle);
}

void unminimise_window(WindowShell& shell) {
  if (shell.window_handle != nullptr) ShowWindow(shell.window_handle, SW_RESTORE);
}

void show_window(WindowShell& shell) {
  if (shell.window_handle != nullptr) ShowWindow(shell.window_handle, SW_SHOW);
}

void focus_window(WindowShell& shell) {
  // Windows lets a background process take the foreground only when the
  // user's last input went to it or another process passed the right on
  // (the resident does, on a tray click).
  const HWND window = shell.window_handle;
  if (window == nullptr || !IsWindowVisible(window)) return;
  SetForegroundWindow(window);
  // Refused or not, the focus flag follows what Windows did.
  shell.handlers.window_event(shell, {WindowEvent::Kind::focus_changed, GetForegroundWindow() == window});
}

void hide_window(WindowShell& shell) {
  if (shell.window_handle != nullptr) ShowWindow(shell.window_handle, SW_HIDE);
}

void deliver_to_page(WindowShell& shell, std::string_view event, const std::string& payload_json) {
  if (shell.page) post_page_event(*shell.page, event, payload_json);
}

// The dialogs run from the task queue, never inside the WebView2 handler
// that received the page's command: their modal loops may not run there.
void choose_save_path(WindowShell& shell, const SaveDialog& dialog, ChosenPath chosen) {
  SaveDialogRequest request{widen(dialog.title), widen(dialog.suggested_name), widen(dialog.filter_name),
                            widen(dialog.pattern)};
  run_on_window_thread(shell, [request = std::move(request), chosen = std::move(chosen)](WindowShell& main) {
    chosen(main, run_save_dialog(main.window_handle, request));
  });
}

void choose_folder(WindowShell& shell, std::string_view title, ChosenPath chosen) {
  run_on_window_thread(shell, [title = widen(title), chosen = std::move(chosen)](WindowShell& main) {
    chosen(main, run_folder_dialog(main.window_handle, title));
  });
}

void run_on_window_thread(WindowShell& shell, std::function<void(WindowShell&)> task) {
  HWND window = nullptr;
  {
    std::lock_guard held(shell.tasks_lock);
    shell.tasks.push_back(std::move(task));
    window = shell.window_handle;
  }
  if (window != nullptr) PostMessageW(window, run_tasks_message, 0, 0);
}

void exit_window_shell(WindowShell&, int status) { PostQuitMessage(status); }
