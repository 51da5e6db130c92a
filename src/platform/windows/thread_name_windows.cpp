#include <windows.h>

#include "platform/thread_name.h"
#include "platform/windows/wide.h"

void name_this_thread(std::string_view name) {
  // SetThreadDescription exists from Windows 10 1607 on; older systems (and
  // older Wine) lack it, so look it up instead of linking to it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  const auto set_description =
      reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description) set_description(GetCurrentThread(), widen(name).c_str());
}
