#pragma once
// Stands in for a window backend: records what the window was asked to do
// and holds the open dialog until the test closes it, as a person would.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window/window_shell.h"

struct WindowShell {
  std::vector<SaveDialog> save_dialogs;
  std::vector<std::string> folder_dialogs;                     // titles
  ChosenPath open_dialog;                                      // empty while none is open
  std::vector<std::string> calls;                              // "show", "hide", ...
  std::vector<std::pair<std::string, std::string>> delivered;  // (event, payload) for the page
  std::mutex tasks_lock;
  std::vector<std::function<void(WindowShell&)>> tasks;

  // The person picks `chosen` (nothing: Cancel) in the open dialog.
  void close_dialog(std::optional<std::filesystem::path> chosen);
};
