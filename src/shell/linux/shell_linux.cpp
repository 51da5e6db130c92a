// The shell on Linux: a GtkApplication (its D-Bus name is the single-instance
// guard), the main window with the page's web view, events into the page and
// the desktop services.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib defines Status as a macro; ours is the result type.
#undef Status

#include "shell/linux/shell_linux.h"
#include "shell/page_restarts.h"

struct Shell {
  ShellConfig config;
  ShellHandlers handlers;
  GtkApplication* app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool started = false;
  int exit_status = 0;
  std::string fatal;
  int width = 0;
  int height = 0;
  PageRestarts page_restarts;
  bool page_loaded = false;    // the view's page has finished loading
  bool page_released = false;  // released while hidden; the next show loads it again
  guint release_timer = 0;
};

namespace {

// Test builds let WebDriver drive the page when asked to by the environment.
bool automation_requested() {
#ifdef PLINKMOOR_TEST_HOOKS
  const char* value = std::getenv("PLINKMOOR_TEST_AUTOMATION");
  return value != nullptr && std::strcmp(value, "1") == 0;
#else
  return false;
#endif
}

// WebKit opens an unauthenticated local inspector listener when one of these
// variables asks for it; script run through it could call every command and
// read every key typed anywhere. Only WebDriver automation in test builds may
// use them, so everyone else has them removed before WebKit starts.
void clear_inspector_variables() {
  if (automation_requested()) return;
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (name.starts_with("WEBKIT_INSPECTOR") ||
        (name.starts_with("WEBKIT_") && name.find("REMOTE_INSPECTOR") != std::string_view::npos))
      names.emplace_back(name);
  }
  for (const std::string& name : names) g_unsetenv(name.c_str());
}

// How long the window stays hidden before its page may be released; test
// builds may shorten it.
guint release_delay_ms() {
#ifdef PLINKMOOR_TEST_HOOKS
  if (const char* value = std::getenv("PLINKMOOR_TEST_RELEASE_DELAY_MS"); value != nullptr && *value != '\0')
    return static_cast<guint>(std::strtoul(value, nullptr, 10));
#endif
  return config::page_release_delay_ms;
}

// An event on its way from any thread to the page, through the main loop.
struct PendingEvent {
  Shell* state;
  std::string event;
  std::string payload;
};

// --- the main window ------------------------------------------------------------

void window_event(Shell* state, const WindowEvent& event) { state->handlers.window_event(*state, event); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  window_event(static_cast<Shell*>(data), {WindowEvent::Kind::close_requested});
  return TRUE;  // the window is never destroyed by the user
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // GTK reports minimising as a state change, not as a resize; it is one here.
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
    window_event(static_cast<Shell*>(data), {WindowEvent::Kind::resized});
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* state = static_cast<Shell*>(data);
  if (event->width != state->width || event->height != state->height) {
    state->width = event->width;
    state->height = event->height;
    window_event(state, {WindowEvent::Kind::resized});
  }
  return FALSE;
}

// GTK's own view of whether the top-level has the keyboard focus; a hidden
// window has none, whatever focus event did or did not come.
void report_focus(Shell* state) {
  const bool active = gtk_widget_get_visible(state->window) && gtk_window_is_active(GTK_WINDOW(state->window));
  window_event(state, {WindowEvent::Kind::focus_changed, active});
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "ended by the program";
  }
  return "unknown reason";
}

std::string page_entry_uri(const Shell& state) {
  return std::string(LINUX_ORIGINS.page) + "/" + std::string(state.config.window.entry);
}

// The page's process is gone: the view shows nothing until the page loads again.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* state = static_cast<Shell*>(data);
  const bool reloading = allow_page_reload(state->page_restarts, std::chrono::steady_clock::now());
  std::cerr << page_ended_line(termination_reason(reason), reloading) << std::flush;
  if (reloading) {
    webkit_web_view_load_uri(view, page_entry_uri(*state).c_str());
    return;
  }
  // The view stays alive off screen, so nothing that still holds it breaks,
  // and events for the page are dropped from now on.
  state->view = nullptr;
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(state->window), GTK_WIDGET(view));
  GtkWidget* message = gtk_label_new(std::string(PAGE_GIVEN_UP_TEXT).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(message), 60);
  gtk_label_set_justify(GTK_LABEL(message), GTK_JUSTIFY_CENTER);
  gtk_container_add(GTK_CONTAINER(state->window), message);
  gtk_widget_show(message);
}

void on_active_changed(GObject*, GParamSpec*, gpointer data) { report_focus(static_cast<Shell*>(data)); }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<Shell*>(data);
  state->page_loaded = event == WEBKIT_LOAD_FINISHED;
}

// Creates the page's view inside the window and starts loading the page.
void attach_page(Shell* state) {
  PageOptions page;
  page.rules.origins = LINUX_ORIGINS;
  page.rules.content_security_policy =
      page_content_security_policy(state->config.content_security_policy_base, LINUX_ORIGINS.channel);
  page.rules.entry = state->config.window.entry;
  page.rules.command = [state](const CommandCall& call) { return state->handlers.command(*state, call); };
  page.automation = automation_requested();
  state->view = create_page_view(page);
  state->page_loaded = false;
  state->page_released = false;
  gtk_container_add(GTK_CONTAINER(state->window), GTK_WIDGET(state->view));
  gtk_widget_show(GTK_WIDGET(state->view));
  g_signal_connect(state->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), state);
  g_signal_connect(state->view, "load-changed", G_CALLBACK(on_load_changed), state);
  webkit_web_view_load_uri(state->view, page_entry_uri(*state).c_str());
}

void stop_release_timer(Shell* state) {
  if (state->release_timer != 0) g_source_remove(state->release_timer);
  state->release_timer = 0;
}

// Runs while the window stays hidden: releases the page once it has loaded
// (a web process ended while it starts takes WebKit down) and the product
// agrees; until then asks again every second.
gboolean on_release_due(gpointer data) {
  auto* state = static_cast<Shell*>(data);
  if (state->view == nullptr || gtk_widget_get_visible(state->window)) {
    state->release_timer = 0;
    return G_SOURCE_REMOVE;
  }
  if (!state->page_loaded || !state->handlers.page_releasable(*state)) {
    state->release_timer = g_timeout_add(1000, on_release_due, state);
    return G_SOURCE_REMOVE;
  }
  state->release_timer = 0;
  WebKitWebView* view = state->view;
  state->view = nullptr;  // events for the page are dropped from now on
  state->page_loaded = false;
  state->page_released = true;
  g_signal_handlers_disconnect_by_data(view, state);
  release_page_view(view);
  return G_SOURCE_REMOVE;
}

void on_hidden(GtkWidget*, gpointer data) {
  auto* state = static_cast<Shell*>(data);
  report_focus(state);
  stop_release_timer(state);
  if (state->view != nullptr) state->release_timer = g_timeout_add(release_delay_ms(), on_release_due, state);
}

Status build_window(Shell* state) {
  const config::WindowRecord& record = state->config.window;
  GtkWidget* window = gtk_application_window_new(state->app);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, std::string(record.title).c_str());
  gtk_window_set_default_size(w, record.width, record.height);
  GdkGeometry limits{};
  limits.min_width = record.min_width;
  limits.min_height = record.min_height;
  gtk_window_set_geometry_hints(w, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(w, record.centred ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(w, record.resizable);
  gtk_window_set_decorated(w, record.decorations);
  gtk_window_set_skip_taskbar_hint(w, !record.in_taskbar);
  std::string icon_error;
  if (GdkPixbuf* icon = decode_png(state->config.window_icon, icon_error)) {
    gtk_window_set_icon(w, icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  } else {
    return Status::fail("the application icon could not be decoded");
  }
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), state);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), state);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), state);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), state);
  g_signal_connect(window, "hide", G_CALLBACK(on_hidden), state);
  state->window = window;

  if (record.visible) {
    attach_page(state);
    gtk_widget_show(window);
    if (record.focused) focus_window(*state);
  } else {
    // Started hidden (at login): no page, and no web process, until the
    // window is first shown.
    state->page_released = true;
  }
  return success();
}

// --- the application -----------------------------------------------------------

int on_command_line(GApplication* app, GApplicationCommandLine* command_line, gpointer data) {
  auto* state = static_cast<Shell*>(data);
  if (g_application_command_line_get_is_remote(command_line)) {
    // Another launch handed over: it ends with the status answered here.
    int count = 0;
    gchar** given = g_application_command_line_get_arguments(command_line, &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.emplace_back(given[i]);
    g_strfreev(given);
    state->handlers.second_instance(*state, arguments);
    return 0;
  }
  if (state->started) return 0;
  state->started = true;
  // The program lives in the tray: it keeps running with no window shown.
  g_application_hold(app);
  Status ready = state->handlers.startup(*state);
  if (ready) ready = build_window(state);
  if (!ready) {
    state->fatal = ready.error;
    g_application_quit(app);
    return 1;
  }
  return 0;
}

// Registers on the session bus: the name is the single-instance guard, and
// when another Plinkmoor holds it this launch hands over to it. Any other
// owner fails the registration, which GApplication would report in its own
// words before ending the process.
Status register_application(GtkApplication* app, std::string_view identifier) {
  GError* error = nullptr;
  if (g_application_register(G_APPLICATION(app), nullptr, &error)) return success();
  std::string text = error != nullptr ? error->message : "the application could not register";
  if (error != nullptr) g_error_free(error);
  const std::string name(identifier);
  bool owned = false;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply != nullptr) {
      gboolean has_owner = FALSE;
      g_variant_get(reply, "(b)", &has_owner);
      owned = has_owner != FALSE;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  if (owned) return Status::fail("another program holds the name " + name);
  return Status::fail(text);
}

}  // namespace

Result<int> run_shell(const ShellConfig& config, ShellHandlers handlers, int argc, char** argv) {
  if (const auto missing = missing_handler(handlers))
    return Result<int>::fail("the shell has no " + std::string(*missing) + " handler");
  clear_inspector_variables();
  // GTK would otherwise end the process on its own with no word of ours.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Result<int>::fail(display != nullptr && *display != '\0'
                                 ? "the display " + std::string(display) + " could not be opened"
                                 : std::string("no display is set (DISPLAY is empty)"));
  }
  // Lives until the process ends: other threads emit through it.
  auto* state = new Shell;
  state->config = config;
  state->handlers = std::move(handlers);
  state->app = gtk_application_new(std::string(config.identifier).c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(state->app, "command-line", G_CALLBACK(on_command_line), state);
  if (const Status registered = register_application(state->app, config.identifier); !registered)
    return Result<int>::fail(registered.error);
  const int status = g_application_run(G_APPLICATION(state->app), argc, argv);
  if (!state->fatal.empty()) return Result<int>::fail(state->fatal);
  if (state->started) return Result<int>::ok(state->exit_status);
  // Not started here: either another instance took over (its answer is our
  // status) or the application could not even register.
  return Result<int>::ok(status);
}

// --- the shell's operations --------------------------------------------------------

bool window_is_minimised(Shell& shell) {
  GdkWindow* surface = shell.window != nullptr ? gtk_widget_get_window(shell.window) : nullptr;
  return surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

void unminimise_window(Shell& shell) {
  if (shell.window != nullptr) gtk_window_deiconify(GTK_WINDOW(shell.window));
}

void show_window(Shell& shell) {
  if (shell.window == nullptr) return;
  stop_release_timer(&shell);
  if (shell.page_released) attach_page(&shell);
  gtk_widget_show(shell.window);
}

void focus_window(Shell& shell) {
  if (shell.window == nullptr) return;
  // X window managers refuse focus requests without a recent timestamp
  // (focus-stealing prevention); the server's own clock is recent.
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* surface = gtk_widget_get_window(shell.window);
  if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) time = gdk_x11_get_server_time(surface);
  gtk_window_present_with_time(GTK_WINDOW(shell.window), time);
}

void hide_window(Shell& shell) {
  if (shell.window != nullptr) gtk_widget_hide(shell.window);
}

void emit_event(Shell& shell, std::string_view event, const std::string& payload_json) {
  // Any thread may emit; the web view is touched only on the main thread.
  auto* pending = new PendingEvent{&shell, std::string(event), payload_json};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto* e = static_cast<PendingEvent*>(data);
        deliver_event(e->state->view, e->event, e->payload);  // no view: the page is gone and the event dropped
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<PendingEvent*>(data); });
}

void run_on_main_thread(Shell& shell, std::function<void(Shell&)> task) {
  struct Pending {
    Shell* shell;
    std::function<void(Shell&)> task;
  };
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        pending->task(*pending->shell);
        return G_SOURCE_REMOVE;
      },
      new Pending{&shell, std::move(task)}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

Status build_tray(Shell& shell, const TrayConfig& config) {
  LinuxTrayHandlers handlers;
  handlers.menu = [&shell](std::string_view id) { shell.handlers.tray_menu(shell, id); };
  handlers.icon = [&shell](const TrayIconEvent& event) { shell.handlers.tray_icon(shell, event); };
  return build_linux_tray(config, shell.config.identifier, std::move(handlers));
}

void set_tray_checked(Shell&, std::string_view id, bool checked) { set_linux_tray_checked(id, checked); }

void set_tray_tooltip(Shell&, std::string_view text) { set_linux_tray_tooltip(text); }

Status open_in_browser(Shell&, std::string_view url) { return open_url_linux(url); }

Status set_login_item(Shell& shell, bool enable) {
  return set_autostart(enable, shell.config.identifier, config::product_name);
}

void exit_shell(Shell& shell, int status) {
  shell.exit_status = status;
  remove_linux_tray();
  g_application_quit(G_APPLICATION(shell.app));
}

GdkPixbuf* decode_png(std::span<const unsigned char> png, std::string& error) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* failure = nullptr;
  GdkPixbuf* image = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), &failure) && gdk_pixbuf_loader_close(loader, &failure)) {
    image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (image != nullptr) g_object_ref(image);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  if (image == nullptr) error = failure != nullptr ? failure->message : "the image could not be decoded";
  if (failure != nullptr) g_error_free(failure);
  g_object_unref(loader);
  return image;
}
