/*
 * Reads the user SID from a process's access token and can write it as text. Both lookups share
 * one token reader; the process handle stays with the caller, which closes it if it opened it.
 */
#include "platform/windows/user_sid_windows.h"

#include <sddl.h>

#include "platform/windows/last_error.h"

namespace {

Result<UserSid> token_user(HANDLE process) {
  using Outcome = Result<UserSid>;
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token))
    return Outcome::fail("could not open a process's token: " + last_error_text());
  UserSid user;
  DWORD size = 0;
  // This first call is expected to fail; it only reports the buffer size needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  user.token_user.resize(size);
  const bool read = size > 0 && GetTokenInformation(token, TokenUser, user.token_user.data(), size, &size);
  // Taken before CloseHandle, which could overwrite the thread's last error.
  const std::string error = read ? std::string() : last_error_text();
  CloseHandle(token);
  if (!read) return Outcome::fail("could not read a process's user: " + error);
  // Moved, not copied: the SID pointer inside TOKEN_USER points into this same buffer.
  return Outcome::ok(std::move(user));
}

}  // namespace

Result<UserSid> current_user_sid() { return token_user(GetCurrentProcess()); }

Result<UserSid> process_user_sid(DWORD process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr)
    return Result<UserSid>::fail("could not open process " + std::to_string(process_id) + ": " + last_error_text());
  auto user = token_user(process);
  CloseHandle(process);
  return user;
}

Result<std::string> sid_text(PSID sid) {
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text))
    return Result<std::string>::fail("could not write a SID: " + last_error_text());
  std::string out(text);
  // The system allocated the string, and LocalFree is its required release.
  LocalFree(text);
  return Result<std::string>::ok(std::move(out));
}
