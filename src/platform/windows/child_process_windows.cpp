// Children on Windows: CreateProcessW, and a thread per child that waits on
// its process handle. The child inherits the standard handles and nothing
// else: copies of them are the only handles on the inherit list.

#include <windows.h>

#include <cstdio>
#include <thread>

#include "platform/child_process.h"
#include "platform/thread_name.h"
#include "platform/windows/last_error.h"
#include "platform/windows/wide.h"

namespace {

// One argument as CommandLineToArgvW and the C runtime read it back:
// quoted when it holds a blank or a quote (or is empty); backslashes are
// doubled only before a quote, the closing one included.
std::wstring quoted_argument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// The program's own name is read up to the next quote, with no escapes
// (paths hold no quotes), so it is only ever quoted.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::wstring line = L"\"" + program.wstring() + L"\"";
  for (const std::string& argument : arguments) line += L" " + quoted_argument(widen(argument));
  return line;
}

ChildEnd describe(DWORD code) {
  if (code == 0) return {true, "exited with status 0"};
  // An exception the process did not handle ends it with its NTSTATUS, an
  // error-severity code (0xC0000005: an access violation).
  if ((code & 0xC0000000u) == 0xC0000000u) {
    char text[32];
    std::snprintf(text, sizeof text, "crashed (0x%08lX)", static_cast<unsigned long>(code));
    return {false, text};
  }
  return {false, "exited with status " + std::to_string(code)};
}

// Inheritable copies of this process's standard handles, for one child.
struct StandardHandles {
  HANDLE copies[3] = {nullptr, nullptr, nullptr};
  std::vector<HANDLE> listed;  // the valid copies, once each
  StandardHandles() {
    const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
      const HANDLE own = GetStdHandle(which[i]);
      if (own == nullptr || own == INVALID_HANDLE_VALUE) continue;
      if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copies[i], 0, TRUE, DUPLICATE_SAME_ACCESS))
        copies[i] = nullptr;
      if (copies[i] != nullptr) listed.push_back(copies[i]);
    }
  }
  ~StandardHandles() {
    for (HANDLE copy : copies)
      if (copy != nullptr) CloseHandle(copy);
  }
  StandardHandles(const StandardHandles&) = delete;
  StandardHandles& operator=(const StandardHandles&) = delete;
};

// A thread-attribute list naming the handles the child may inherit.
struct InheritList {
  std::vector<unsigned char> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  explicit InheritList(std::vector<HANDLE>& handles) {
    if (handles.empty()) return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage.resize(size);
    auto* candidate = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(candidate, 1, 0, &size)) return;
    if (!UpdateProcThreadAttribute(candidate, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(candidate);
      return;
    }
    list = candidate;
  }
  ~InheritList() {
    if (list != nullptr) DeleteProcThreadAttributeList(list);
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
};

}  // namespace

Result<long> start_child_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 std::function<void(ChildEnd)> ended) {
  StandardHandles standard;
  InheritList inherit(standard.listed);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  DWORD flags = 0;
  // Without the list the child would inherit every inheritable handle of
  // this process; it then gets none.
  const bool with_standard_handles = inherit.list != nullptr;
  if (with_standard_handles) {
    startup.lpAttributeList = inherit.list;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard.copies[0];
    startup.StartupInfo.hStdOutput = standard.copies[1];
    startup.StartupInfo.hStdError = standard.copies[2];
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  std::wstring line = command_line(program, arguments);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, with_standard_handles, flags, nullptr, nullptr,
                      &startup.StartupInfo, &process))
    return Result<long>::fail("could not start " + program.string() + ": " + last_error_text());
  CloseHandle(process.hThread);
  const long id = static_cast<long>(process.dwProcessId);
  try {
    std::thread([handle = process.hProcess, ended = std::move(ended)] {
      name_this_thread("child-watch");
      DWORD code = 0;
      const bool waited = WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(handle, &code);
      CloseHandle(handle);
      if (ended) ended(waited ? describe(code) : ChildEnd{false, "ended unseen"});
    }).detach();
  } catch (const std::system_error&) {
    // Without its watcher the child is still running; only its end goes unheard.
    CloseHandle(process.hProcess);
  }
  return Result<long>::ok(id);
}

std::string program_file_name(std::string_view stem) { return std::string(stem) + ".exe"; }

Result<std::filesystem::path> running_executable() {
  // Long paths exceed MAX_PATH; grow until the name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return Result<std::filesystem::path>::fail("could not find this program's file: " + last_error_text());
    if (length < buffer.size()) {
      buffer.resize(length);
      return Result<std::filesystem::path>::ok(std::filesystem::path(buffer));
    }
    buffer.resize(buffer.size() * 2);
  }
}
