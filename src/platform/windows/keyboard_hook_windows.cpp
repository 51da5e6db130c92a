// The global keyboard hook on Windows: WH_KEYBOARD_LL on this thread, which the
// OS calls from inside GetMessageW for every key of every application.

#include "platform/keyboard_hook.h"

#include <windows.h>
#include <wtsapi32.h>

#include "platform/thread_name.h"

namespace {

// The low-level hook procedure takes no context; one hook thread per process.
KeySink hook_sink{};

void report(std::promise<HookReport>& ready, bool installed) {
  try {
    ready.set_value(HookReport{installed, {}});
  } catch (const std::future_error&) {
    // Nobody is waiting any more.
  }
}

// Counts, packs, forwards, and always passes the key on: it never consumes one.
// Injected keys (LLKHF_INJECTED) are treated like typed ones.
LRESULT CALLBACK keyboard_hook(int code, WPARAM message, LPARAM data) {
  if (code != HC_ACTION) return CallNextHookEx(nullptr, code, message, data);
  hook_sink.notified();
  const auto& event = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
  DWORD scan_code = event.scanCode;
  bool extended = (event.flags & LLKHF_EXTENDED) != 0;
  // Keys synthesized with only a virtual-key code (media keys of many
  // keyboards among them) arrive with scan code 0: the _EX mapping gives their
  // E0 prefix too, so Volume Up reads 0xE030 and not the letter B's 0x30.
  if (scan_code == 0) {
    const UINT mapped = MapVirtualKeyW(event.vkCode, MAPVK_VK_TO_VSC_EX);
    scan_code = mapped & 0xFF;
    extended = extended || (mapped & 0xFF00) == 0xE000;
  }
  const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
  hook_sink.key(KeyMessage{static_cast<std::uint32_t>(scan_code), extended, up});
  return CallNextHookEx(nullptr, code, message, data);
}

// Win+L, Ctrl+Alt+Del and the lock screen switch to the secure desktop, whose
// keys no hook sees: the releases of keys held at that moment are lost.
LRESULT CALLBACK session_watch(HWND window, UINT message, WPARAM change, LPARAM data) {
  if (message == WM_WTSSESSION_CHANGE) {
    switch (change) {
      case WTS_SESSION_LOCK:
      case WTS_SESSION_UNLOCK:
      case WTS_CONSOLE_CONNECT:
      case WTS_CONSOLE_DISCONNECT:
      case WTS_REMOTE_CONNECT:
      case WTS_REMOTE_DISCONNECT:
        if (hook_sink.session_changed) hook_sink.session_changed();
        break;
      default: break;
    }
    return 0;
  }
  return DefWindowProcW(window, message, change, data);
}

// A message-only window on this thread that hears session changes. Without
// it (no window, no notification) only the dispatcher's silence rule is left.
void watch_session_changes() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = session_watch;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = SESSION_WATCH_CLASS;
  if (!RegisterClassExW(&window_class)) return;
  HWND window = CreateWindowExW(0, SESSION_WATCH_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                window_class.hInstance, nullptr);
  if (window) WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION);
}

}  // namespace

void run_keyboard_hook(std::promise<HookReport> ready, KeySink sink) {
  name_this_thread("keyboard-hook");
  hook_sink = sink;
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, GetModuleHandleW(nullptr), 0);
  report(ready, hook != nullptr);
  if (!hook) return;
  watch_session_changes();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}
