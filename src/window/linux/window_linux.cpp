// The window process's shell on Linux: a GTK window with the page's web view,
// events into the page. The window's rules are the resident's; this only
// reports what happens to the window and does what it is told.

#include <unistd.h>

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

#include "platform/linux/png_image_linux.h"
#include "window/linux/dialogs_linux.h"
#include "window/linux/page_linux.h"
#include "window/window_shell.h"

struct WindowShell {
  WindowShellConfig config;
  WindowShellHandlers handlers;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int exit_status = 0;
  int width = 0;
  int height = 0;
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

// --- the main window ------------------------------------------------------------

void window_event(WindowShell* state, const WindowEvent& event) { state->handlers.window_event(*state, event); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* state = static_cast<WindowShell*>(data);
  // A window whose page was given up ends with its process; opening it
  // again starts a new one.
  if (state->view == nullptr) {
    exit_window_shell(*state, 0);
    return TRUE;
  }
  window_event(state, {WindowEvent::Kind::close_requested});
  return TRUE;  // the window is never destroyed by the user
}

bool minimised(WindowShell* state) {
  GdkWindow* surface = gtk_widget_get_window(state->window);
  return surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // GTK reports minimising as a state change, not as a resize; it is one here.
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    WindowEvent resized{WindowEvent::Kind::resized};
    resized.minimised = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    window_event(static_cast<WindowShell*>(data), resized);
  }
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* state = static_cast<WindowShell*>(data);
  if (event->width != state->width || event->height != state->height) {
    state->width = event->width;
    state->height = event->height;
    WindowEvent resized{WindowEvent::Kind::resized};
    resized.minimised = minimised(state);
    window_event(state, resized);
  }
  return FALSE;
}

// GTK's own view of whether the top-level has the keyboard focus; a hidden
// window has none, whatever focus event did or did not come.
void report_focus(WindowShell* state) {
  const bool active = gtk_widget_get_visible(state->window) && gtk_window_is_active(GTK_WINDOW(state->window));
  WindowEvent focus{WindowEvent::Kind::focus_changed};
  focus.focused = active;
  window_event(state, focus);
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "ended by the program";
  }
  return "unknown reason";
}

std::string page_entry_uri(const WindowShell& state) {
  return std::string(LINUX_ORIGINS.page) + "/" + std::string(state.config.window.entry);
}

// The page's process is gone: the view shows nothing until the page loads again.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* state = static_cast<WindowShell*>(data);
  if (state->handlers.page_ended(*state, termination_reason(reason))) {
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

void on_active_changed(GObject*, GParamSpec*, gpointer data) { report_focus(static_cast<WindowShell*>(data)); }

// Creates the page's view inside the window and starts loading the page.
void attach_page(WindowShell* state) {
  PageOptions page;
  page.rules.origins = LINUX_ORIGINS;
  page.rules.content_security_policy =
      page_content_security_policy(state->config.content_security_policy_base, LINUX_ORIGINS.channel);
  page.rules.entry = state->config.window.entry;
  page.rules.command = [state](const CommandCall& call, AnswerCall answer) {
    state->handlers.command(*state, call, std::move(answer));
  };
  page.automation = automation_requested();
  state->view = create_page_view(page);
  gtk_container_add(GTK_CONTAINER(state->window), GTK_WIDGET(state->view));
  gtk_widget_show(GTK_WIDGET(state->view));
  g_signal_connect(state->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), state);
  webkit_web_view_load_uri(state->view, page_entry_uri(*state).c_str());
}

void on_visibility(GtkWidget*, gpointer data) {
  auto* state = static_cast<WindowShell*>(data);
  WindowEvent visibility{WindowEvent::Kind::visibility_changed};
  visibility.visible = gtk_widget_get_visible(state->window);
  window_event(state, visibility);
  report_focus(state);
}

Status build_window(WindowShell* state) {
  const config::WindowRecord& record = state->config.window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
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
  g_signal_connect(window, "hide", G_CALLBACK(on_visibility), state);
  g_signal_connect(window, "show", G_CALLBACK(on_visibility), state);
  state->window = window;

  attach_page(state);
  if (record.visible) {
    gtk_widget_show(window);
    if (record.focused) focus_window(*state);
  }
  return success();
}

}  // namespace

Result<int> run_window_shell(const WindowShellConfig& config, WindowShellHandlers handlers) {
  if (!handlers.command || !handlers.window_event || !handlers.page_ended)
    return Result<int>::fail("the window shell lacks a handler");
  clear_inspector_variables();
  // The window is the resident's: docks group it with the menu entry that
  // starts `plinkmoor` (StartupWMClass=Plinkmoor), not with this program's name.
  g_set_prgname("plinkmoor");
  // GTK would otherwise end the process on its own with no word of ours.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Result<int>::fail(display != nullptr && *display != '\0'
                                 ? "the display " + std::string(display) + " could not be opened"
                                 : std::string("no display is set (DISPLAY is empty)"));
  }
  // Lives until the process ends: other threads post tasks to it.
  auto* state = new WindowShell;
  state->config = config;
  state->handlers = std::move(handlers);
  if (const Status built = build_window(state); !built) return Result<int>::fail(built.error);
  gtk_main();
  return Result<int>::ok(state->exit_status);
}

// --- the shell's operations --------------------------------------------------------

bool window_is_minimised(WindowShell& shell) {
  GdkWindow* surface = shell.window != nullptr ? gtk_widget_get_window(shell.window) : nullptr;
  return surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

void unminimise_window(WindowShell& shell) {
  if (shell.window != nullptr) gtk_window_deiconify(GTK_WINDOW(shell.window));
}

void show_window(WindowShell& shell) {
  if (shell.window != nullptr) gtk_widget_show(shell.window);
}

void focus_window(WindowShell& shell) {
  if (shell.window == nullptr) return;
  // X window managers refuse focus requests without a recent timestamp
  // (focus-stealing prevention); the server's own clock is recent.
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* surface = gtk_widget_get_window(shell.window);
  if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) time = gdk_x11_get_server_time(surface);
  gtk_window_present_with_time(GTK_WINDOW(shell.window), time);
}

void hide_window(WindowShell& shell) {
  if (shell.window != nullptr) gtk_widget_hide(shell.window);
}

void deliver_to_page(WindowShell& shell, std::string_view event, const std::string& payload_json) {
  deliver_event(shell.view, event, payload_json);  // no view: the page is gone and the event dropped
}

void choose_save_path(WindowShell& shell, const SaveDialog& dialog, ChosenPath chosen) {
  FileDialogRequest request;
  request.action = GTK_FILE_CHOOSER_ACTION_SAVE;
  request.title = dialog.title;
  request.accept_label = "_Save";
  request.suggested_name = dialog.suggested_name;
  request.filter_name = dialog.filter_name;
  request.pattern = dialog.pattern;
  show_file_dialog(GTK_WINDOW(shell.window), request,
                   [&shell, chosen = std::move(chosen)](std::optional<std::filesystem::path> path) {
                     chosen(shell, std::move(path));
                   });
}

void choose_folder(WindowShell& shell, std::string_view title, ChosenPath chosen) {
  FileDialogRequest request;
  request.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  request.title = std::string(title);
  request.accept_label = "_Select";
  show_file_dialog(GTK_WINDOW(shell.window), request,
                   [&shell, chosen = std::move(chosen)](std::optional<std::filesystem::path> path) {
                     chosen(shell, std::move(path));
                   });
}

void run_on_window_thread(WindowShell& shell, std::function<void(WindowShell&)> task) {
  struct Pending {
    WindowShell* shell;
    std::function<void(WindowShell&)> task;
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

void exit_window_shell(WindowShell& shell, int status) {
  shell.exit_status = status;
  gtk_main_quit();
}
