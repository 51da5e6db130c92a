// The resident's shell on Windows: a message loop on the main thread, a
// message-only window that runs the tasks and timers other code posts to it,
// the notification-area tray and the desktop services (Run-key login item,
// ShellExecute links). No window and no web engine live here.

#include "shell/windows/shell_windows.h"

#include <objbase.h>

#include <map>
#include <string>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/windows/last_error.h"
#include "shell/windows/login_item_windows.h"
#include "shell/windows/url_opener_windows.h"

namespace {

// run_on_main_thread's tasks are waiting.
constexpr UINT run_tasks_message = WM_APP + 11;

// run_after's tasks by timer id; main thread only.
std::map<UINT_PTR, std::function<void(Shell&)>> timed_tasks;
UINT_PTR next_timer_id = 1;

std::vector<TrayMenuEntry> tray_entries(const std::vector<MenuEntry>& menu) {
  std::vector<TrayMenuEntry> entries;
  for (const MenuEntry& entry : menu) {
    if (entry.kind == MenuEntry::Kind::separator) {
      entries.push_back({});
      continue;
    }
    const bool radio = entry.kind == MenuEntry::Kind::radio;
    const bool submenu = entry.kind == MenuEntry::Kind::submenu;
    entries.push_back({entry.id, entry.text, radio || entry.kind == MenuEntry::Kind::check, entry.checked,
                       entry.enabled, radio, submenu,
                       submenu ? tray_entries(entry.children) : std::vector<TrayMenuEntry>{}});
  }
  return entries;
}

void run_tasks(Shell& shell) {
  std::vector<std::function<void(Shell&)>> due;
  {
    std::lock_guard held(shell.tasks_lock);
    due.swap(shell.tasks);
  }
  for (auto& task : due) task(shell);
}

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* shell = reinterpret_cast<Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (shell != nullptr && message == run_tasks_message) {
    run_tasks(*shell);
    return 0;
  }
  if (shell != nullptr && message == WM_TIMER) {
    KillTimer(window, wparam);
    const auto found = timed_tasks.find(wparam);
    if (found == timed_tasks.end()) return 0;
    auto task = std::move(found->second);
    timed_tasks.erase(found);
    task(*shell);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

Result<HWND> make_queue(Shell* shell) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.lpfnWndProc = queue_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"PlinkmoorResidentQueue";
  if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return Result<HWND>::fail("could not register the shell's window class: " + last_error_text());
  HWND window =
      CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
  if (window == nullptr) return Result<HWND>::fail("could not make the shell's window: " + last_error_text());
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shell));
  return Result<HWND>::ok(window);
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

Result<int> run_shell(const ShellConfig& config, ShellHandlers handlers) {
  if (const auto missing = missing_handler(handlers))
    return Result<int>::fail("the shell has no " + std::string(*missing) + " handler");
  // ShellExecute (links) wants COM on the thread that calls it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com)) return Result<int>::fail(os_error_text(static_cast<int>(com)));
  // Lives until the process ends: other threads post tasks to it.
  auto* state = new Shell;
  state->config = config;
  state->handlers = std::move(handlers);
  auto queue = make_queue(state);
  if (!queue) return Result<int>::fail(queue.error);
  state->queue = *queue;
  if (const Status started = state->handlers.startup(*state); !started) return Result<int>::fail(started.error);
  const int status = run_loop();
  if (state->tray) remove_tray(*state->tray);
  return Result<int>::ok(status);
}

void run_on_main_thread(Shell& shell, std::function<void(Shell&)> task) {
  {
    std::lock_guard held(shell.tasks_lock);
    shell.tasks.push_back(std::move(task));
  }
  PostMessageW(shell.queue, run_tasks_message, 0, 0);
}

void run_after(Shell& shell, std::chrono::milliseconds delay, std::function<void(Shell&)> task) {
  const UINT_PTR id = next_timer_id++;
  timed_tasks.emplace(id, std::move(task));
  if (SetTimer(shell.queue, id, static_cast<UINT>(delay.count()), nullptr) == 0) timed_tasks.erase(id);
}

Status build_tray(Shell& shell, const TrayConfig& config) {
  if (shell.tray) return Status::fail("the tray already exists");
  const int size = GetSystemMetrics(SM_CXSMICON);
  auto icon = icon_from_png(config.png, size);
  if (!icon) return Status::fail("the tray image could not be decoded: " + icon.error);
  TrayHandlers handlers;
  // The user's click is this process's input, so it may pass the foreground
  // on: the window process it shows is then allowed to come to the front.
  handlers.on_menu = [&shell](std::string_view id) {
    AllowSetForegroundWindow(ASFW_ANY);
    shell.handlers.tray_menu(shell, id);
  };
  // The notification area reports a completed left click; right clicks open
  // the menu here and reach no handler, as the icon rules ignore them.
  handlers.on_activate = [&shell] {
    AllowSetForegroundWindow(ASFW_ANY);
    shell.handlers.tray_icon(shell,
                             {TrayIconEvent::Kind::click, TrayIconEvent::Button::left, TrayIconEvent::State::released});
  };
  auto tray = create_tray(*icon, config.tooltip, tray_entries(config.menu), std::move(handlers));
  DestroyIcon(*icon);
  if (!tray) return Status::fail(tray.error);
  shell.tray = *tray;
  return success();
}

void set_tray_checked(Shell& shell, std::string_view id, bool checked) {
  if (shell.tray) set_tray_checked(*shell.tray, id, checked);
}

void set_tray_submenu(Shell& shell, std::string_view id, const std::vector<MenuEntry>& entries) {
  if (shell.tray) set_tray_submenu(*shell.tray, id, tray_entries(entries));
}

void set_tray_tooltip(Shell& shell, std::string_view text) {
  if (shell.tray) set_tray_tooltip(*shell.tray, text);
}

Status open_in_browser(Shell&, std::string_view url) { return open_url(url); }

Status set_login_item(Shell&, bool enable) {
  if (!enable) return disable_login_item();
  const auto program = running_executable();
  if (!program) return Status::fail(program.error);
  return enable_login_item(*program);
}

void exit_shell(Shell&, int status) { PostQuitMessage(status); }
