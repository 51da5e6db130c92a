// The resident's shell on Linux: GTK 3's main loop (for the tray's menus),
// the tray and the desktop services. No window and no web engine live here.

#include <iostream>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "shell/linux/desktop_linux.h"
#include "shell/linux/tray_linux.h"
#include "shell/shell.h"

struct Shell {
  ShellConfig config;
  ShellHandlers handlers;
  int exit_status = 0;
};

namespace {

struct Pending {
  Shell* shell;
  std::function<void(Shell&)> task;
};

gboolean run_pending(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->task(*pending->shell);
  return G_SOURCE_REMOVE;
}

void drop_pending(gpointer data) { delete static_cast<Pending*>(data); }

}  // namespace

Result<int> run_shell(const ShellConfig& config, ShellHandlers handlers) {
  if (const auto missing = missing_handler(handlers))
    return Result<int>::fail("the shell has no " + std::string(*missing) + " handler");
  // The tray draws nothing with OpenGL, yet GDK looks for GLX when it opens
  // the display, which maps Mesa and LLVM into the process (26 MB PSS, 44 MB
  // RSS without a GPU). Only this process is told so: the variable is put
  // back before any thread or child starts, and the window's process keeps it
  // as the user set it.
  const char* user_gl = g_getenv("GDK_GL");
  const std::optional<std::string> saved_gl = user_gl != nullptr ? std::optional<std::string>(user_gl) : std::nullopt;
  g_setenv("GDK_GL", "disable", TRUE);
  // GTK would otherwise end the process on its own with no word of ours.
  const bool opened = gtk_init_check(nullptr, nullptr);
  if (saved_gl)
    g_setenv("GDK_GL", saved_gl->c_str(), TRUE);
  else
    g_unsetenv("GDK_GL");
  if (!opened) {
    const char* display = g_getenv("DISPLAY");
    return Result<int>::fail(display != nullptr && *display != '\0'
                                 ? "the display " + std::string(display) + " could not be opened"
                                 : std::string("no display is set (DISPLAY is empty)"));
  }
  // Lives until the process ends: other threads post tasks to it.
  auto* state = new Shell;
  state->config = config;
  state->handlers = std::move(handlers);
  if (const Status ready = state->handlers.startup(*state); !ready) return Result<int>::fail(ready.error);
  gtk_main();
  flush_linux_tray();
  return Result<int>::ok(state->exit_status);
}

void run_on_main_thread(Shell& shell, std::function<void(Shell&)> task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_pending, new Pending{&shell, std::move(task)},
                             drop_pending);
}

void run_after(Shell& shell, std::chrono::milliseconds delay, std::function<void(Shell&)> task) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_pending,
                     new Pending{&shell, std::move(task)}, drop_pending);
}

Status build_tray(Shell& shell, const TrayConfig& config) {
  LinuxTrayHandlers handlers;
  handlers.menu = [&shell](std::string_view id) { shell.handlers.tray_menu(shell, id); };
  handlers.icon = [&shell](const TrayIconEvent& event) { shell.handlers.tray_icon(shell, event); };
  return build_linux_tray(config, shell.config.identifier, std::move(handlers));
}

void set_tray_checked(Shell&, std::string_view id, bool checked) { set_linux_tray_checked(id, checked); }

void set_tray_submenu(Shell&, std::string_view id, const std::vector<MenuEntry>& entries) {
  set_linux_tray_submenu(id, entries);
}

void set_tray_tooltip(Shell&, std::string_view text) { set_linux_tray_tooltip(text); }

Status open_in_browser(Shell&, std::string_view url) { return open_url_linux(url); }

Status set_login_item(Shell& shell, bool enable) {
  return set_autostart(enable, shell.config.identifier, config::product_name);
}

void exit_shell(Shell& shell, int status) {
  shell.exit_status = status;
  remove_linux_tray();
  gtk_main_quit();
}
