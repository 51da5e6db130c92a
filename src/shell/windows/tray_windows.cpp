#include "shell/windows/tray_windows.h"

#include <shellapi.h>
#include <windowsx.h>

#include "platform/files.h"
#include "platform/windows/last_error.h"
#include "platform/windows/wide.h"

struct WindowsTray {
  HWND window = nullptr;
  HMENU menu = nullptr;
  HICON icon = nullptr;
  std::wstring tooltip;
  std::vector<TrayMenuEntry> entries;
  TrayHandlers handlers;
  bool added = false;
  bool version4 = false;

  ~WindowsTray() {
    remove_tray(*this);
    if (window) DestroyWindow(window);
    if (menu) DestroyMenu(menu);
    if (icon) DestroyIcon(icon);
  }
};

namespace {

constexpr UINT callback_message = WM_APP + 1;
constexpr UINT icon_id = 1;
constexpr UINT first_command = 1000;
constexpr wchar_t window_class[] = L"PlinkmoorTray";

// Explorer broadcasts this after it restarts; every icon must then be added again.
UINT taskbar_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

NOTIFYICONDATAW icon_data(const WindowsTray& tray) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = tray.window;
  data.uID = icon_id;
  return data;
}

bool add_icon(WindowsTray& tray) {
  NOTIFYICONDATAW data = icon_data(tray);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = callback_message;
  data.hIcon = tray.icon;
  lstrcpynW(data.szTip, tray.tooltip.c_str(), ARRAYSIZE(data.szTip));
  if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
  tray.added = true;
  // Version 4 sends WM_CONTEXTMENU (mouse and keyboard) and NIN_KEYSELECT;
  // without it only the raw mouse messages arrive.
  data.uVersion = NOTIFYICON_VERSION_4;
  tray.version4 = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  return true;
}

void show_menu(WindowsTray& tray, int x, int y) {
  // Without the foreground the menu would not close when the user clicks
  // elsewhere (documented TrackPopupMenu behaviour for notification icons).
  SetForegroundWindow(tray.window);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  TrackPopupMenuEx(tray.menu, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, x, y, tray.window, nullptr);
  PostMessageW(tray.window, WM_NULL, 0, 0);
}

void on_icon_event(WindowsTray& tray, WPARAM wparam, LPARAM lparam) {
  const UINT event = tray.version4 ? LOWORD(lparam) : static_cast<UINT>(lparam);
  switch (event) {
    case WM_LBUTTONUP:
    case NIN_KEYSELECT:
      if (tray.handlers.on_activate) tray.handlers.on_activate();
      break;
    case WM_CONTEXTMENU:
      if (tray.version4) show_menu(tray, GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam));
      break;
    case WM_RBUTTONUP:
      if (!tray.version4) {
        POINT at{};
        GetCursorPos(&at);
        show_menu(tray, at.x, at.y);
      }
      break;
    default: break;  // presses, double clicks, hover: nothing
  }
}

void on_command(WindowsTray& tray, UINT command) {
  if (command < first_command || command >= first_command + tray.entries.size()) return;
  const auto& entry = tray.entries[command - first_command];
  if (!entry.id.empty() && tray.handlers.on_menu) tray.handlers.on_menu(entry.id);
}

LRESULT CALLBACK tray_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray = reinterpret_cast<WindowsTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (tray != nullptr) {
    try {  // nothing may unwind through the window procedure
      if (message == callback_message) {
        on_icon_event(*tray, wparam, lparam);
        return 0;
      }
      if (message == WM_COMMAND && HIWORD(wparam) == 0) {
        on_command(*tray, LOWORD(wparam));
        return 0;
      }
      if (message == taskbar_created_message() && tray->added) {
        tray->added = false;
        add_icon(*tray);
        return 0;
      }
    } catch (...) {
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

Result<std::shared_ptr<WindowsTray>> create_tray(HICON icon, std::string_view tooltip,
                                                 std::vector<TrayMenuEntry> entries, TrayHandlers handlers) {
  using Answer = Result<std::shared_ptr<WindowsTray>>;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = tray_window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = window_class;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return Answer::fail(last_error_text());

  auto tray = std::make_shared<WindowsTray>();
  tray->tooltip = widen(tooltip);
  tray->entries = std::move(entries);
  tray->handlers = std::move(handlers);
  tray->icon = CopyIcon(icon);
  if (tray->icon == nullptr) return Answer::fail(last_error_text());

  tray->menu = CreatePopupMenu();
  if (tray->menu == nullptr) return Answer::fail(last_error_text());
  for (size_t i = 0; i < tray->entries.size(); ++i) {
    const auto& entry = tray->entries[i];
    BOOL ok;
    if (entry.id.empty()) {
      ok = AppendMenuW(tray->menu, MF_SEPARATOR, 0, nullptr);
    } else {
      const std::wstring text = widen(entry.text);
      const UINT flags = MF_STRING | (entry.check && entry.checked ? MF_CHECKED : MF_UNCHECKED) |
                         (entry.enabled ? MF_ENABLED : MF_GRAYED);
      ok = AppendMenuW(tray->menu, flags, first_command + i, text.c_str());
    }
    if (!ok) return Answer::fail(last_error_text());
  }

  // A hidden top-level window rather than a message-only one: the menu needs
  // a window that can take the foreground.
  tray->window = CreateWindowExW(WS_EX_TOOLWINDOW, window_class, L"Plinkmoor tray", WS_POPUP, 0, 0, 0, 0, nullptr,
                                 nullptr, instance, tray.get());
  if (tray->window == nullptr) return Answer::fail(last_error_text());
  if (!add_icon(*tray)) {
    // Shell_NotifyIconW sets no error code of its own in every case.
    const DWORD code = GetLastError();
    return Answer::fail(code != 0 ? os_error_text(static_cast<int>(code))
                                  : "The notification area did not accept the tray icon.");
  }
  return Answer::ok(std::move(tray));
}

bool set_tray_checked(WindowsTray& tray, std::string_view id, bool checked) {
  for (size_t i = 0; i < tray.entries.size(); ++i) {
    auto& entry = tray.entries[i];
    if (!entry.check || entry.id != id) continue;
    entry.checked = checked;
    CheckMenuItem(tray.menu, first_command + static_cast<UINT>(i),
                  MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    return true;
  }
  return false;
}

void set_tray_tooltip(WindowsTray& tray, std::string_view text) {
  tray.tooltip = widen(text);
  if (!tray.added) return;
  NOTIFYICONDATAW data = icon_data(tray);
  data.uFlags = NIF_TIP | NIF_SHOWTIP;
  lstrcpynW(data.szTip, tray.tooltip.c_str(), ARRAYSIZE(data.szTip));
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void remove_tray(WindowsTray& tray) {
  if (!tray.added) return;
  NOTIFYICONDATAW data = icon_data(tray);
  Shell_NotifyIconW(NIM_DELETE, &data);
  tray.added = false;
}

HWND tray_window(const WindowsTray& tray) { return tray.window; }
HMENU tray_menu(const WindowsTray& tray) { return tray.menu; }
UINT tray_callback_message() { return callback_message; }

Result<HICON> icon_from_png(std::span<const unsigned char> png, int size) {
  // Icon resources may hold PNG data since Windows Vista; this decodes it
  // without a separate image library.
  HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), static_cast<DWORD>(png.size()), TRUE, 0x00030000,
                                        size, size, LR_DEFAULTCOLOR);
  if (icon == nullptr) {
    const DWORD code = GetLastError();
    return Result<HICON>::fail(code != 0 ? os_error_text(static_cast<int>(code))
                                         : "The tray image is not a valid PNG.");
  }
  return Result<HICON>::ok(icon);
}
