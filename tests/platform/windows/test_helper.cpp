// The second process of the Windows tests.
//   url-handler FILE URL           writes URL to FILE (a registered URL handler)
//   runtime-version FOLDER         asks the WebView2 loader in FOLDER for the runtime and prints its
//                                  answer; exits 0 when it found one, 3 when none, 4 without a loader
//   runtime-box SECONDS [dismiss]  waits for a visible message box titled "Plinkmoor" of any process
//                                  and prints its text and "from <its program's file name>"; exits 0 when it is the
//                                  missing-runtime message, 5 for another text, 3 when none came; `dismiss` presses its
//                                  OK and waits until it is gone (6 when it stays)
//   exit CODE                      ends with status CODE (decimal)
//   crash                          dies of an access violation
//   arguments FILE [ARGS...]       writes each of ARGS, as it arrived, on a line of FILE (UTF-8)
//   say TEXT                       writes TEXT to its standard error
//   listen NAME                    listens on the local channel NAME; exits 0 when another process
//                                  serves it, 3 when it could serve it, 4 on failure

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/local_channel.h"
#include "platform/windows/wide.h"
#include "window/windows/webview2_loader_windows.h"

namespace {

// A visible message box (dialog class #32770) titled "Plinkmoor".
HWND find_plinkmoor_box() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        wchar_t name[16] = {};
        wchar_t title[32] = {};
        GetClassNameW(window, name, 16);
        GetWindowTextW(window, title, 32);
        if (std::wstring(name) != L"#32770" || std::wstring(title) != L"Plinkmoor" || !IsWindowVisible(window))
          return TRUE;
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Asks `done` every 100 ms until it agrees or `limit_ms` have passed.
bool wait_until(const std::function<bool()>& done, DWORD limit_ms) {
  const ULONGLONG until = GetTickCount64() + limit_ms;
  while (!done()) {
    if (GetTickCount64() >= until) return false;
    Sleep(100);
  }
  return true;
}

// The file name of the program that owns `window`.
std::wstring owner_file_name(HWND window) {
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return L"?";
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const bool named = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  return named ? std::filesystem::path(path).filename().wstring() : L"?";
}

int runtime_box(DWORD seconds, bool dismiss) {
  HWND box = nullptr;
  if (!wait_until([&box] { return (box = find_plinkmoor_box()) != nullptr; }, seconds * 1000)) {
    std::printf("no message box titled Plinkmoor\n");
    return 3;
  }
  wchar_t text[1024] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 1024);  // the message box's text control
  std::printf("%s\n", narrow(text).c_str());
  std::printf("from %s\n", narrow(owner_file_name(box)).c_str());
  const bool expected = text == webview2_missing_message();
  if (dismiss) {
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    if (!wait_until([box] { return !IsWindow(box) || !IsWindowVisible(box); }, 10000)) return 6;
  }
  return expected ? 0 : 5;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == L"url-handler") {
    std::ofstream out(std::filesystem::path(args[1]), std::ios::binary);
    out << narrow(args[2]);
    return out ? 0 : 5;
  }
  if (args.size() == 2 && args[0] == L"runtime-version") {
    const auto loader = load_webview2_loader(args[1]);
    if (!loader) {
      std::printf("%s\n", loader.error.c_str());
      return 4;
    }
    const auto version = webview2_runtime_version(*loader);
    std::printf("%s\n", version ? version->c_str() : version.error.c_str());
    return version ? 0 : 3;
  }
  if (args.size() == 2 && args[0] == L"exit") return static_cast<int>(std::wcstoul(args[1].c_str(), nullptr, 10));
  if (args.size() == 1 && args[0] == L"crash") {
    // Ends as an unhandled exception does without a debugger or crash
    // report: with the exception's code (Wine would start its debugger).
    SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; });
    // Read through a volatile pointer so the compiler cannot see the null and trap instead.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 1;
  }
  if (args.size() >= 2 && args[0] == L"arguments") {
    std::ofstream out(std::filesystem::path(args[1]), std::ios::binary);
    for (std::size_t i = 2; i < args.size(); ++i) out << narrow(args[i]) << '\n';
    return out ? 0 : 5;
  }
  if (args.size() == 2 && args[0] == L"say") {
    // Straight to the handle: the C runtime's text mode would add a carriage return.
    const std::string line = narrow(args[1]) + "\n";
    DWORD written = 0;
    return WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)
               ? 0
               : 5;
  }
  if (args.size() == 2 && args[0] == L"listen") {
    const auto listening = listen_on_channel(narrow(args[1]));
    if (!listening) return 4;
    return listening->served_elsewhere ? 0 : 3;
  }
  if ((args.size() == 2 || (args.size() == 3 && args[2] == L"dismiss")) && args[0] == L"runtime-box")
    return runtime_box(static_cast<DWORD>(std::wcstoul(args[1].c_str(), nullptr, 10)), args.size() == 3);
  return 2;
}
