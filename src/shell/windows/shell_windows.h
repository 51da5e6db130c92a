#pragma once
// The running shell on Windows. Its window operations need only the main
// window's handle, so a test can build one around a window of its own.

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "shell/windows/main_window_windows.h"
#include "shell/windows/tray_windows.h"
#include "shell/windows/webview2_loader_windows.h"
#include "shell/windows/webview_windows.h"

struct Shell {
  ShellConfig config;
  ShellHandlers handlers;
  WebView2Loader loader;
  std::shared_ptr<MainWindow> window;
  std::atomic<HWND> window_handle{nullptr};  // read by emit_event on any thread
  // run_on_main_thread's tasks, run by the window's queue; those that come
  // before the window exists wait for it.
  std::mutex tasks_lock;
  std::vector<std::function<void(Shell&)>> tasks;
  std::shared_ptr<WebViewHost> page;
  // Hosts replaced by a restart or emptied by a release. A restart runs inside
  // the old host's failure handler, and its web view's handlers still point
  // at it, so it stays alive until the program ends (at most three restarts;
  // a released host holds no web view, only its options).
  std::vector<std::shared_ptr<WebViewHost>> retired;
  std::shared_ptr<WindowsTray> tray;
  std::string fatal;
  int page_restarts = 0;
  bool page_released = false;          // released while hidden; the next show starts it again
  bool telling_why_no_window = false;  // a box saying the window cannot open is up
  UINT_PTR release_timer = 0;
};
