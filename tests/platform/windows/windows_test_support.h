#pragma once
// Helpers for the Windows layer's tests.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// True under Wine, whose gaps some tests must allow for.
bool running_on_wine();

// windows_test_helper.exe, built beside the test executable.
std::filesystem::path test_helper_path();

// Dispatches this thread's window messages until `done` holds or the time is up.
bool pump_messages_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Starts `command_line` in `folder` and pumps this thread's messages until it
// ends; its exit code, or nothing when it could not start or did not end in time.
std::optional<DWORD> run_and_pump(const std::wstring& command_line, const std::filesystem::path& folder,
                                  std::chrono::milliseconds limit);
