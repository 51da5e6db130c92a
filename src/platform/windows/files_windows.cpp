#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/windows/last_error.h"
#include "platform/windows/wide.h"

std::string os_error_text(int code) {
  wchar_t* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0 && message != nullptr) {
    text = narrow(std::wstring_view(message, length));
    LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  } else {
    text = "Unknown error";
  }
  return text + " (os error " + std::to_string(code) + ")";
}

// Walks down from the root so that failures carry Win32 codes (the standard
// library's filesystem reports errno values here).
Status create_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return success();
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (partial == partial.root_name() || partial == partial.root_path()) continue;
    if (CreateDirectoryW(partial.c_str(), nullptr)) continue;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
      const DWORD attributes = GetFileAttributesW(partial.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    }
    return Status::fail(os_error_text(static_cast<int>(code)));
  }
  return success();
}

Status write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // CREATE_NEW fails on anything already there, a link included.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Status::fail(last_error_text());
  size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1u << 30));
    DWORD n = 0;
    const BOOL wrote = WriteFile(file, bytes.data() + written, chunk, &n, nullptr);
    if (!wrote || n == 0) {
      const Status failed = Status::fail(wrote ? "failed to write whole buffer" : last_error_text());
      CloseHandle(file);
      DeleteFileW(path.c_str());  // a partial file is no use to anyone
      return failed;
    }
    written += n;
  }
  if (!CloseHandle(file)) {
    const Status failed = Status::fail(last_error_text());
    DeleteFileW(path.c_str());
    return failed;
  }
  return success();
}

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit) {
  using Read = Result<std::string>;
  // A folder cannot be opened this way (that needs backup semantics); a pipe
  // or device can, and is refused by its type before anything is read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Read::fail(last_error_text());
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return Read::fail("not a regular file");
  }
  if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > limit) {
    CloseHandle(file);
    return Read::fail("larger than " + std::to_string(limit) + " bytes");
  }
  // One byte more than the size on record shows a file that grew meanwhile.
  std::string text(static_cast<size_t>(size.QuadPart) + 1, '\0');
  size_t filled = 0;
  while (filled < text.size()) {
    DWORD n = 0;
    if (!ReadFile(file, text.data() + filled, static_cast<DWORD>(text.size() - filled), &n, nullptr)) {
      const int code = static_cast<int>(GetLastError());
      CloseHandle(file);
      return Read::fail(os_error_text(code));
    }
    if (n == 0) break;
    filled += n;
  }
  CloseHandle(file);
  if (filled > limit) return Read::fail("larger than " + std::to_string(limit) + " bytes");
  text.resize(filled);
  return Read::ok(std::move(text));
}

#ifndef FILE_RENAME_FLAG_REPLACE_IF_EXISTS
#define FILE_RENAME_FLAG_REPLACE_IF_EXISTS 0x00000001
#endif
#ifndef FILE_RENAME_FLAG_POSIX_SEMANTICS
#define FILE_RENAME_FLAG_POSIX_SEMANTICS 0x00000002
#endif
// FileRenameInfoEx is missing from older SDK headers.
constexpr FILE_INFO_BY_HANDLE_CLASS file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Renaming by handle with POSIX semantics replaces a target that another
// process holds open, where MoveFileExW reports access denied.
Status rename_by_handle(const std::filesystem::path& from, const std::filesystem::path& to) {
  HANDLE file = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Status::fail(last_error_text());
  const std::wstring target = to.wstring();
  const size_t name_bytes = target.size() * sizeof(wchar_t);
  std::string buffer(sizeof(FILE_RENAME_INFO) + name_bytes, '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The Ex class reads the union as a flags word.
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, target.data(), name_bytes);
  const BOOL ok = SetFileInformationByHandle(file, file_rename_info_ex, info, static_cast<DWORD>(buffer.size()));
  const int code = ok ? 0 : static_cast<int>(GetLastError());
  CloseHandle(file);
  if (!ok) return Status::fail(os_error_text(code));
  return success();
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return success();
  const DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED) return rename_by_handle(from, to);
  return Status::fail(os_error_text(static_cast<int>(code)));
}

Result<FoundFile> find_file(const std::filesystem::path& path) {
  using Found = Result<FoundFile>;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Found::ok({FileKind::missing, path});
    return Found::fail(os_error_text(static_cast<int>(code)));
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return Found::ok({attributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::other : FileKind::regular, path});
  // A link: opened through (backup semantics also opens a folder), its type
  // asked of the handle, and its final path taken as the file to replace. A
  // link whose target is missing is not followed here: nothing is created
  // through it.
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Found::ok({FileKind::other, path});
  BY_HANDLE_FILE_INFORMATION info{};
  const bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                       !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
  if (length >= final_path.size()) {
    final_path.resize(length);
    length = GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
  }
  const DWORD code = length == 0 ? GetLastError() : 0;
  CloseHandle(file);
  if (!regular) return Found::ok({FileKind::other, path});
  if (length == 0 || length >= final_path.size()) return Found::fail(os_error_text(static_cast<int>(code)));
  final_path.resize(length);
  return Found::ok({FileKind::regular, std::filesystem::path(final_path)});
}

Status copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Removed first, so a link there is replaced rather than written through.
  if (!DeleteFileW(to.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return Status::fail(last_error_text());
  if (CopyFileW(from.c_str(), to.c_str(), TRUE)) return success();
  const DWORD code = GetLastError();
  if (code != ERROR_FILE_EXISTS) DeleteFileW(to.c_str());
  return Status::fail(os_error_text(static_cast<int>(code)));
}

std::optional<std::filesystem::path> environment_path(const char* name) {
  const std::wstring wide_name = widen(name);
  const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) {
    // Zero is also the answer for a variable set to nothing.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::filesystem::path();
  }
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
  value.resize(length);
  return std::filesystem::path(value);
}

Result<std::filesystem::path> user_config_root() {
  wchar_t* folder = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  if (FAILED(hr)) {
    if (folder != nullptr) CoTaskMemFree(folder);
    return Result<std::filesystem::path>::fail(os_error_text(static_cast<int>(hr)));
  }
  std::filesystem::path result(folder);
  CoTaskMemFree(folder);
  return Result<std::filesystem::path>::ok(result);
}
