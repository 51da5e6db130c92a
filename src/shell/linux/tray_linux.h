#pragma once
// The tray on Linux (AppIndicator, with an XEmbed icon of ours where no
// StatusNotifier host runs). Main thread only.

#include <functional>
#include <string_view>
#include <vector>

#include "shell/shell.h"
#include "vocabulary/result.h"

struct LinuxTrayHandlers {
  std::function<void(std::string_view id)> menu;
  std::function<void(const TrayIconEvent&)> icon;
};

// Builds the AppIndicator (StatusNotifierItem), falling back to an XEmbed
// icon where no StatusNotifier host runs. Once per process.
Status build_linux_tray(const TrayConfig& config, std::string_view identifier, LinuxTrayHandlers handlers);

// Sets a check entry's mark without reporting it as chosen; nothing before the tray exists.
void set_linux_tray_checked(std::string_view id, bool checked);

// Replaces the entries of the submenu `id`; nothing before the tray exists or
// without such a submenu.
void set_linux_tray_submenu(std::string_view id, const std::vector<MenuEntry>& entries);

// Replaces the tooltip and the title; nothing before the tray exists.
void set_linux_tray_tooltip(std::string_view text);

// Takes the icon out of the panel; called as the program ends.
void remove_linux_tray();

// Sends what the tray still has queued on the session bus; called once the
// main loop has ended.
void flush_linux_tray();
