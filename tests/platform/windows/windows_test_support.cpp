/*
 * Lets a test wait for a condition or a child process while its own thread keeps handling window
 * messages. Both waits sleep until a message arrives or at most 20 ms pass, dispatch what is
 * queued and look at the deadline.
 */
#include "platform/windows/windows_test_support.h"

#include <vector>

#include "platform/child_process.h"
#include "shell/windows/login_item_windows.h"

// Wine's ntdll exports this function and the one in Windows does not.
bool running_on_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Falls back to a bare relative file name when the executable's own path is unknown.
std::filesystem::path test_helper_path() {
  const auto own = running_executable();
  return (own ? own->parent_path() : std::filesystem::path()) / "windows_test_helper.exe";
}

namespace {

void dispatch_pending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

// Dispatches and checks `done` before looking at the clock, so even a zero limit gets one full
// attempt.
bool pump_messages_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    dispatch_pending();
    if (done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The cap of 20 ms matters for conditions that post no message, such as a file being written;
    // with 7 ms left it waits 7.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 20)),
                              QS_ALLINPUT);
  }
}

std::optional<DWORD> run_and_pump(const std::wstring& command_line, const std::filesystem::path& folder,
                                  std::chrono::milliseconds limit) {
  // CreateProcessW may write to its command line, so it gets a mutable, terminated copy.
  std::vector<wchar_t> line(command_line.begin(), command_line.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process))
    return std::nullopt;
  CloseHandle(process.hThread);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<DWORD> code;
  for (;;) {
    // WAIT_OBJECT_0 means the process ended; a waiting message or the 20 ms timeout falls through
    // to the dispatch and deadline check.
    const DWORD woke = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 20, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      DWORD exit_code = 0;
      if (GetExitCodeProcess(process.hProcess, &exit_code)) code = exit_code;
      break;
    }
    dispatch_pending();
    if (std::chrono::steady_clock::now() > deadline) {
      // `code` stays empty here, so the caller sees no value rather than 99.
      TerminateProcess(process.hProcess, 99);
      break;
    }
  }
  CloseHandle(process.hProcess);
  return code;
}
