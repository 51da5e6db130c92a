// The global keyboard hook on Windows: WH_KEYBOARD_LL on this thread, which the
// OS calls from inside GetMessageW for every key of every application.

#include "platform/keyboard_hook.h"

#include <windows.h>

#include "platform/thread_name.h"

namespace {

// The low-level hook procedure takes no context; one hook thread per process.
KeySink hook_sink{};

void report(std::promise<bool>& ready, bool installed) {
  try {
    ready.set_value(installed);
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
  // Keys synthesized with only a virtual-key code arrive with scan code 0.
  const DWORD scan_code = event.scanCode != 0 ? event.scanCode : MapVirtualKeyW(event.vkCode, MAPVK_VK_TO_VSC);
  const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
  const bool extended = (event.flags & LLKHF_EXTENDED) != 0;
  hook_sink.key(KeyMessage{static_cast<std::uint32_t>(scan_code), extended, up});
  return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

void run_keyboard_hook(std::promise<bool> ready, KeySink sink) {
  name_this_thread("keyboard-hook");
  hook_sink = sink;
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, GetModuleHandleW(nullptr), 0);
  report(ready, hook != nullptr);
  if (!hook) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}
