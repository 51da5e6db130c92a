#pragma once
// The calling thread's last Win32 error as the text failures carry.

#include <windows.h>

#include <string>

#include "platform/files.h"

inline std::string last_error_text() { return os_error_text(static_cast<int>(GetLastError())); }
