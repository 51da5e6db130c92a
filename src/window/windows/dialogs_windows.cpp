/*
 * Shows the system's save and folder dialogs and turns the user's choice into a file system path.
 * Both functions create a dialog object, set it up and hand it to chosen_path, which blocks until
 * it closes. Cancelling and failing look the same to the caller: no path.
 */
#include "window/windows/dialogs_windows.h"

#include <shobjidl.h>

#include "platform/windows/com_ref.h"

namespace {

std::optional<std::filesystem::path> chosen_path(IFileDialog* dialog, HWND owner) {
  // Cancelled: HRESULT_FROM_WIN32(ERROR_CANCELLED).
  if (FAILED(dialog->Show(owner))) return std::nullopt;
  ComRef<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put())) || !item) return std::nullopt;
  // The shell allocates this string; the path copies it before CoTaskMemFree releases it.
  LPWSTR name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr) return std::nullopt;
  std::filesystem::path path(name);
  CoTaskMemFree(name);
  return path;
}

}  // namespace

std::optional<std::filesystem::path> run_save_dialog(HWND owner, const SaveDialogRequest& request) {
  ComRef<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              dialog.put_void())))
    return std::nullopt;
  // The dialog's default options are read first so that the new flags add to them.
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOREADONLYRETURN);
  dialog->SetTitle(request.title.c_str());
  const COMDLG_FILTERSPEC filter{request.filter_name.c_str(), request.pattern.c_str()};
  dialog->SetFileTypes(1, &filter);
  // File type indexes count from 1, so this selects the only filter.
  dialog->SetFileTypeIndex(1);
  // A name typed without the extension gets it (L"*.x" -> L"x").
  const auto dot = request.pattern.rfind(L'.');
  if (dot != std::wstring::npos) dialog->SetDefaultExtension(request.pattern.c_str() + dot + 1);
  dialog->SetFileName(request.suggested_name.c_str());
  return chosen_path(dialog.get(), owner);
}

std::optional<std::filesystem::path> run_folder_dialog(HWND owner, const std::wstring& title) {
  ComRef<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              dialog.put_void())))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // FOS_PICKFOLDERS makes the open dialog choose folders; FOS_FORCEFILESYSTEM limits it to items
  // with the path chosen_path asks for.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(title.c_str());
  return chosen_path(dialog.get(), owner);
}
