/*
 * Writes, removes and reads one string value under the current user's Run key, turning Windows
 * error codes into text. A missing value is an ordinary state: removing it succeeds and reading it
 * gives an empty optional.
 */
#include "shell/windows/login_item_windows.h"

#include <windows.h>

#include "platform/files.h"
#include "platform/windows/last_error.h"
#include "vocabulary/config.h"

namespace {

constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t value_name[] = L"Plinkmoor";

Status fail_with(LSTATUS code) { return Status::fail(os_error_text(static_cast<int>(code))); }

}  // namespace

Status enable_login_item(const std::filesystem::path& program) {
  // Quoted: an unquoted path with spaces ("C:\Program Files\...") would make
  // the shell try to start "C:\Program" first.
  const std::wstring command = L"\"" + program.wstring() + L"\" " +
                               std::wstring(config::background_argument.begin(), config::background_argument.end());
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return fail_with(status);
  // The size is in bytes and counts the terminator: a command of 10 characters is passed as 11 * 2
  // = 22 bytes.
  status = RegSetValueExW(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                          static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  // Closed before the status is looked at, so a failed write does not leak the handle.
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return fail_with(status);
  return success();
}

Status disable_login_item() {
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, value_name);
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return success();
  return fail_with(status);
}

Result<std::optional<std::wstring>> read_login_item() {
  using Answer = Result<std::optional<std::wstring>>;
  DWORD bytes = 0;
  // Without a buffer this call only reports the size in bytes, which the second call needs.
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, run_key, value_name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return Answer::ok(std::nullopt);
  if (status != ERROR_SUCCESS) return Answer::fail(os_error_text(static_cast<int>(status)));
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  status = RegGetValueW(HKEY_CURRENT_USER, run_key, value_name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes);
  if (status != ERROR_SUCCESS) return Answer::fail(os_error_text(static_cast<int>(status)));
  // The reported size includes the terminator, so the string is cut at the first null: 6 bytes for
  // "ab" make 3 characters, cut to 2.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return Answer::ok(value);
}
