// Desktop services on Linux: the URL opener (GIO) and the login item (an XDG
// autostart entry).

#include <unistd.h>
#include <cerrno>
#include <climits>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/files.h"
#include "settings/file_save.h"
#include "shell/linux/desktop_linux.h"
#include "vocabulary/config.h"

namespace {

Result<std::string> own_executable() {
  std::string path(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return Result<std::string>::fail(os_error_text(errno));
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return installed_executable(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

Status open_url_linux(std::string_view url) {
  GdkDisplay* display = gdk_display_get_default();
  // A launch context lets the browser take the focus (startup notification).
  GAppLaunchContext* context =
      display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
  GError* error = nullptr;
  const gboolean opened = g_app_info_launch_default_for_uri(std::string(url).c_str(), context, &error);
  if (context != nullptr) g_object_unref(context);
  if (opened) return success();
  std::string text = error != nullptr ? error->message : "The web browser could not be started.";
  if (error != nullptr) g_error_free(error);
  return Status::fail(text);
}

Result<std::string> installed_executable(const std::string& running) {
  // The kernel marks a program file that was removed or replaced while it
  // runs (a package upgrade); the new file at the same path is the one to start.
  constexpr std::string_view deleted = " (deleted)";
  if (!running.ends_with(deleted)) return Result<std::string>::ok(running);
  const std::string path = running.substr(0, running.size() - deleted.size());
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) return Result<std::string>::ok(path);
  return Result<std::string>::fail("Plinkmoor's program file " + path +
                                   " is gone (removed or moved while running); start Plinkmoor again, then turn on "
                                   "launch at login.");
}

std::string desktop_exec_value(const std::string& executable) {
  // Quoting rule first: inside double quotes, " ` $ and \ take a backslash;
  // a literal % is %% (field codes).
  std::string quoted = "\"";
  for (const char c : executable) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // Then the string-value escapes, which readers undo first.
  return desktop_string_value(quoted);
}

std::string desktop_string_value(const std::string& text) {
  std::string value;
  for (const char c : text) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

std::filesystem::path autostart_entry_path(std::string_view identifier) {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart" / (std::string(identifier) + ".desktop");
}

Status set_autostart(bool enable, std::string_view identifier, std::string_view name) {
  const std::filesystem::path entry = autostart_entry_path(identifier);
  if (!enable) {
    std::error_code error;
    std::filesystem::remove(entry, error);
    if (error) return Status::fail(os_error_text(error.value()));
    return success();
  }
  const auto executable = own_executable();
  if (!executable) return Status::fail(executable.error);
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + std::string(name) + "\n";
  text += "Comment=Keyboard sounds in every application\n";
  text += "Exec=" + desktop_exec_value(*executable) + " " + std::string(config::background_argument) + "\n";
  // A program uninstalled without turning this off leaves the entry behind;
  // desktops skip an entry whose TryExec file is gone.
  text += "TryExec=" + desktop_string_value(*executable) + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return save_file(entry, text);
}
