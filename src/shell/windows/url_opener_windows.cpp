#include "shell/windows/url_opener_windows.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/files.h"
#include "platform/windows/last_error.h"
#include "platform/windows/wide.h"

Status open_url(std::string_view url) {
  const std::wstring address = widen(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // NO_UI: a failure comes back to the caller (and on to the page) instead of
  // as a shell message box. NOASYNC: the call may come from a thread that
  // ends soon after; the hand-over must be finished when it returns.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = address.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return success();
  return Status::fail(last_error_text());
}
