#pragma once
// Launch at login through the per-user Run key:
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, value "Plinkmoor".

#include <filesystem>
#include <optional>
#include <string>

#include "vocabulary/result.h"

// Registers `program` (quoted, with the background argument) to start when
// the user logs in.
Status enable_login_item(const std::filesystem::path& program);

// Removes the registration; success when there was none.
Status disable_login_item();

// The registered command line, if any.
Result<std::optional<std::wstring>> read_login_item();
