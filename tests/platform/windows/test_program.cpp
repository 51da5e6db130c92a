// The real plinkmoor.exe under Wine, which has no WebView2 runtime: the
// loader beside it reports the runtime missing; the program says so in a
// message box each time its window is opened and otherwise runs on; a second
// launch hands over to it and ends with status 0.

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/files.h"
#include "platform/windows/windows_test_support.h"
#include "shell/windows/webview2_loader_windows.h"
#include "support/environment.h"
#include "support/temp_folder.h"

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
  DWORD process;
  HWND box = nullptr;
};

// The program's message box: a dialog window of its process.
HWND find_message_box(DWORD process, std::chrono::milliseconds limit) {
  FoundBox found{process};
  pump_messages_until(
      [&] {
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
              auto* f = reinterpret_cast<FoundBox*>(data);
              DWORD owner = 0;
              GetWindowThreadProcessId(window, &owner);
              wchar_t name[16] = {};
              GetClassNameW(window, name, 16);
              if (owner == f->process && std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
                f->box = window;
                return FALSE;
              }
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found.box != nullptr;
      },
      limit);
  return found.box;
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

TEST(Program, WithoutTheRuntimeItExplainsWhenTheWindowOpensAndRunsOn) {
  TempFolder data;
  ScopedEnvironment test_data("PLINKMOOR_TEST_DATA", data.path.string().c_str());
  ProgramRun first(program_path(), data.path);
  ASSERT_NE(first.process.hProcess, nullptr);
  const HWND box = find_message_box(first.process.dwProcessId, 30s);
  ASSERT_NE(box, nullptr) << "no message box appeared";
  EXPECT_EQ(box_text(box), webview2_missing_message());
  wchar_t title[64] = {};
  GetWindowTextW(box, title, 64);
  EXPECT_STREQ(title, L"Plinkmoor");

  // The first instance holds the guard while its box is up.
  TempFolder elsewhere;
  ProgramRun second(program_path(), elsewhere.path);
  const auto second_code = second.wait(30s);
  ASSERT_TRUE(second_code.has_value()) << "the second launch did not end";
  EXPECT_EQ(*second_code, 0u);
  EXPECT_EQ(read_text(second.error_file), "");
  EXPECT_TRUE(IsWindow(box));

  // Dismissed, the box leaves the program running in the tray, with its
  // sounds; the next opening (a second launch) says it again.
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_FALSE(first.wait(3s).has_value()) << "the program ended without its window";
  EXPECT_EQ(find_message_box(first.process.dwProcessId, 1s), nullptr) << "a box stayed up";
  ProgramRun again(program_path(), elsewhere.path);
  ASSERT_TRUE(again.wait(30s).has_value()) << "the second launch did not end";
  const HWND next = find_message_box(first.process.dwProcessId, 30s);
  ASSERT_NE(next, nullptr) << "opening the window again said nothing";
  EXPECT_EQ(box_text(next), webview2_missing_message());
  EXPECT_FALSE(first.wait(0ms).has_value());
}
