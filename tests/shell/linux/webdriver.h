#pragma once
// The real program driven through WebKitGTK's WebDriver (WebKitWebDriver):
// the driver starts the program with automation allowed, and scripts run in
// the program's own page.

#include <libsoup/soup.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/linux/desktop_session.h"

// A TCP port on the loopback interface that nothing listens on just now.
guint16 free_loopback_port();

class WebDriver {
 public:
  // Starts the driver and a session; the driver starts the program with `arguments`.
  explicit WebDriver(const DesktopSession& session, const std::string& name = "program",
                     const std::vector<std::string>& arguments = {});
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // Starts the driver and a session on a program that is already running,
  // whose WEBKIT_INSPECTOR_SERVER is `target` ("127.0.0.1:port").
  static std::unique_ptr<WebDriver> attach(const DesktopSession& session, const std::string& target);

  // Runs `body` as an asynchronous script in the page: it ends by calling
  // done(value), and `value` comes back. A script error throws.
  nlohmann::json run(const std::string& body, const nlohmann::json& args = nlohmann::json::array());

  // Scripts run in the current document's frame number `index` from now on,
  // or in the top document again with nothing.
  void switch_to_frame(std::optional<int> index);

  // The page as a PNG image.
  std::string screenshot();

  // What the program (started by the driver) wrote to standard error.
  std::string program_stderr() const;

 private:
  WebDriver() = default;
  // Starts WebKitWebDriver with these arguments and waits until it answers.
  void start_driver(const DesktopSession& session, GSubprocessLauncher* launcher, const std::string& extra_argument);
  nlohmann::json request(const char* method, const std::string& path, const nlohmann::json* body);

  SoupSession* http_ = nullptr;
  GSubprocess* driver_ = nullptr;
  std::string base_;
  std::string session_id_;
  std::filesystem::path stderr_file_;
};
