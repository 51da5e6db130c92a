/*
 * Swaps the channel address in the shared script for the WebView2 one, refusing a script where it
 * is missing or repeated.
 */
#include "window/windows/page_windows.h"

namespace {

// The channel exactly as the shared script names it for WebKitGTK.
constexpr std::string_view SHARED_CHANNEL = "'ipc://localhost/'";

}  // namespace

Result<std::string> webview2_shell_script(std::string_view shell_interface_js) {
  std::string script(shell_interface_js);
  const size_t at = script.find(SHARED_CHANNEL);
  if (at == std::string::npos || script.find(SHARED_CHANNEL, at + 1) != std::string::npos)
    return Result<std::string>::fail("the page's script interface does not name its command channel once");
  // The match includes its quotes and final slash, so both are put back around the origin.
  script.replace(at, SHARED_CHANNEL.size(), "'" + std::string(WINDOWS_ORIGINS.channel) + "/'");
  return Result<std::string>::ok(std::move(script));
}
