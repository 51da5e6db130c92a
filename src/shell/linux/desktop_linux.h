#pragma once
// Desktop services on Linux: the URL opener and the login item (an XDG
// autostart entry).

#include <filesystem>
#include <string>
#include <string_view>

#include "vocabulary/result.h"

// Opens `url` with the desktop's default handler through GIO (no shell involved).
Status open_url_linux(std::string_view url);

// The Exec= value that starts `executable` with no arguments: quoted, with the
// quoting, field-code and string escapes the Desktop Entry format requires.
std::string desktop_exec_value(const std::string& executable);

// A Desktop Entry string value: backslash, newline, tab and carriage return escaped.
std::string desktop_string_value(const std::string& text);

// The program file to start, from what /proc/<pid>/exe reads for a running
// program: a " (deleted)" mark (the file was replaced while running, as by a
// package upgrade) names the file now at that path, or fails with a plain
// text when there is none.
Result<std::string> installed_executable(const std::string& running);

// The XDG autostart entry for this program: $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
std::filesystem::path autostart_entry_path(std::string_view identifier);

// Writes (atomically) or removes the autostart entry that starts this
// executable with the background argument.
Status set_autostart(bool enable, std::string_view identifier, std::string_view name);
