#pragma once
// The page in Microsoft Edge WebView2: the environment with the program's
// browser arguments, the controller filling the main window, the embedded
// page and the command channel served through WebResourceRequested, the
// shell's script interface injected before the page's scripts, and events
// posted to the page. Everything here runs on the main thread.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vocabulary/result.h"
#include "window/windows/page_windows.h"
#include "window/windows/webview2_loader_windows.h"

struct WebViewOptions {
  std::wstring user_data_folder;
  std::string browser_arguments;
  PageRules rules;
  std::string shell_script;   // the shell's script interface, for WebView2
  std::string events_script;  // hands posted events to the script interface
  // The web view could not be created or its browser process ended: the
  // program cannot show its page.
  std::function<void(const std::string& description)> on_failure;
};

struct WebViewHost;

// Starts creating the web view inside `parent`; it finishes on the message loop.
Result<std::shared_ptr<WebViewHost>> start_webview(const WebView2Loader& loader, HWND parent, WebViewOptions options);

// Fits the page to the parent's client area.
void resize_webview(WebViewHost& host, const RECT& client);

// Gives the page the keyboard.
void focus_webview(WebViewHost& host);

// Closes the controller and lets go of the view and the environment, so the
// browser processes end once nothing else holds them. The host stays, empty.
void close_webview(WebViewHost& host);

// Posts {event, payload} to the page; dropped while the page is not there yet.
void post_page_event(WebViewHost& host, std::string_view event, const std::string& payload_json);
