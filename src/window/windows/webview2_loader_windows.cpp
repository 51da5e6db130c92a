/*
 * Loads WebView2Loader.dll at run time, looks up its two entry points and uses one of them to ask
 * for the installed runtime's version. load_webview2_loader has to succeed first, because
 * webview2_runtime_version calls through the pointer without testing it.
 */
#include "window/windows/webview2_loader_windows.h"

#include <objbase.h>

#include "platform/files.h"
#include "platform/windows/last_error.h"
#include "platform/windows/wide.h"

Result<WebView2Loader> load_webview2_loader(const std::wstring& folder) {
  using Answer = Result<WebView2Loader>;
  const std::wstring path = folder + L"\\WebView2Loader.dll";
  // A full path and no search: a DLL planted elsewhere is never picked up.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr)
    return Answer::fail("WebView2Loader.dll could not be loaded from " + narrow(folder) + ": " + last_error_text());
  WebView2Loader loader;
  loader.create_environment = reinterpret_cast<decltype(loader.create_environment)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader.runtime_version = reinterpret_cast<decltype(loader.runtime_version)>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  // Both or neither: a loader that is handed out has two usable pointers, so callers need not test
  // them.
  if (loader.create_environment == nullptr || loader.runtime_version == nullptr)
    return Answer::fail("WebView2Loader.dll lacks the functions Plinkmoor needs.");
  return Answer::ok(loader);  // the module stays loaded for the life of the process
}

Result<std::string> webview2_runtime_version(const WebView2Loader& loader) {
  LPWSTR version = nullptr;
  // A null browser folder asks about the installed runtime, not one shipped in a fixed folder.
  const HRESULT hr = loader.runtime_version(nullptr, &version);
  // No runtime: either a failure (file not found) or success with no version.
  const bool found = SUCCEEDED(hr) && version != nullptr;
  // The returned string belongs to the caller, so it is taken over before the early return below.
  std::string text = take_co_string(version);
  if (!found) return Result<std::string>::fail(WEBVIEW2_RUNTIME_MISSING);
  return Result<std::string>::ok(std::move(text));
}

std::wstring webview2_missing_message() {
  return L"Plinkmoor shows its window with the Microsoft Edge WebView2 Runtime, which is not installed on "
         L"this computer.\n\nInstall the Evergreen WebView2 Runtime from Microsoft "
         L"(https://developer.microsoft.com/microsoft-edge/webview2/) and start Plinkmoor again.";
}
