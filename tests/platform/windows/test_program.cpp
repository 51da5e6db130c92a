// The real plinkmoor.exe under Wine, which has no WebView2 runtime: the
// loader beside it reports the runtime missing; the window's process says so
// in a message box each time the window is opened, and ends; the resident
// runs on without ever loading the loader; a second launch hands over to it
// and ends with status 0.

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>

#include "platform/files.h"
#include "platform/windows/windows_test_support.h"
#include "support/environment.h"
#include "support/temp_folder.h"
#include "window/windows/webview2_loader_windows.h"

using namespace std::chrono_literals;

namespace {

std::filesystem::path program_path() { return test_helper_path().parent_path() / PLINKMOOR_EXE_FROM_TESTS; }

// A run of the program with its standard error in a file.
struct ProgramRun {
  PROCESS_INFORMATION process{};
  std::filesystem::path error_file;

  ProgramRun(const std::filesystem::path& program, const std::filesystem::path& folder)
      : error_file(folder / "stderr.txt") {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE error = CreateFileW(error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = error;
    startup.hStdOutput = error;
    std::wstring line = L"\"" + program.wstring() + L"\"";
    CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup, &process);
    CloseHandle(error);
  }
  ~ProgramRun() {
    if (process.hProcess) {
      TerminateProcess(process.hProcess, 99);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }

  std::optional<DWORD> wait(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    return code;
  }
};

struct FoundBox {
  DWORD process = 0;  // the box's, once found
  HWND box = nullptr;
};

// A visible message box titled "Plinkmoor" of another process than this one.
FoundBox find_message_box(std::chrono::milliseconds limit) {
  FoundBox found;
  pump_messages_until(
      [&] {
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
              auto* f = reinterpret_cast<FoundBox*>(data);
              DWORD owner = 0;
              GetWindowThreadProcessId(window, &owner);
              wchar_t name[16] = {};
              wchar_t title[32] = {};
              GetClassNameW(window, name, 16);
              GetWindowTextW(window, title, 32);
              if (owner != GetCurrentProcessId() && std::wstring(name) == L"#32770" &&
                  std::wstring(title) == L"Plinkmoor" && IsWindowVisible(window)) {
                f->box = window;
                f->process = owner;
                return FALSE;
              }
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found.box != nullptr;
      },
      limit);
  return found;
}

bool process_ended(DWORD id, std::chrono::milliseconds limit) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// The names of the modules a process has loaded, in lower case.
std::vector<std::wstring> loaded_modules(DWORD id) {
  std::vector<std::wstring> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  MODULEENTRY32W module{};
  module.dwSize = sizeof(module);
  for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
    std::wstring name = module.szModule;
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towlower(c); });
    names.push_back(name);
  }
  CloseHandle(snapshot);
  return names;
}

std::wstring box_text(HWND box) {
  wchar_t text[1024] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 1024);  // the message box's text control
  return text;
}

}  // namespace

TEST(Program, TheLoaderBesideItFindsNoRuntime) {
  const auto loader = load_webview2_loader(program_path().parent_path().wstring());
  ASSERT_TRUE(loader) << loader.error;
  const auto version = webview2_runtime_version(*loader);
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error, WEBVIEW2_RUNTIME_MISSING);
}

TEST(Program, AMissingLoaderIsReportedNotLoadedFromElsewhere) {
  TempFolder folder;
  const auto loader = load_webview2_loader(folder.path.wstring());
  ASSERT_FALSE(loader);
  EXPECT_NE(loader.error.find("WebView2Loader.dll could not be loaded from "), std::string::npos) << loader.error;
  EXPECT_NE(loader.error.find(" (os error "), std::string::npos);
}

TEST(Program, WithoutTheRuntimeTheWindowProcessExplainsAndTheResidentRunsOn) {
  TempFolder data;
  ScopedEnvironment test_data("PLINKMOOR_TEST_DATA", data.path.string().c_str());
  ProgramRun first(program_path(), data.path);
  ASSERT_NE(first.process.hProcess, nullptr);
  const FoundBox box = find_message_box(30s);
  ASSERT_NE(box.box, nullptr) << "no message box appeared";
  EXPECT_NE(box.process, first.process.dwProcessId) << "the resident showed the box itself";
  EXPECT_EQ(box_text(box.box), webview2_missing_message());

  // The resident holds the channel while the window's box is up.
  TempFolder elsewhere;
  ProgramRun second(program_path(), elsewhere.path);
  const auto second_code = second.wait(30s);
  ASSERT_TRUE(second_code.has_value()) << "the second launch did not end";
  EXPECT_EQ(*second_code, 0u);
  EXPECT_EQ(read_text(second.error_file), "");
  EXPECT_TRUE(IsWindow(box.box));

  // Dismissed, the box ends the window's process; the resident runs on in
  // the tray with its sounds, says why once, and never loaded the loader.
  PostMessageW(box.box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(process_ended(box.process, 10s)) << "the window's process outlived its box";
  EXPECT_FALSE(first.wait(1s).has_value()) << "the resident ended without its window";
  const std::string said = read_text(first.error_file);
  const std::string line = std::string("window: the window could not open: ") + WEBVIEW2_RUNTIME_MISSING;
  EXPECT_NE(said.find(line), std::string::npos) << said;
  const auto modules = loaded_modules(first.process.dwProcessId);
  EXPECT_FALSE(modules.empty());
  EXPECT_EQ(std::count(modules.begin(), modules.end(), L"webview2loader.dll"), 0);

  // The next opening (a second launch) starts the window's process again, which says it again.
  ProgramRun again(program_path(), elsewhere.path);
  ASSERT_TRUE(again.wait(30s).has_value()) << "the second launch did not end";
  const FoundBox next = find_message_box(30s);
  ASSERT_NE(next.box, nullptr) << "opening the window again said nothing";
  EXPECT_NE(next.process, box.process);
  EXPECT_EQ(box_text(next.box), webview2_missing_message());
  PostMessageW(next.box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(process_ended(next.process, 10s));
  EXPECT_FALSE(first.wait(0ms).has_value());
  // Once for each opening.
  const std::string said_again = read_text(first.error_file);
  std::size_t times = 0;
  for (auto at = said_again.find(line); at != std::string::npos; at = said_again.find(line, at + 1)) ++times;
  EXPECT_EQ(times, 2u) << said_again;
}
