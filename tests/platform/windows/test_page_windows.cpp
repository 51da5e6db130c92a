// The WebView2 host's own part of the page: its origins and the script
// interface pointed at its channel. The page and channel rules themselves are
// portable and tested natively.

#include <gtest/gtest.h>

#include "embedded/resources.h"
#include "window/windows/page_windows.h"

TEST(WebViewPage, TheOriginsAreSecureLocalHosts) {
  EXPECT_EQ(WINDOWS_ORIGINS.page, "https://plinkmoor.localhost");
  EXPECT_EQ(WINDOWS_ORIGINS.channel, "https://ipc.localhost");
  EXPECT_FALSE(is_within_origin(std::string(WINDOWS_ORIGINS.channel) + "/get_state", WINDOWS_ORIGINS.page));
}

TEST(WebViewPage, TheScriptInterfaceCallsTheWindowsChannel) {
  const auto shared = resource_bytes("shell-interface.js");
  ASSERT_FALSE(shared.empty());
  const auto script =
      webview2_shell_script(std::string_view(reinterpret_cast<const char*>(shared.data()), shared.size()));
  ASSERT_TRUE(script) << script.error;
  EXPECT_NE(script->find("'https://ipc.localhost/'"), std::string::npos);
  EXPECT_EQ(script->find("ipc://"), std::string::npos);
  EXPECT_FALSE(webview2_shell_script("const channel = 'elsewhere';"));
  EXPECT_FALSE(resource_bytes("webview2-events.js").empty());
}
