// Opens a page in WebKitGTK, the Linux program's engine, and waits for it to
// post "done" or an error text to window.webkit.messageHandlers.agreement.
// The page itself hands its renders to the server it came from; this only
// gives it an engine to run in and reports how it ended.
//   webkit_render URL [TIMEOUT_SECONDS]   exit 0 on "done", 1 otherwise

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Run {
  bool done = false;
  int status = 1;
  std::string outcome = "no answer";
};

void finish(Run& run, int status, std::string outcome) {
  if (run.done) return;  // the first word counts
  run.done = true;
  run.status = status;
  run.outcome = std::move(outcome);
  gtk_main_quit();
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string message = text ? text : "";
  g_free(text);
  finish(run, message == "done" ? 0 : 1, message);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  finish(*static_cast<Run*>(data), 1, std::string("cannot load ") + uri + ": " + error->message);
  return TRUE;
}

void on_crash(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  finish(*static_cast<Run*>(data), 1, "the web process ended");
}

gboolean on_timeout(gpointer data) {
  finish(*static_cast<Run*>(data), 1, "timed out");
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: webkit_render URL [TIMEOUT_SECONDS]\n");
    return 2;
  }
  const unsigned timeout = argc == 3 ? static_cast<unsigned>(std::atoi(argv[2])) : 300;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "webkit_render: no display\n");
    return 1;
  }
  Run run;
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-received::agreement", G_CALLBACK(on_message), &run);
  webkit_user_content_manager_register_script_message_handler(manager, "agreement");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &run);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_crash), &run);
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  g_timeout_add_seconds(timeout, on_timeout, &run);
  gtk_main();
  std::fprintf(run.status == 0 ? stdout : stderr, "webkit_render: %s\n", run.outcome.c_str());
  gtk_widget_destroy(window);
  g_object_unref(manager);
  return run.status;
}
