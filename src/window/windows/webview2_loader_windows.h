#pragma once
// The WebView2 loader, WebView2Loader.dll from the Microsoft.Web.WebView2
// package, shipped beside plinkmoor.exe and loaded at run time. Its static
// form is an MSVC library that mingw-w64 cannot link (it needs the MSVC
// runtime), and linking its import library would stop the program before
// main when the DLL is missing, with no message of ours.

#include <windows.h>

#include <string>

#include "vocabulary/result.h"

struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

struct WebView2Loader {
  HRESULT(STDAPICALLTYPE* create_environment)
  (PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) = nullptr;
  HRESULT(STDAPICALLTYPE* runtime_version)(PCWSTR browser_folder, LPWSTR* version) = nullptr;
};

inline constexpr const char* WEBVIEW2_RUNTIME_MISSING = "The Microsoft Edge WebView2 Runtime is not installed.";

// Loads WebView2Loader.dll from `folder` only (never from the search path).
Result<WebView2Loader> load_webview2_loader(const std::wstring& folder);

// The installed runtime's version, or WEBVIEW2_RUNTIME_MISSING.
Result<std::string> webview2_runtime_version(const WebView2Loader& loader);

// The message box text that tells the user what to install.
std::wstring webview2_missing_message();
