/*
 * Makes the first process to create a named mutex the running instance and passes later launches
 * on to it. The first then opens a message-only window whose user data points at its
 * InstanceGuard. A later launch finds that window by class name, packs its folder and arguments
 * into one block and sends it with WM_COPYDATA; the window procedure unpacks the block and calls
 * on_second_launch. Both sides build the mutex and class names from the same key.
 */
#include "shell/windows/single_instance_windows.h"

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/windows/last_error.h"
#include "platform/windows/wide.h"

// The window keeps a plain pointer to this object, so the guard must outlive the window.
struct InstanceGuard {
  HANDLE mutex = nullptr;
  HWND window = nullptr;
  std::wstring window_class;
  InstanceHandler on_second_launch;

  ~InstanceGuard() {
    // A class cannot be unregistered while a window of it exists, so the window goes first.
    // DestroyWindow works only on the thread that created the window, so the last reference must
    // be dropped there.
    if (window) DestroyWindow(window);
    if (!window_class.empty()) UnregisterClassW(window_class.c_str(), GetModuleHandleW(nullptr));
    if (mutex) CloseHandle(mutex);
  }
};

namespace {

// Marks our WM_COPYDATA so that stray copies from other programs are ignored.
constexpr ULONG_PTR hand_over_tag = 0x504C4B31;  // "PLK1"

// Hand-over payload: UTF-16, the working directory then each argument, each
// ended by a NUL.
std::wstring pack(const std::wstring& folder, const std::vector<std::wstring>& arguments) {
  std::wstring out = folder;
  out.push_back(L'\0');
  for (const auto& argument : arguments) {
    out += argument;
    out.push_back(L'\0');
  }
  return out;
}

// Each NUL ends a piece, so empty arguments survive. Folder C:\a with the arguments x and an empty
// one packs to 8 characters; pieces start at 0, 5 and 7, then start reaches 8 and the loop ends.
// Without data, folder is left as it was.
std::vector<std::string> unpack(std::wstring_view data, std::string& folder) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find(L'\0', start);
    if (end == std::wstring_view::npos) end = data.size();
    parts.push_back(narrow(data.substr(start, end - start)));
    start = end + 1;
  }
  if (parts.empty()) return parts;
  folder = parts.front();
  parts.erase(parts.begin());
  return parts;
}

LRESULT CALLBACK instance_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // This message arrives inside CreateWindowExW, so the pointer is in place before a hand-over
    // can be handled.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (message == WM_COPYDATA) {
    auto* guard = reinterpret_cast<InstanceGuard*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (guard == nullptr || copy == nullptr || copy->dwData != hand_over_tag) return FALSE;
    // cbData counts bytes, hence the division. The block is valid only while this message is
    // handled; unpack copies the text out.
    const std::wstring_view data(static_cast<const wchar_t*>(copy->lpData), copy->cbData / sizeof(wchar_t));
    try {  // nothing may unwind through the window procedure
      std::string folder;
      auto arguments = unpack(data, folder);
      if (guard->on_second_launch) guard->on_second_launch(std::move(arguments), std::move(folder));
    } catch (...) {
    }
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

std::wstring current_folder() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, folder.data());
  // The first call counts the ending NUL and the second does not: 5 and 4 for C:\a. The resize
  // drops the extra character.
  folder.resize(length);
  return folder;
}

std::vector<std::wstring> own_arguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  if (LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments.emplace_back(list[i]);
    LocalFree(list);
  }
  return arguments;
}

// The first instance creates its window just after its mutex; a launch that
// lands in between waits for the window rather than opening a second instance.
HWND find_running_instance(const std::wstring& window_class) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    if (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, window_class.c_str(), nullptr)) return window;
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void hand_over(const std::wstring& window_class) {
  HWND running = find_running_instance(window_class);
  if (running == nullptr) return;  // still starting or gone: nothing to hand over to
  DWORD process = 0;
  GetWindowThreadProcessId(running, &process);
  // A launch is the foreground process; pass that right on so the running
  // instance may bring its window to the front.
  AllowSetForegroundWindow(process);
  const std::wstring payload = pack(current_folder(), own_arguments());
  COPYDATASTRUCT copy{};
  copy.dwData = hand_over_tag;
  copy.cbData = static_cast<DWORD>(payload.size() * sizeof(wchar_t));
  copy.lpData = const_cast<wchar_t*>(payload.data());
  DWORD_PTR ignored = 0;
  // Waits until the other side's handler returns, at most five seconds. copy only points at
  // payload, which therefore has to live through the call.
  SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, 5000, &ignored);
}

}  // namespace

Result<InstanceClaim> claim_single_instance(std::string_view key, InstanceHandler on_second_launch) {
  using Answer = Result<InstanceClaim>;
  const std::wstring name = widen(key);
  const std::wstring window_class = name + L".instance";
  // "Local\": one instance per logon session, as each user has their own tray.
  const std::wstring mutex_name = L"Local\\" + name + L".instance";

  auto guard = std::make_shared<InstanceGuard>();
  guard->mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  // An existing mutex also yields a valid handle; only the last error tells the cases apart, so it
  // is read before another call can replace it.
  const DWORD created = GetLastError();
  if (guard->mutex == nullptr) return Answer::fail(os_error_text(static_cast<int>(created)));
  if (created == ERROR_ALREADY_EXISTS) {
    hand_over(window_class);
    return Answer::ok(InstanceClaim{nullptr, true});
  }

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = instance_window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = window_class.c_str();
  if (!RegisterClassExW(&wc)) return Answer::fail(last_error_text());
  // Set only once registration has succeeded, so the destructor never unregisters a class this
  // claim did not register.
  guard->window_class = window_class;
  guard->on_second_launch = std::move(on_second_launch);
  guard->window = CreateWindowExW(0, window_class.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), guard.get());
  if (guard->window == nullptr) return Answer::fail(last_error_text());
  return Answer::ok(InstanceClaim{std::move(guard), false});
}
