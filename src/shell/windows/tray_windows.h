#pragma once
// The notification-area icon and its menu (Shell_NotifyIconW), owned by a
// hidden window on the thread that creates it; that thread's message loop
// delivers every click.

#include <windows.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/result.h"

// One entry of the menu; `text` is shown as it is ("&" is no mnemonic).
struct TrayMenuEntry {
  std::string id;  // empty: a separator
  std::string text;
  bool check = false;  // a check item
  bool checked = false;
  bool enabled = true;
  bool radio = false;                   // a check item whose mark is a dot
  bool submenu = false;                 // opens `children`
  std::vector<TrayMenuEntry> children;  // a submenu's entries
};

struct TrayHandlers {
  // A menu entry was chosen, by id.
  std::function<void(std::string_view id)> on_menu;
  // The left button was released over the icon (or it was selected from the keyboard).
  std::function<void()> on_activate;
};

struct WindowsTray;

// Adds the icon with its tooltip and menu. Keeps its own copy of `icon`.
Result<std::shared_ptr<WindowsTray>> create_tray(HICON icon, std::string_view tooltip,
                                                 std::vector<TrayMenuEntry> entries, TrayHandlers handlers);

// Sets the check mark of a check entry at any depth; false when no check
// entry has that id.
bool set_tray_checked(WindowsTray& tray, std::string_view id, bool checked);

// Replaces the entries of the submenu `id`; false when there is no such
// submenu or the menu could not be built. While the menu is open the change
// waits until it closes.
bool set_tray_submenu(WindowsTray& tray, std::string_view id, std::vector<TrayMenuEntry> entries);

// Replaces the tooltip, cut to what the notification area holds.
void set_tray_tooltip(WindowsTray& tray, std::string_view text);

// Removes the icon from the notification area; also done when the last
// reference goes.
void remove_tray(WindowsTray& tray);

// For the event loop and tests: the window that receives the icon's messages,
// the menu it shows and the submenu `id` opens (null when there is none).
HWND tray_window(const WindowsTray& tray);
HMENU tray_menu(const WindowsTray& tray);
HMENU tray_submenu(const WindowsTray& tray, std::string_view id);
UINT tray_callback_message();

// An icon from PNG bytes (the tray image compiled into the program).
Result<HICON> icon_from_png(std::span<const unsigned char> png, int size);
