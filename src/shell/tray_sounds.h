#pragma once
// The tray's "Sound" submenu: every sound the user can select, grouped as the
// studio groups them (mechanical switches, originals, the user's own sounds,
// imported packs), one submenu per group, a radio mark on the selected one.
// Its entries are "sound:" and the sound's id. Main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"
#include "state/shared.h"

inline constexpr std::string_view SOUND_MENU_ID = "sound";

// The "Sound" submenu's groups, the sound `selected` marked; a group with no
// sounds is left out.
std::vector<MenuEntry> sound_menu_groups(Shared& shared, std::string_view selected);

// The "Sound" entry of the tray's menu, the selected sound marked.
MenuEntry sound_menu(Shared& shared);

// The sound a menu entry names, or nothing when `entry_id` is no sound's entry.
std::optional<std::string> sound_of_entry(std::string_view entry_id);

// Builds the submenu again from the lists and the settings: after the user's
// sounds or the packs changed.
void refresh_sound_menu(Shell& shell, Shared& shared);

// Moves the mark from `before` to `after` when they differ.
void show_selected_sound(Shell& shell, std::string_view before, std::string_view after);
