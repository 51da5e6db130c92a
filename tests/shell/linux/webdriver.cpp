/*
 * Drives a page over the WebDriver protocol: it spawns WebKitWebDriver on a loopback port and
 * sends it JSON commands over HTTP. A driver either has the program launched for it (the
 * constructor) or joins a given target (attach); both go through start_driver and then open a
 * session, whose id goes into the path of the later commands. Each command is one blocking
 * request, which returns the answer's "value" or throws. The destructor undoes this in turn:
 * session, HTTP client, process.
 */
#include "shell/linux/webdriver.h"

#include <stdexcept>
#include <vector>

using nlohmann::json;

// Binding to port 0 makes the kernel pick an unused port, which is read back from the bound
// socket; closing the socket then frees it for the driver to listen on.
guint16 free_loopback_port() {
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_socket_bind(socket, address, FALSE, nullptr);
  GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
  const guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_object_unref(address);
  g_object_unref(loopback);
  g_socket_close(socket, nullptr);
  g_object_unref(socket);
  return port;
}

WebDriver::WebDriver(const DesktopSession& session, const std::string& name,
                     const std::vector<std::string>& arguments) {
  stderr_file_ = session.root.path / (name + ".stderr");
  GSubprocessLauncher* launcher = session.launcher(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
  g_subprocess_launcher_setenv(launcher, "PLINKMOOR_TEST_AUTOMATION", "1", TRUE);
  // The program inherits the driver's standard error.
  g_subprocess_launcher_set_stderr_file_path(launcher, stderr_file_.c_str());
  start_driver(session, launcher, "");

  // The driver launches the program itself, from this binary and these arguments, when the session
  // is created. The script timeout is in milliseconds: at 60 s it ends a stuck script before the
  // HTTP client's 120 s run out, so the caller gets the driver's own error.
  const json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions", {{"binary", program_path().string()}, {"args", arguments}}},
          {"timeouts", {{"script", 60000}}}}}}}};
  const json created = request("POST", "/session", &capabilities);
  session_id_ = created.at("sessionId").get<std::string>();
}

std::unique_ptr<WebDriver> WebDriver::attach(const DesktopSession& session, const std::string& target) {
  std::unique_ptr<WebDriver> driver(new WebDriver);
  GSubprocessLauncher* launcher = session.launcher(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  // No binary is named in the capabilities here, as the target is passed to the driver on its
  // command line.
  driver->start_driver(session, launcher, "--target=" + target);
  const json capabilities = {{"capabilities", {{"alwaysMatch", {{"timeouts", {{"script", 60000}}}}}}}};
  const json created = driver->request("POST", "/session", &capabilities);
  driver->session_id_ = created.at("sessionId").get<std::string>();
  return driver;
}

// Takes over the caller's reference to the launcher and drops it whether or not the spawn
// succeeds. It must run before any other request, since it sets base_ and http_.
void WebDriver::start_driver(const DesktopSession&, GSubprocessLauncher* launcher, const std::string& extra_argument) {
  const guint16 port = free_loopback_port();
  base_ = "http://127.0.0.1:" + std::to_string(port);
  const std::string port_flag = "--port=" + std::to_string(port);
  std::vector<const char*> argv = {"WebKitWebDriver", port_flag.c_str()};
  if (!extra_argument.empty()) argv.push_back(extra_argument.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  driver_ = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  g_object_unref(launcher);
  if (driver_ == nullptr) throw std::runtime_error(std::string("WebKitWebDriver: ") + error->message);

  http_ = soup_session_new_with_options("timeout", 120, nullptr);
  const bool ready = eventually(
      [this] {
        // Until the driver listens, the connection is refused and request throws, which here only
        // means trying again.
        try {
          request("GET", "/status", nullptr);
          return true;
        } catch (const std::exception&) {
          return false;
        }
      },
      std::chrono::seconds(20));
  if (!ready) throw std::runtime_error("WebKitWebDriver did not start");
}

WebDriver::~WebDriver() {
  try {
    // Needs http_ and the driver process still alive, so it comes first. The id is empty if no
    // session was created.
    if (!session_id_.empty()) request("DELETE", "/session/" + session_id_, nullptr);
  } catch (const std::exception&) {
    // The program may already be gone; the driver goes next anyway.
  }
  if (http_ != nullptr) g_object_unref(http_);
  if (driver_ != nullptr) {
    g_subprocess_force_exit(driver_);
    // Reaps the killed process, so none outlives this object.
    g_subprocess_wait(driver_, nullptr, nullptr);
    g_object_unref(driver_);
  }
}

json WebDriver::request(const char* method, const std::string& path, const json* body) {
  SoupMessage* message = soup_message_new(method, (base_ + path).c_str());
  if (body != nullptr) {
    const std::string text = body->dump();
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    soup_message_set_request_body_from_bytes(message, "application/json", bytes);
    g_bytes_unref(bytes);
  }
  GError* error = nullptr;
  GBytes* answer = soup_session_send_and_read(http_, message, nullptr, &error);
  const guint status = soup_message_get_status(message);
  g_object_unref(message);
  // Only a failed exchange gives no answer; an HTTP error status still comes with a body, handled
  // below.
  if (answer == nullptr) {
    const std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("WebDriver " + path + ": " + text);
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
  const std::string text(data, size);
  g_bytes_unref(answer);
  // With exceptions off, malformed JSON gives a discarded value, so the error thrown below can
  // quote the raw text.
  const json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("value"))
    throw std::runtime_error("WebDriver " + path + " answered " + std::to_string(status) + ": " + text);
  // On failure the protocol puts the error's details in "value" too.
  if (status != 200) throw std::runtime_error("WebDriver " + path + ": " + parsed["value"].dump());
  return parsed["value"];
}

// Runs body as an asynchronous script and returns what it passes to done. The driver appends its
// callback after args: with one argument, that is arguments[0] and the callback is arguments[1].
json WebDriver::run(const std::string& body, const json& args) {
  const json call = {{"script", "const done = arguments[arguments.length - 1];\n" + body}, {"args", args}};
  return request("POST", "/session/" + session_id_ + "/execute/async", &call);
}

// An index picks a child frame of the current one; without one, null returns to the top-level
// page.
void WebDriver::switch_to_frame(std::optional<int> index) {
  const json call = {{"id", index ? json(*index) : json(nullptr)}};
  request("POST", "/session/" + session_id_ + "/frame", &call);
}

std::string WebDriver::screenshot() {
  const json encoded = request("GET", "/session/" + session_id_ + "/screenshot", nullptr);
  gsize size = 0;
  guchar* bytes = g_base64_decode(encoded.get<std::string>().c_str(), &size);
  // PNG data holds zero bytes, so the decoded length must be given.
  std::string png(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);
  return png;
}

std::string WebDriver::program_stderr() const { return read_text(stderr_file_); }
