/*
 * Creates the main window and translates its Win32 messages into the shell's handlers.
 * create_main_window passes a raw MainWindow pointer to CreateWindowExW; main_window_proc stores
 * it in the window's user data on WM_NCCREATE and looks it up for each later message, which handle
 * then sorts. Handlers can therefore run while create_main_window is still sizing and showing the
 * window, before the caller has its result. The caller's shared_ptr owns the window, and releasing
 * the last one destroys it.
 */
#include "window/windows/main_window_windows.h"

#include "platform/files.h"
#include "platform/windows/last_error.h"
#include "platform/windows/wide.h"

struct MainWindow {
  HWND window = nullptr;
  config::WindowRecord record{};
  MainWindowHandlers handlers;
  // Scales the minimum size in WM_GETMINMAXINFO, so it has to follow the monitor the window is on.
  UINT dpi = USER_DEFAULT_SCREEN_DPI;

  // The user data is cleared first because DestroyWindow sends messages synchronously; with a null
  // pointer they get default handling instead of reaching handlers of an object being destroyed.
  ~MainWindow() {
    if (window) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      DestroyWindow(window);
    }
  }
};

namespace {

constexpr wchar_t window_class[] = L"PlinkmoorMainWindow";
constexpr DWORD style = WS_OVERLAPPEDWINDOW;
constexpr DWORD ex_style = WS_EX_APPWINDOW;

// The outer size that gives `width` x `height` logical pixels inside.
SIZE outer_size(int width, int height, UINT dpi) {
  // MulDiv scales from 96 DPI: 800 x 600 at 144 DPI is a client area of 1200 x 900, to which the
  // frame and caption are then added.
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
            MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

void report(MainWindow& window, const WindowEvent& event) {
  if (window.handlers.on_event) window.handlers.on_event(event);
}

LRESULT handle(MainWindow& window, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // The window is never destroyed by the user; the shell's rules hide it.
      report(window, {WindowEvent::Kind::close_requested});
      return 0;
    case WM_SIZE:
      // A minimised window has no useful client area, so the page keeps its last size; the event
      // below is still reported, with its minimised flag set.
      if (wparam != SIZE_MINIMIZED && window.handlers.on_content_resized) {
        RECT client{};
        GetClientRect(hwnd, &client);
        window.handlers.on_content_resized(client);
      }
      report(window, {WindowEvent::Kind::resized, false, wparam == SIZE_MINIMIZED});
      return 0;
    case WM_SHOWWINDOW:
      report(window, {WindowEvent::Kind::visibility_changed, false, false, wparam != 0});
      // A hidden window has no keyboard focus, whether or not WM_ACTIVATE follows.
      if (!wparam) report(window, {WindowEvent::Kind::focus_changed, false});
      return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_ACTIVATE: {
      const bool active = LOWORD(wparam) != WA_INACTIVE;
      report(window, {WindowEvent::Kind::focus_changed, active});
      if (active && window.handlers.on_activated) window.handlers.on_activated();
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    // Windows asks this while the window is being sized. The record's minimum is an inner size, so
    // it is converted to the outer size that ptMinTrackSize expects.
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE minimum = outer_size(window.record.min_width, window.record.min_height, window.dpi);
      limits->ptMinTrackSize = {minimum.cx, minimum.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // Moving to a monitor of another scale: take the size Windows suggests
      // so the page keeps its logical size.
      window.dpi = HIWORD(wparam);
      // The new DPI is stored before SetWindowPos, which can ask for the minimum size again while
      // it runs.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      // WM_APP to 0xBFFF is the range Windows leaves to applications. Without a handler such a
      // message gets default handling.
      if (message >= WM_APP && message <= 0xBFFF && window.handlers.on_app_message) {
        window.handlers.on_app_message(message, wparam, lparam);
        return 0;
      }
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

LRESULT CALLBACK main_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages sent before WM_NCCREATE, such as the first WM_GETMINMAXINFO, find no pointer yet.
  // WM_NCCREATE itself needs the default result, or creation would stop.
  if (window == nullptr || message == WM_NCCREATE) return DefWindowProcW(hwnd, message, wparam, lparam);
  try {  // nothing may unwind through the window procedure
    return handle(*window, hwnd, message, wparam, lparam);
  } catch (...) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace

Result<std::shared_ptr<MainWindow>> create_main_window(const config::WindowRecord& record, HICON big_icon,
                                                       HICON small_icon, MainWindowHandlers handlers) {
  using Answer = Result<std::shared_ptr<MainWindow>>;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = main_window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.hIcon = big_icon;
  wc.hIconSm = small_icon;
  wc.lpszClassName = window_class;
  // The class may already exist from an earlier window in this process, and is then used as it is.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return Answer::fail(last_error_text());

  auto window = std::make_shared<MainWindow>();
  window->record = record;
  window->handlers = std::move(handlers);
  DWORD window_style = style;
  // Without these styles the window has neither a sizing border nor a maximise button.
  if (!record.resizable) window_style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  const std::wstring title = widen(record.title);
  // Created hidden at a default place, then sized for the DPI of the monitor
  // it landed on.
  window->window = CreateWindowExW(record.in_taskbar ? ex_style : WS_EX_TOOLWINDOW, window_class, title.c_str(),
                                   window_style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                   nullptr, instance, window.get());
  // The handle is still null here, so the MainWindow destructor has no window to destroy.
  if (window->window == nullptr) return Answer::fail(last_error_text());
  HWND hwnd = window->window;
  if (big_icon) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon));
  if (small_icon) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));

  window->dpi = GetDpiForWindow(hwnd);
  if (window->dpi == 0) window->dpi = USER_DEFAULT_SCREEN_DPI;
  const SIZE size = outer_size(record.width, record.height, window->dpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  int x = work.left, y = work.top;
  if (record.centred) {
    // Half of the space left over goes on each side: a 1000 x 700 window in a 1920 x 1040 work
    // area at 0,0 lands at 460,170. Adding work.left and work.top keeps it on its own monitor when
    // that area does not start at 0,0.
    x = work.left + ((work.right - work.left) - size.cx) / 2;
    y = work.top + ((work.bottom - work.top) - size.cy) / 2;
  }
  SetWindowPos(hwnd, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);

  if (record.visible) {
    ShowWindow(hwnd, SW_SHOWNORMAL);
    if (record.focused) SetForegroundWindow(hwnd);
    // Shown is not focused: a start at login or focus-stealing prevention
    // leaves another window in front, and no WM_ACTIVATE says so.
    report(*window, {WindowEvent::Kind::focus_changed, GetForegroundWindow() == hwnd});
  }
  return Answer::ok(std::move(window));
}

HWND main_window_handle(const MainWindow& window) { return window.window; }
