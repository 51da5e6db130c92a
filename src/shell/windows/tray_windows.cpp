#include "shell/windows/tray_windows.h"

#include <shellapi.h>
#include <windowsx.h>

#include <map>
#include <optional>

#include "platform/files.h"
#include "platform/windows/last_error.h"
#include "platform/windows/wide.h"

struct WindowsTray {
  struct Command {
    std::string id;
    bool check = false;
  };
  HWND window = nullptr;
  HMENU menu = nullptr;
  HICON icon = nullptr;
  std::wstring tooltip;
  std::map<UINT, Command> commands;                           // every entry that can be chosen
  std::map<std::string, HMENU, std::less<>> submenus;         // the menu each submenu opens
  UINT next_command = 0;                                      // where the search for a free command starts
  bool tracking = false;                                      // the menu is open
  std::map<std::string, std::vector<TrayMenuEntry>> waiting;  // submenu changes held while it is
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

constexpr UINT last_command = 0xFFFF;  // WM_COMMAND carries 16 bits

// Commands go round the whole range before one is used again, so a command
// posted for an entry since replaced never reaches the one now in its place.
std::optional<UINT> free_command(WindowsTray& tray) {
  for (UINT tried = 0; tried <= last_command - first_command; ++tried) {
    const UINT command = tray.next_command < first_command ? first_command : tray.next_command;
    tray.next_command = command == last_command ? first_command : command + 1;
    if (!tray.commands.contains(command)) return command;
  }
  return std::nullopt;
}

// "&" and tabs mean something in a menu's text; names are shown as they are.
std::wstring menu_text(std::string_view text) {
  std::wstring shown;
  for (const wchar_t c : widen(text)) {
    if (c == L'&') shown += L'&';
    shown += c == L'\t' ? L' ' : c;
  }
  return shown;
}

bool append_entries(WindowsTray& tray, HMENU menu, const std::vector<TrayMenuEntry>& entries) {
  for (const TrayMenuEntry& entry : entries) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    std::wstring text;
    if (entry.id.empty()) {
      item.fMask = MIIM_FTYPE;
      item.fType = MFT_SEPARATOR;
    } else {
      text = menu_text(entry.text);
      item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_ID;
      item.fType = MFT_STRING | (entry.radio ? MFT_RADIOCHECK : 0);
      item.fState =
          (entry.check && entry.checked ? MFS_CHECKED : MFS_UNCHECKED) | (entry.enabled ? MFS_ENABLED : MFS_GRAYED);
      item.dwTypeData = text.data();
      if (entry.submenu) {
        item.fMask |= MIIM_SUBMENU;
        item.hSubMenu = CreatePopupMenu();
        if (item.hSubMenu == nullptr) return false;
        // Owned by `menu` from here on, destroyed with it.
        if (!InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &item)) {
          DestroyMenu(item.hSubMenu);
          return false;
        }
        tray.submenus.insert_or_assign(entry.id, item.hSubMenu);
        if (!append_entries(tray, item.hSubMenu, entry.children)) return false;
        continue;
      }
      const auto command = free_command(tray);
      if (!command) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
      }
      item.wID = *command;
      tray.commands[*command] = {entry.id, entry.check};
    }
    if (!InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &item)) {
      if (!entry.id.empty()) tray.commands.erase(item.wID);
      return false;
    }
  }
  return true;
}

// Deletes every entry of `menu`, forgetting their commands and submenus.
void empty_menu(WindowsTray& tray, HMENU menu) {
  for (int position = GetMenuItemCount(menu) - 1; position >= 0; --position) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_ID | MIIM_SUBMENU;
    if (GetMenuItemInfoW(menu, position, TRUE, &item)) {
      if (item.hSubMenu != nullptr) {
        empty_menu(tray, item.hSubMenu);
        std::erase_if(tray.submenus, [&](const auto& known) { return known.second == item.hSubMenu; });
      } else {
        tray.commands.erase(item.wID);
      }
    }
    DeleteMenu(menu, position, MF_BYPOSITION);  // destroys a submenu with its entry
  }
}

bool replace_submenu(WindowsTray& tray, HMENU submenu, const std::vector<TrayMenuEntry>& entries) {
  empty_menu(tray, submenu);
  return append_entries(tray, submenu, entries);
}

bool mark_waiting(std::vector<TrayMenuEntry>& entries, std::string_view id, bool checked) {
  bool found = false;
  for (TrayMenuEntry& entry : entries) {
    if (entry.check && entry.id == id) {
      entry.checked = checked;
      found = true;
    }
    found = mark_waiting(entry.children, id, checked) || found;
  }
  return found;
}

void choose(WindowsTray& tray, const std::string& id) {
  if (!id.empty() && tray.handlers.on_menu) tray.handlers.on_menu(id);
}

void show_menu(WindowsTray& tray, int x, int y) {
  // Without the foreground the menu would not close when the user clicks
  // elsewhere (documented TrackPopupMenu behaviour for notification icons).
  SetForegroundWindow(tray.window);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  // The choice is returned rather than posted, so it is read as the entry it
  // was before any change that waited for the menu to close.
  tray.tracking = true;
  const UINT command = static_cast<UINT>(TrackPopupMenuEx(
      tray.menu, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, x, y, tray.window, nullptr));
  tray.tracking = false;
  PostMessageW(tray.window, WM_NULL, 0, 0);
  const auto chosen = tray.commands.find(command);
  const std::string id = chosen != tray.commands.end() ? chosen->second.id : std::string();
  auto waiting = std::move(tray.waiting);
  tray.waiting.clear();
  for (const auto& [submenu, entries] : waiting)
    if (const auto found = tray.submenus.find(submenu); found != tray.submenus.end())
      replace_submenu(tray, found->second, entries);
  choose(tray, id);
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
  if (const auto found = tray.commands.find(command); found != tray.commands.end()) choose(tray, found->second.id);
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
  tray->handlers = std::move(handlers);
  tray->icon = CopyIcon(icon);
  if (tray->icon == nullptr) return Answer::fail(last_error_text());

  tray->menu = CreatePopupMenu();
  if (tray->menu == nullptr) return Answer::fail(last_error_text());
  if (!append_entries(*tray, tray->menu, entries)) return Answer::fail(last_error_text());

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
  bool found = false;
  for (const auto& [command, entry] : tray.commands) {
    if (!entry.check || entry.id != id) continue;
    // By command, the menu's submenus are searched too.
    CheckMenuItem(tray.menu, command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    found = true;
  }
  for (auto& [submenu, entries] : tray.waiting) found = mark_waiting(entries, id, checked) || found;
  return found;
}

bool set_tray_submenu(WindowsTray& tray, std::string_view id, std::vector<TrayMenuEntry> entries) {
  const auto found = tray.submenus.find(id);
  if (found == tray.submenus.end()) return false;
  // An open menu's entries are not taken from under it.
  if (tray.tracking) {
    tray.waiting.insert_or_assign(std::string(id), std::move(entries));
    return true;
  }
  return replace_submenu(tray, found->second, entries);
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
HMENU tray_submenu(const WindowsTray& tray, std::string_view id) {
  const auto found = tray.submenus.find(id);
  return found != tray.submenus.end() ? found->second : nullptr;
}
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
