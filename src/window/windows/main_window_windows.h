#pragma once
// The main window on Win32: built from the window record at the DPI of its
// monitor, centred on that monitor's work area, kept above its minimum inner
// size, and reporting close, resize and focus to the shell's handler.

#include <windows.h>

#include <functional>
#include <memory>

#include "vocabulary/config.h"
#include "vocabulary/page_calls.h"
#include "vocabulary/result.h"

struct MainWindowHandlers {
  // Close, resize (minimising included) and focus, as the shell reports them.
  std::function<void(const WindowEvent&)> on_event;
  // The client area changed size while not minimised (the page fills it).
  std::function<void(const RECT& client)> on_content_resized;
  // The window became the active one (the page should take the keyboard).
  std::function<void()> on_activated;
  // Messages of the shell's own (WM_APP and above).
  std::function<void(UINT message, WPARAM wparam, LPARAM lparam)> on_app_message;
};

struct MainWindow;

// Creates the window; shows and focuses it when the record says so.
Result<std::shared_ptr<MainWindow>> create_main_window(const config::WindowRecord& record, HICON big_icon,
                                                       HICON small_icon, MainWindowHandlers handlers);

HWND main_window_handle(const MainWindow& window);
