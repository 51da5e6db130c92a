#pragma once
// The common item dialogs (IFileSaveDialog, IFileOpenDialog picking a
// folder) for the window process. Each runs its own modal loop, so it must
// never be shown from inside a WebView2 event handler (WebView2 does not
// allow re-entry); the shell runs it from its task queue. Main thread, in
// the thread's single-threaded apartment.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

struct SaveDialogRequest {
  std::wstring title;
  std::wstring suggested_name;
  std::wstring filter_name;
  std::wstring pattern;  // L"*.plinkmoor-sound"
};

// The chosen path, or nothing when the dialog was cancelled or could not open.
std::optional<std::filesystem::path> run_save_dialog(HWND owner, const SaveDialogRequest& request);
std::optional<std::filesystem::path> run_folder_dialog(HWND owner, const std::wstring& title);
