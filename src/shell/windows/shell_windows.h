#pragma once
// The resident's running shell on Windows: a message-only window that runs
// posted tasks and timers on the main thread, and the tray.

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/shell.h"
#include "shell/windows/tray_windows.h"

struct Shell {
  ShellConfig config;
  ShellHandlers handlers;
  HWND queue = nullptr;  // the message-only window; set before any other thread can post
  std::mutex tasks_lock;
  std::vector<std::function<void(Shell&)>> tasks;  // run_on_main_thread's, waiting
  std::shared_ptr<WindowsTray> tray;
};
